// zemtar count and zemtar nth: primes and prime k-tuplets of any range of numbers,
// and the k-th prime.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "atlas/counts.h"
#include "atlas/index.h"
#include "atlas/prime_pi.h"
#include "cli/commands.h"
#include "cli/pi_child.h"
#include "cli/progress.h"
#include "cli/wide_count.h"
#include "atlas/wide_pi.h"
#include "parallel/run.h"
#include "report/json.h"
#include "atlas/pi.h"
#include "report/tables.h"
#include "words/words.h"

namespace zemtar {
namespace {

unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

struct CountArgs {
  std::vector<std::string> range;
  std::vector<std::string> kinds;
  int threads = 0;
  bool csv = false;
  bool json = false;
  bool quiet = false;
  std::string dir = ".";
  std::string db;
  bool no_index = false;
  bool expected = false;
  bool sieve = false;
};

// What -c asks for, as primesieve reads it: -c or -c1 primes, -c2 twins ... -c6
// sextuplets, several digits (-c12) or several options (-c1 -c2) for several kinds;
// primes when -c is not given.
std::array<bool, kCountKinds> KindsOf(const std::vector<std::string>& words) {
  std::array<bool, kCountKinds> kinds{};
  if (words.empty()) kinds[0] = true;
  for (const std::string& word : words) {
    if (word.empty()) kinds[0] = true;
    for (const char c : word) {
      if (c < '1' || c > '0' + kCountKinds) {
        throw UsageError("--count: '" + word + "' is not a list of the digits 1 to 6 (1 primes, 2 twins ... 6 sextuplets)");
      }
      kinds[static_cast<std::size_t>(c - '1')] = true;
    }
  }
  return kinds;
}

// The runs of pages, "41, 43 to 44", the first few of them, and how many pages in all.
std::string PageRunsText(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs) {
  constexpr std::size_t kShown = 5;
  std::string text;
  std::uint64_t pages = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto [first, last] = runs[i];
    pages += last - first + 1;
    if (i >= kShown) continue;
    if (i > 0) text += ", ";
    text += first == last ? std::to_string(first) : std::to_string(first) + " to " + std::to_string(last);
  }
  if (runs.size() > kShown) text += " and " + std::to_string(runs.size() - kShown) + " more runs";
  return (pages == 1 ? "page " : "pages ") + text + (pages == 1 ? "" : " (" + std::to_string(pages) + " pages)");
}

// pi(n) for one end of a range: from the nearest published count and a short sieve
// that a stop ends, when one is near; else from primecount in a child process that a
// stop ends at once. Nothing when stopped.
std::optional<std::uint64_t> PiOfEnd(std::uint64_t n, const PiPlan& plan, int threads) {
  if (plan.sieve) return PiFromCheckpoint(n, plan.from, threads, InterruptToken());
  return CountInChild(n, Threads(threads), InterruptToken());
}

// The primes of lo..hi as pi(hi) - pi(lo - 1), each end as PiOfEnd takes it.
std::optional<std::uint64_t> PrimesFromPi(std::uint64_t lo, std::uint64_t hi, const PiPlan& upper,
                                          const std::optional<PiPlan>& lower, int threads) {
  const std::optional<std::uint64_t> upto = PiOfEnd(hi, upper, threads);
  if (!upto || !lower) return upto;
  const std::optional<std::uint64_t> below = PiOfEnd(lo - 1, *lower, threads);
  if (!below) return std::nullopt;
  return *upto - *below;
}

// Whether both ends of a long range lo..hi lie near published counts, with fewer
// numbers between them and their counts than in the range itself: then the counts'
// differences are quicker than a sieve of the range. A range that sieves in a moment
// is sieved, with the index's pages where it has them.
bool EndsNearPublishedCounts(std::uint64_t lo, std::uint64_t hi, const PiPlan& upper, const std::optional<PiPlan>& lower) {
  constexpr std::uint64_t kLongRange = 10'000'000'000;
  if (hi - lo < kLongRange || !upper.sieve || (lower && !lower->sieve)) return false;
  const auto distance = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; };
  const std::uint64_t between = distance(upper.from.x, hi) / 2 + (lower ? distance(lower->from.x, lo - 1) / 2 : 0);
  return between < hi - lo;
}

