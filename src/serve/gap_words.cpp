#include "serve/gap_words.h"

namespace zemtar {

std::string GapCheckReason(Language language, std::uint64_t p, std::uint64_t gap, const GapCheck& check) {
  if (check.Consecutive()) return "";
  const std::string start = std::to_string(p);
  if (!check.fits) return SayWord(language, "gap_check.past_end", {start, std::to_string(gap)});
  if (!check.positive) return SayWord(language, "gap_check.zero");
  std::string why;
  const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
  if (!check.start_prime) add(SayWord(language, "gap_check.not_prime", {start}));
  if (!check.end_prime) add(SayWord(language, "gap_check.not_prime", {std::to_string(p + gap)}));
  if (check.primes_between > 0) {
    const std::string first = std::to_string(check.first_between.value_or(0));
    add(check.primes_between == 1 ? SayWord(language, "gap_check.one_between", {first})
                                  : SayWord(language, "gap_check.between", {std::to_string(check.primes_between), first}));
  }
  return why;
}

std::string WideGapCheckReason(Language language, Wide p, std::uint64_t gap, const WideGapCheck& check) {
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

}  // namespace zemtar
