/*
 * Words the outcome of a gap check: both public functions pass their own number formatter and
 * past-the-end row to one template, so 64-bit and wide checks give their reasons in the same order
 * and form.
 */
#include "serve/gap_words.h"

namespace zemtar {

namespace {

// The reason of either check; `digits` writes its numbers and `past_end` names the row of
// a gap that runs past the numbers it may check.
template <typename Number, typename Check, typename Digits>
std::string ReasonOf(Language language, Number p, std::uint64_t gap, const Check& check, Digits digits, const char* past_end) {
  if (check.Consecutive()) return "";
  const std::string start = digits(p);
  // Tested before p + gap is formed below, because that sum can wrap in 64 bits. This reason and
  // the next stand alone; the later ones are collected.
  if (!check.fits) return SayWord(language, past_end, {start, std::to_string(gap)});
  if (!check.positive) return SayWord(language, "gap_check.zero");
  std::string why;
  // Joins the parts with "; " and puts none before the first. For p = 8 and gap = 6 there are
  // three: 8 is not prime, 14 is not prime, and 2 primes lie between, the first 11.
  const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
  if (!check.start_prime) add(SayWord(language, "gap_check.not_prime", {start}));
  if (!check.end_prime) add(SayWord(language, "gap_check.not_prime", {digits(p + gap)}));
  if (check.primes_between > 0) {
    const std::string first = digits(check.first_between.value_or(0));
    // The singular row takes only the prime; the plural row takes the count first, then the prime.
    add(check.primes_between == 1 ? SayWord(language, "gap_check.one_between", {first})
                                  : SayWord(language, "gap_check.between", {std::to_string(check.primes_between), first}));
  }
  return why;
}

}  // namespace

std::string GapCheckReason(Language language, std::uint64_t p, std::uint64_t gap, const GapCheck& check) {
  return ReasonOf(
      language, p, gap, check, [](std::uint64_t n) { return std::to_string(n); }, "gap_check.past_end");
}

std::string WideGapCheckReason(Language language, Wide p, std::uint64_t gap, const WideGapCheck& check) {
  return ReasonOf(
      language, p, gap, check, [](Wide n) { return WideToString(n); }, "gap_check.past_psi13");
}

}  // namespace zemtar