// The range lo..hi the arguments name: one number B counts 0..B, as primesieve does;
// the numbers go on past 2^64 - 1 to psi13 - 1.
std::pair<Wide, Wide> RangeOf(const CountArgs& a) {
  std::pair<Wide, Wide> range;
  if (a.range.size() == 1 && !SplitNumberRange(a.range[0])) {
    range = {0, WideNumberArgument("B", a.range[0])};
  } else if (a.range.size() == 2) {
    if (SplitNumberRange(a.range[0]) || SplitNumberRange(a.range[1])) throw UsageError("A B: give A B or A..B, not both");
    range = {WideNumberArgument("A B", a.range[0]), WideNumberArgument("A B", a.range[1])};
  } else {
    const auto sides = SplitNumberRange(a.range[0]);
    if (!sides) throw UsageError("A B: give two numbers, A B or A..B");
    range = {WideNumberArgument("A B", std::string(sides->first)), WideNumberArgument("A B", std::string(sides->second))};
  }
  const auto [lo, hi] = range;
  if (lo > hi) throw UsageError("A B: " + WideToString(lo) + " lies above " + WideToString(hi) + "; give A <= B");
  if (hi <= kLastNumber && hi > CountLimit()) {
    throw UsageError("B: " + WideToString(hi) + " lies beyond " + std::to_string(CountLimit()) + ", the largest number counted");
  }
  return range;
}

// The primes of lo..hi from pi at its ends, or the status of a count that failed or
// was stopped (said).
std::variant<std::uint64_t, int> PrimesByPi(std::uint64_t lo, std::uint64_t hi, const PiPlan& upper,
                                            const std::optional<PiPlan>& lower, int threads) {
  // Said first only when primecount runs: near a published count the answer is a moment's sieve.
  const bool primecount_runs = !upper.sieve || (lower && !lower->sieve);
  if (primecount_runs) {
    std::fprintf(stderr, "zemtar count: counting with primecount, pi(%llu) - pi(%llu)\n", U(hi), U(lo > 0 ? lo - 1 : 0));
  }
  std::optional<std::uint64_t> primes;
  try {
    primes = PrimesFromPi(lo, hi, upper, lower, threads);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zemtar count: primecount could not count: %s\n", e.what());
    return kExitFailure;
  }
  if (!primes) {
    std::fprintf(stderr, "zemtar count: stopped before %s had counted %llu to %llu\n",
                 primecount_runs ? "primecount" : "the sieve from the published counts", U(lo), U(hi));
    return InterruptedStatus();
  }
  return *primes;
}

// The primes of lo..hi from pi at its ends, printed.
int CountByPi(std::uint64_t lo, std::uint64_t hi, const PiPlan& upper, const std::optional<PiPlan>& lower, int threads,
              Format format, const Expectation* expected) {
  const std::variant<std::uint64_t, int> primes = PrimesByPi(lo, hi, upper, lower, threads);
  if (const int* status = std::get_if<int>(&primes)) return *status;
  RangeCounts counts;
  counts.complete = true;
  counts.counts[0] = std::get<std::uint64_t>(primes);
  Print(RangeCountsText(lo, hi, counts, format, expected));
  return FinishOutput(0);
}

// A count of lo..hi stopped before it was whole, after counting lo..counted_to when
// `any`: said, and its status. Parts still under way on their threads are not waited for.
int Stopped(bool any, const std::string& counted_to, const std::string& lo, const std::string& hi, bool parts_left) {
  if (any) {
    std::fprintf(stderr, "zemtar count: stopped after counting %s to %s of %s to %s; nothing is printed\n", lo.c_str(),
                 counted_to.c_str(), lo.c_str(), hi.c_str());
  } else {
    std::fprintf(stderr, "zemtar count: stopped before any part of %s to %s was counted\n", lo.c_str(), hi.c_str());
  }
  if (parts_left) {
    std::fflush(nullptr);
    std::_Exit(InterruptedStatus());
  }
  return InterruptedStatus();
}

