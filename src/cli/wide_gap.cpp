#include "cli/wide_gap.h"

#include <cstdio>
#include <string>

#include "atlas/wide_gap.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "report/json.h"
#include "theory/gaps.h"
#include "words/words.h"

namespace zemtar {
namespace {

// Why p and p + gap are not consecutive primes, as GapCheckReason says it below 2^64.
std::string WideGapReason(Language language, Wide p, std::uint64_t gap, const WideGapCheck& check) {
  if (check.Consecutive()) return "";
  const std::string start = WideToString(p);
  if (!check.fits) return SayWord(language, "gap_check.past_psi13", {start, std::to_string(gap)});
  if (!check.positive) return SayWord(language, "gap_check.zero");
  std::string why;
  const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
  if (!check.start_prime) add(SayWord(language, "gap_check.not_prime", {start}));
  if (!check.end_prime) add(SayWord(language, "gap_check.not_prime", {WideToString(p + gap)}));
  if (check.primes_between > 0) {
    const std::string first = WideToString(check.first_between.value_or(0));
    add(check.primes_between == 1 ? SayWord(language, "gap_check.one_between", {first})
                                  : SayWord(language, "gap_check.between", {std::to_string(check.primes_between), first}));
  }
  return why;
}

}  // namespace

int WideVerifyGap(Wide p, std::uint64_t gap, bool json) {
  const std::optional<WideGapCheck> checked = CheckWideGap(p, gap, InterruptToken());
  if (!checked) {
    std::fprintf(stderr, "zemtar verify-gap: %s\n",
                 SayWord(Language::kEnglish, "gap_check.stopped", {WideToString(p), std::to_string(gap)}).c_str());
    return InterruptedStatus();
  }
  const WideGapCheck& check = *checked;
  if (!check.fits || !check.positive) throw UsageError("G: " + WideGapReason(Language::kEnglish, p, gap, check));
  if (json) {
    static_assert(kCliJson == JsonIntegers::kStrings);
    JsonObject o(kCliJson);
    o.Text("prime", WideToString(p)).Uint("gap", gap).Bool("consecutive", check.Consecutive());
    o.Bool("start_prime", check.start_prime).Bool("end_prime", check.end_prime).Uint("primes_between", check.primes_between);
    if (check.first_between) {
      o.Text("first_between", WideToString(*check.first_between));
    } else {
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
        WideGapReason(Language::kEnglish, p, gap, check) + "\n");
  return FinishOutput(kExitFailure);
}

}  // namespace zemtar
