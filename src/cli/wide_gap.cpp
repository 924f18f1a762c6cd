/*
 * Checks one gap whose numbers need more than 64 bits and tells the outcome as JSON or a sentence,
 * with a matching exit status. An interrupted check yields no verdict, and a gap that cannot be
 * checked is thrown as a usage error before anything is printed.
 */
#include "cli/wide_gap.h"

#include <cstdio>
#include <string>

#include "atlas/wide_gap.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "report/json.h"
#include "serve/gap_words.h"
#include "theory/gaps.h"
#include "words/words.h"

namespace zemtar {
int WideVerifyGap(Wide p, std::uint64_t gap, bool json) {
  const std::optional<WideGapCheck> checked = CheckWideGap(p, gap, InterruptToken());
  if (!checked) {
    std::fprintf(stderr, "zemtar verify-gap: %s\n",
                 SayWord(Language::kEnglish, "gap_check.stopped", {WideToString(p), std::to_string(gap)}).c_str());
    return InterruptedStatus();
  }
  const WideGapCheck& check = *checked;
  if (!check.fits || !check.positive) throw UsageError("G: " + WideGapCheckReason(Language::kEnglish, p, gap, check));
  if (json) {
    // The primes are written with Text and the gap with Uint; they look alike only while the
    // command line's JSON writes integers as strings.
    static_assert(kCliJson == JsonIntegers::kStrings);
    JsonObject o(kCliJson);
    o.Text("prime", WideToString(p)).Uint("gap", gap).Bool("consecutive", check.Consecutive());
    o.Bool("start_prime", check.start_prime).Bool("end_prime", check.end_prime).Uint("primes_between", check.primes_between);
    if (check.first_between) {
      o.Text("first_between", WideToString(*check.first_between));
    } else {
      // The field is kept, as null, when no prime lies between, so each object has the same keys.
      o.Raw("first_between", "null");
    }
    Print(o.Done() + "\n");
    return FinishOutput(check.Consecutive() ? 0 : kExitFailure);
  }
  if (check.Consecutive()) {
    char merit[32];
    std::snprintf(merit, sizeof merit, "%.2Lf", GapMeritWide(gap, p));
    Print(WideToString(p) + " and " + WideToString(p + gap) + " are consecutive primes: a gap of " + std::to_string(gap) +
          ", merit " + merit + "\n");
    return FinishOutput(0);
  }
  Print("no gap of " + std::to_string(gap) + " after " + WideToString(p) + ": " +
        WideGapCheckReason(Language::kEnglish, p, gap, check) + "\n");
  return FinishOutput(kExitFailure);
}

}  // namespace zemtar