// Which of the range's whole pages came from the index, after the counts.
void TellIndexUse(const RangeCounts& counts, const std::filesystem::path& index) {
  if (counts.whole_pages && !counts.pages_from_index) {
    std::fflush(stdout);
    std::fprintf(stderr, "zemtar count: the index %s holds none of the range's whole pages, %s; they were sieved\n",
                 index.string().c_str(), PageRunsText({*counts.whole_pages}).c_str());
  }
  if (counts.pages_from_index) {
    std::fflush(stdout);
    const auto [first, last] = *counts.pages_from_index;
    if (counts.pages_sieved.empty()) {
      std::fprintf(stderr, "zemtar count: pages %llu to %llu from the index %s; the numbers beside them sieved\n", U(first),
                   U(last), index.string().c_str());
    } else {
      std::fprintf(stderr,
                   "zemtar count: pages %llu to %llu from the index %s, except %s, which it lacks; those and the numbers beside "
                   "the pages sieved\n",
                   U(first), U(last), index.string().c_str(), PageRunsText(counts.pages_sieved).c_str());
    }
  }
}

// The kinds of lo..hi counted by CountRange, on the threads, with a progress bar; the
// status of a count that failed or was stopped (said) instead; `hi_text` the range's
// end as a stop names it.
std::variant<RangeCounts, int> SieveCounts(RangeCountOptions& options, const CountArgs& a, const std::string& hi_text) {
  if (!a.no_index) options.index = a.db.empty() ? FolderIndex(a.dir) : std::optional<std::filesystem::path>(a.db);
  ProgressLine line;
  line.unit = " parts";
  std::unique_ptr<Progress> progress;
  options.planned = [&](std::uint64_t parts) { progress = std::make_unique<Progress>(parts, "count", !a.quiet, line); };
  options.counted = [&] { progress->Add(1); };
  std::optional<Result<RangeCounts, Problem>> counted;
  try {
    counted.emplace(CountRange(options));
  } catch (const std::exception& e) {
    if (progress) progress->Finish();
    std::fprintf(stderr, "zemtar count: %s\n", e.what());
    return kExitFailure;
  }
  if (progress) progress->Finish();
  if (!*counted) {
    std::fprintf(stderr, "zemtar count: %s\n", ProblemSentence(Language::kEnglish, counted->error()).c_str());
    return kExitFailure;
  }
  const RangeCounts& counts = **counted;
  if (!counts.complete) {
    return Stopped(counts.any_counted, std::to_string(counts.counted_to), std::to_string(options.lo), hi_text, counts.parts_left);
  }
  return counts;
}

// The kinds of lo..hi counted by CountRange, printed.
int CountBySieve(RangeCountOptions& options, const CountArgs& a, Format format, const Expectation* expected) {
  const std::variant<RangeCounts, int> counted = SieveCounts(options, a, std::to_string(options.hi));
  if (const int* status = std::get_if<int>(&counted)) return *status;
  const RangeCounts& counts = std::get<RangeCounts>(counted);
  Print(RangeCountsText(options.lo, options.hi, counts, format, expected));
  if (counts.whole_pages || counts.pages_from_index) TellIndexUse(counts, *options.index);
  return FinishOutput(0);
}

// The counts of lo..2^64 - 1 as Count takes them below 2^64 (pi at the ends for primes
// alone, else the sieve), for a range that goes on past it; the status instead when
// failed or stopped.
std::variant<RangeCounts, int> CountBelow2To64(std::uint64_t lo, const CountArgs& a, RangeCountOptions& options,
                                               const std::string& hi_text) {
  options.lo = lo;
  options.hi = kLastNumber;
  const std::array<bool, kCountKinds> primes_alone = {true, false, false, false, false, false};
  if (options.kinds == primes_alone && !a.sieve) {
    const std::optional<PiPlan> lower = lo > 2 ? std::optional<PiPlan>(PlanPi(lo - 1)) : std::nullopt;
    const std::variant<std::uint64_t, int> primes = PrimesByPi(lo, kLastNumber, PlanPi(kLastNumber), lower, a.threads);
    if (const int* status = std::get_if<int>(&primes)) return *status;
    RangeCounts counts;
    counts.complete = true;
    counts.counts[0] = std::get<std::uint64_t>(primes);
    return counts;
  }
  return SieveCounts(options, a, hi_text);
}

