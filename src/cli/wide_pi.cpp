/*
 * Counts primes up to a number past 2^64 - 1 and words the expected cost. The plan decides the
 * route: a sieve that an interrupt can stop, or primecount, announced on standard error before it
 * starts. The command makes the plan, runs it and turns the outcome into a printed count, a
 * failure status or an interrupted status.
 */
#include "cli/wide_pi.h"

#include <primecount.hpp>

#include <cmath>
#include <cstdio>
#include <exception>

#include "cli/options.h"
#include "cli/progress.h"
#include "parallel/run.h"
#include "report/json.h"
#include "words/words.h"

namespace zemtar {
namespace {

// Where counts pi(N) past 2^64 - 1 unasked when it takes less than this on every core:
// within about 10^9 of a published count (primecount takes half a minute at 2^64 + 1).
constexpr double kCheapSeconds = 10;

}  // namespace

std::string WidePiCost(const WidePiPlan& plan, int threads) {
  const int cores = Threads(threads);
  const double seconds = plan.core_seconds / cores;
  const std::string on = std::to_string(cores);
  // Each limit is one and a half of the next unit, so rounding never gives 1 minute or 1 hour: 90
  // seconds is 1.5 minutes and rounds to 2. Below one second the text says 1, not 0.
  if (seconds < 90)
    return SayWord(Language::kEnglish, "pi.cost_seconds", {std::to_string(std::lround(std::max(1.0, seconds))), on});
  if (seconds < 90 * 60) return SayWord(Language::kEnglish, "pi.cost_minutes", {std::to_string(std::lround(seconds / 60)), on});
  return SayWord(Language::kEnglish, "pi.cost_hours", {std::to_string(std::lround(seconds / 3600)), on});
}

bool WidePiIsCheap(const WidePiPlan& plan) { return plan.core_seconds / Threads(0) < kCheapSeconds; }

std::optional<Wide> CountWidePi(Wide n, const WidePiPlan& plan, int threads, const char* command, bool tell) {
  // Only this route is handed the interrupt token; it returns before the notice, so `tell` has no
  // effect on it.
  if (plan.sieve) return WidePi(n, plan, threads, InterruptToken());
  if (tell) {
    std::fprintf(stderr, "zemtar %s: %s\n", command,
                 SayWord(Language::kEnglish, "pi.primecount_wide", {WideToString(n), WidePiCost(plan, threads)}).c_str());
    std::fflush(stderr);
  }
  // primecount keeps its thread count as a process-wide setting, so it must be set before the
  // count starts.
  primecount::set_num_threads(Threads(threads));
  return WidePi(n, plan, threads);
}

int WidePiCommand(Wide x, int threads, bool json, bool quiet) {
  std::optional<Wide> pi;
  try {
    pi = CountWidePi(x, PlanWidePi(x), threads, "pi", !quiet);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zemtar pi: primecount could not count: %s\n", e.what());
    return kExitFailure;
  }
  // An empty result means the sieve was stopped, and must be ruled out before pi is dereferenced
  // below.
  if (!pi) {
    std::fprintf(stderr, "zemtar pi: %s\n", SayWord(Language::kEnglish, "pi.stopped", {WideToString(x)}).c_str());
    return InterruptedStatus();
  }
  if (json) {
    JsonObject object(JsonIntegers::kStrings);
    object.Text("x", WideToString(x)).Text("pi", WideToString(*pi));
    Print(object.Done() + "\n");
  } else {
    Print(WideToString(*pi) + "\n");
  }
  return FinishOutput(0);
}

}  // namespace zemtar
