// The costs under the page kernel past 2^64 - 1: one Montgomery product modulo a number
// near 10^24 (a chain of them: its latency; twelve chains side by side: its
// throughput), the 13-base proof of a prime and the rejection of a composite near
// 10^20 and 10^24, the Lucas check of a prime, and a page's sieve with its tests.
// bench/wide_pages.sh times whole pages beside PARI/GP.
#include <benchmark/benchmark.h>

#include <array>
#include <span>
#include <vector>

#include "page/lucas.h"
#include "page/model.h"
#include "page/montgomery.h"
#include "page/presieve.h"
#include "page/prove.h"
#include "page/wide.h"

namespace {

using zemtar::Wide;

const Wide kPrime24 = zemtar::ParseWide("1000000000000000000000007").value();  // 10^24 + 7
const Wide kPrime20 = zemtar::ParseWide("100000000000000000039").value();      // 10^20 + 39
// Composites with no prime factor below 1000 (3529 * ... and 6547 * ...): base 2 decides.
const Wide kComposite24 = zemtar::ParseWide("1000000000000000000000003").value();
const Wide kComposite20 = zemtar::ParseWide("100000000000000000027").value();

void BM_MontgomeryMulChain(benchmark::State& state) {
  const zemtar::Montgomery m(kPrime24);
  Wide x = m.FormOfSmall(3);
  const Wide y = m.FormOfSmall(7);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) x = m.Mul(x, y);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MontgomeryMulChain);

void BM_MontgomerySquareTwelveChains(benchmark::State& state) {
  const zemtar::Montgomery m(kPrime24);
  std::array<Wide, 12> x{};
  for (std::uint32_t i = 0; i < x.size(); ++i) x[i] = m.FormOfSmall(i + 2);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      for (Wide& v : x) v = m.Square(v);
    }
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * 100 * 12);
}
BENCHMARK(BM_MontgomerySquareTwelveChains);

void BM_ProvePrime(benchmark::State& state) {
  const Wide n = state.range(0) == 24 ? kPrime24 : kPrime20;
  for (auto _ : state) benchmark::DoNotOptimize(zemtar::PassesProofBases(n));
}
BENCHMARK(BM_ProvePrime)->Arg(20)->Arg(24);

void BM_RejectComposite(benchmark::State& state) {
  const Wide n = state.range(0) == 24 ? kComposite24 : kComposite20;
  for (auto _ : state) benchmark::DoNotOptimize(zemtar::PassesProofBases(n));
}
BENCHMARK(BM_RejectComposite)->Arg(20)->Arg(24);

void BM_LucasPrime(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zemtar::IsPrimeByLucas(kPrime24));
}
BENCHMARK(BM_LucasPrime);

void BM_WidePage(benchmark::State& state) {
  const zemtar::WidePageKernel kernel(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kernel.PrimeOffsets(222'222'222'222'222'222ULL, 0, 150'000));
}
BENCHMARK(BM_WidePage)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

// One call's set-up: the first multiples of every sieving prime, for a stretch of one group.
void BM_WideSetUp(benchmark::State& state) {
  const zemtar::WidePageKernel kernel;
  std::array<std::uint8_t, 1> mask{};
  for (auto _ : state) {
    kernel.Masks(222'222'222'222'222'222ULL, 7, 8, mask);
    benchmark::DoNotOptimize(mask);
  }
}
BENCHMARK(BM_WideSetUp)->Unit(benchmark::kMicrosecond);

// The pages the costs a candidate are measured on: near 10^20 and near 10^24.
std::uint64_t PageNear(std::int64_t power) { return power == 24 ? 222'222'222'222'222'222ULL : 22'222'222'222'222ULL; }

// The pre-sieve of a whole page by the primes 7 .. 2^20, per candidate of the page
// (1.2 million: 8 a group); the survivors a page, which go on to the 13-base test.
void BM_PresievePerCandidate(benchmark::State& state) {
  const zemtar::WidePageKernel kernel;
  std::vector<std::uint8_t> masks(150'000);
  for (auto _ : state) {
    kernel.Survivors(PageNear(state.range(0)), 0, 150'000, masks);
    benchmark::DoNotOptimize(masks.data());
  }
  std::size_t survivors = 0;
  for (const std::uint8_t m : masks) survivors += static_cast<std::size_t>(__builtin_popcount(m));
  state.counters["per_candidate"] =
      benchmark::Counter(8.0 * 150'000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["survivors"] = static_cast<double>(survivors);
}
BENCHMARK(BM_PresievePerCandidate)->Arg(20)->Arg(24)->Unit(benchmark::kMillisecond);

// The survivors of a page's pre-sieve, parted by the Baillie-PSW test (a method apart
// from the 13 bases) into its primes (`prime`) or its composites.
std::vector<Wide> SurvivorsOf(std::uint64_t page, bool prime) {
  const zemtar::WidePageKernel kernel;
  std::vector<std::uint8_t> masks(150'000);
  kernel.Survivors(page, 0, 150'000, masks);
  std::vector<Wide> out;
  const Wide base = zemtar::WideFirstNumberOf(page);
  for (std::size_t g = 0; g < masks.size(); ++g) {
    for (std::size_t i = 0; i < 8; ++i) {
      const Wide n = base + Wide{30} * g + static_cast<unsigned>(zemtar::kCandidateOffsets[i]);
      if ((masks[g] >> i & 1) != 0 && zemtar::IsPrimeByLucas(n) == prime) out.push_back(n);
    }
  }
  return out;
}

// The 13-base test as the kernel runs it (kProofLanes side by side) on a page's
// survivors, per survivor: range(0) the page's height, range(1) 1 for its primes, 0
// for its composites.
void BM_ProofPerSurvivor(benchmark::State& state) {
  const std::vector<Wide> numbers = SurvivorsOf(PageNear(state.range(0)), state.range(1) == 1);
  std::array<bool, zemtar::kProofLanes> prime{};
  for (auto _ : state) {
    for (std::size_t k = 0; k + zemtar::kProofLanes <= numbers.size(); k += zemtar::kProofLanes) {
      zemtar::PassesProofBasesEach(std::span<const Wide>(numbers.data() + k, zemtar::kProofLanes), prime);
      benchmark::DoNotOptimize(prime);
    }
  }
  const double tested = static_cast<double>(numbers.size() / zemtar::kProofLanes * zemtar::kProofLanes);
  state.counters["per_survivor"] =
      benchmark::Counter(tested, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["survivors"] = tested;
}
BENCHMARK(BM_ProofPerSurvivor)->ArgsProduct({{20, 24}, {1, 0}})->ArgNames({"near10^", "prime"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