// pi(n) for an end past 2^64 - 1 by its plan: from a published count and the wide
// kernel, or from primecount in a child process that a stop ends at once. Nothing when
// stopped.
std::optional<Wide> WidePiOfEnd(Wide n, const WidePiPlan& plan, int threads) {
  if (n == kLastNumber) return WidePublishedPrimeCounts().front().pi;
  if (plan.sieve) return WidePi(n, plan, threads, InterruptToken());
  return CountInChildWide(n, Threads(threads), InterruptToken());
}

// The primes of from..hi (kLastNumber < from) as pi(hi) - pi(from - 1), where that costs
// less than the wide kernel's count of them (near published counts, or by primecount
// over a long range): nothing when it does not, the status of a count that failed or
// was stopped (said) instead.
std::optional<std::variant<Wide, int>> WidePrimesByPi(Wide from, Wide hi, int threads) {
  const WidePiPlan upper = PlanWidePi(hi);
  const WidePiPlan lower = from - 1 == kLastNumber ? WidePiPlan{{kLastNumber, 0}, true, 0} : PlanWidePi(from - 1);
  if (upper.core_seconds + lower.core_seconds >= WideSieveCoreSeconds(hi - from + 1)) return std::nullopt;
  const std::string hi_text = WideToString(hi);
  const std::string below_text = WideToString(from - 1);
  if (!upper.sieve || !lower.sieve) {
    std::fprintf(stderr, "zemtar count: counting with primecount, pi(%s) - pi(%s)\n", hi_text.c_str(), below_text.c_str());
  }
  try {
    const std::optional<Wide> up = WidePiOfEnd(hi, upper, threads);
    const std::optional<Wide> down = up ? WidePiOfEnd(from - 1, lower, threads) : std::nullopt;
    if (down) return *up - *down;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zemtar count: primecount could not count: %s\n", e.what());
    return kExitFailure;
  }
  std::fprintf(stderr, "zemtar count: stopped before %s had counted %s to %s\n",
               !upper.sieve || !lower.sieve ? "primecount" : "the sieve from the published counts", WideToString(from).c_str(),
               hi_text.c_str());
  return InterruptedStatus();
}

// The counts of from..hi (kLastNumber < from) by the wide kernel, or for primes alone
// by pi where that is quicker; the status of a count that failed or stopped instead.
std::variant<std::array<std::optional<Wide>, kCountKinds>, int> CountFrom2To64(const CountArgs& a, Wide from, Wide hi,
                                                                               const std::array<bool, kCountKinds>& kinds,
                                                                               const std::string& lo_text, bool below) {
  std::array<std::optional<Wide>, kCountKinds> counts;
  const std::array<bool, kCountKinds> primes_alone = {true, false, false, false, false, false};
  if (kinds == primes_alone && !a.sieve) {
    if (const std::optional<std::variant<Wide, int>> by_pi = WidePrimesByPi(from, hi, a.threads)) {
      if (const int* status = std::get_if<int>(&*by_pi)) return *status;
      counts[0] = std::get<Wide>(*by_pi);
      return counts;
    }
  }
  const WideCounts wide = CountPast2To64(from, hi, kinds, a.threads, a.quiet);
  if (!wide.complete) {
    // What is counted runs on from lo when the part below 2^64 was counted whole.
    const bool any = wide.any_counted || below;
    return Stopped(any, WideToString(wide.any_counted ? wide.counted_to : Wide{kLastNumber}), lo_text, WideToString(hi), false);
  }
  for (std::size_t k = 0; k < kCountKinds; ++k) {
    if (kinds[k]) counts[k] = *wide.counts[k];
  }
  return counts;
}

