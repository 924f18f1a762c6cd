// The costs under the page kernel past 2^64 - 1: one Montgomery product modulo a number
// near 10^24 (a chain of them: its latency; twelve chains side by side: its
// throughput), the 13-base proof of a prime and the rejection of a composite near
// 10^20 and 10^24, the Lucas check of a prime, and a page's sieve with its tests.
// bench/wide_pages.sh times whole pages beside PARI/GP.
#include <benchmark/benchmark.h>

#include <array>

#include "page/lucas.h"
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

}  // namespace

BENCHMARK_MAIN();