// A range that ends past 2^64 - 1: the numbers below 2^64 as Count counts them, those
// from 2^64 on by the wide kernel or pi (no tuplet crosses 2^64), the sums printed.
int CountPastLimit(const CountArgs& a, Wide lo, Wide hi, Format format) {
  if (a.expected) throw UsageError("--expected: " + SayWord(Language::kEnglish, "count.expected_past_2_64"));
  RangeCountOptions options;
  options.kinds = KindsOf(a.kinds);
  options.threads = a.threads;
  options.stop = InterruptToken();
  const std::string lo_text = WideToString(lo);
  const std::string hi_text = WideToString(hi);
  RangeCounts below;
  if (lo <= kLastNumber) {
    std::variant<RangeCounts, int> counted = CountBelow2To64(static_cast<std::uint64_t>(lo), a, options, hi_text);
    if (const int* status = std::get_if<int>(&counted)) return *status;
    below = std::get<RangeCounts>(counted);
  }
  const Wide from = std::max(lo, Wide{kLastNumber} + 1);
  auto counted = CountFrom2To64(a, from, hi, options.kinds, lo_text, lo <= kLastNumber);
  if (const int* status = std::get_if<int>(&counted)) return *status;
  std::array<std::optional<Wide>, kCountKinds> counts = std::get<0>(counted);
  for (std::size_t k = 0; k < kCountKinds; ++k) {
    if (counts[k] && below.counts[k]) *counts[k] += *below.counts[k];
  }
  Print(RangeCountsText(lo_text, hi_text, counts, format));
  if (below.whole_pages || below.pages_from_index) TellIndexUse(below, *options.index);
  return FinishOutput(0);
}

int Count(const CountArgs& a) {
  const auto [wide_lo, wide_hi] = RangeOf(a);
  const auto format = a.csv ? Format::kCsv : a.json ? Format::kJson : Format::kText;
  if (wide_hi > kLastNumber) return CountPastLimit(a, wide_lo, wide_hi, format);
  const auto lo = static_cast<std::uint64_t>(wide_lo);
  const auto hi = static_cast<std::uint64_t>(wide_hi);
  RangeCountOptions options;
  options.lo = lo;
  options.hi = hi;
  options.kinds = KindsOf(a.kinds);
  options.threads = a.threads;
  options.stop = InterruptToken();
  std::optional<Expectation> expected;
  if (a.expected) {
    expected.emplace();
    expected->Add(lo, hi);
  }
  const std::array<bool, kCountKinds> primes_alone = {true, false, false, false, false, false};
  const bool by_pi = options.kinds == primes_alone && !a.sieve;
  const PiPlan upper = by_pi ? PlanPi(hi) : PiPlan{};
  const std::optional<PiPlan> lower = by_pi && lo > 2 ? std::optional<PiPlan>(PlanPi(lo - 1)) : std::nullopt;
  if (by_pi && (PrimecountIsQuicker(lo, hi) || EndsNearPublishedCounts(lo, hi, upper, lower))) {
    return CountByPi(lo, hi, upper, lower, a.threads, format, expected ? &*expected : nullptr);
  }
  return CountBySieve(options, a, format, expected ? &*expected : nullptr);
}

void AddCount(CLI::App& app, std::vector<Command>& commands) {
  auto a = std::make_shared<CountArgs>();
  CLI::App* count = app.add_subcommand(
      "count", "primes, twins ... sextuplets of the numbers A to B (both counted), as primesieve A B -c counts them");
  count
      ->add_option("NUMBERS", a->range,
                   "A B: the numbers A to B, also written A..B; one number B counts from 0 (1e12, 2^64-1, 1e12+1e7 work)")
      ->expected(1, 2)
      ->type_name("A B")
      ->required();
  count
      ->add_option("-c,--count", a->kinds,
                   "what to count, as primesieve: -c1 primes (the default), -c2 twins, -c3 triplets, -c4 quadruplets,\n"
                   "-c5 quintuplets, -c6 sextuplets (their forms as find --help gives them); -c12 or -c1 -c2 for several")
      ->expected(0, 1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("[1-6...]");
  AddThreads(count, a->threads);
  CLI::Option* csv = count->add_flag("--csv", a->csv, "a header line and one row");
  count->add_flag("--json", a->json, "one JSON object, every integer a decimal string")->excludes(csv);
  count->add_flag("-q,--quiet", a->quiet, "no progress bar");
  AddExpected(count, a->expected);
  count->add_option("-d,--dir", a->dir, "the atlas folder, for its atlas.sqlite")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(AtlasFolder());
  CLI::Option* db = count
                        ->add_option("--db", a->db,
                                     "an index: the counts of the whole pages of the range it holds come from its rows, the rest "
                                     "is sieved (default: DIR/atlas.sqlite, if there)")
                        ->type_name("FILE")
                        ->check(NamedIndex());
  count->add_flag("--no-index", a->no_index, "sieve every number, with no index (the same counts, slower)")->excludes(db);
  count->add_flag("--sieve", a->sieve, "count primes alone by sieving too where primecount would be quicker (the same count)");
  commands.push_back({count, [a] { return Count(*a); }});
}

// The k-th prime past 2^64 - 1, walked to from a published count near k; else K is
// refused in words, as beyond the reach of libprimecount's nth_prime and of the walks.
int NthPast2To64(Wide k, int threads, Format format) {
  const std::optional<Wide> prime = WideNthPrime(k, threads, InterruptToken());
  if (!prime) {
    if (Interrupted()) return InterruptedStatus();
    // Below a million primes before pi(10^20) only the published counts up to 2^64 lie near.
    const bool low = k + kWideNthReach < WidePublishedPrimeCounts()[1].pi;
    throw UsageError(
        "K: " + SayWord(Language::kEnglish, low ? "nth.beyond_reach" : "nth.beyond_reach_wide", {std::to_string(kLastNthPrime)}));
  }
  const std::string kt = WideToString(k);
  const std::string pt = WideToString(*prime);
  static_assert(kCliJson == JsonIntegers::kStrings);
  switch (format) {
    case Format::kText: Print(pt + "\n"); break;
    case Format::kCsv: Print("k,prime\n" + kt + "," + pt + "\n"); break;
    case Format::kJson: Print(JsonObject(kCliJson).Text("k", kt).Text("prime", pt).Done() + "\n"); break;
  }
  return FinishOutput(0);
}

// zemtar nth K: K up to pi(psi13 - 1); the k-th prime below 2^64 as before.
int Nth(const std::string& text, int threads, Format format) {
  const Wide wide = WideNumberArgument("K", text);
  if (wide == 0) throw UsageError("K: the primes count from 1 (the first prime, 2); there is no 0th prime");
  const std::optional<std::uint64_t> below =
      wide <= kLastNumber ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(wide)) : std::nullopt;
  std::optional<Result<std::uint64_t, NthPrimeError>> found;
  if (below) {
    try {
      found.emplace(NthPrime(*below, threads));
    } catch (const std::exception& e) {
      throw UsageError(std::string("K: ") + e.what());
    }
  }
  if (!below || !*found) return NthPast2To64(wide, threads, format);
  Print(NthPrimeText(*below, **found, format));
  return FinishOutput(0);
}

void AddNth(CLI::App& app, std::vector<Command>& commands) {
  struct Args {
    std::string k;
    int threads = 0;
    bool csv = false;
    bool json = false;
  };
  auto a = std::make_shared<Args>();
  CLI::App* nth = app.add_subcommand("nth",
                                     "the K-th prime (K = 1 is 2), walked to from a published count within a million primes "
                                     "(also past 2^64), else from primecount");
  nth->add_option("K", a->k, "which prime, from 1 (1e9 and 10^12 work)")->required();
  AddThreads(nth, a->threads);
  CLI::Option* csv = nth->add_flag("--csv", a->csv, "a header line and one row");
  nth->add_flag("--json", a->json, "one JSON object, every integer a decimal string")->excludes(csv);
  commands.push_back({nth, [a] {
                        return Nth(a->k, a->threads, a->csv ? Format::kCsv : a->json ? Format::kJson : Format::kText);
                      }});
}

}  // namespace

void AddCountCommands(CLI::App& app, std::vector<Command>& commands) {
  AddCount(app, commands);
  AddNth(app, commands);
}

}  // namespace zemtar
