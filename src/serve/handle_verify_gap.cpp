// GET /api/verify-gap?p=P&g=G: whether p and p + g are consecutive primes, checked on one core of the searches' budget.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <stop_token>

#include "page/model.h"
#include "page/stream.h"
#include "serve/gap_words.h"
#include "serve/params.h"
#include "theory/gaps.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

namespace {

// The longest gap checked past 2^64: the numbers between are counted by the wide kernel
// on one core, about a tenth of a second for a million of them near 10^20.
constexpr std::uint64_t kLongestWideCheck = 1'000'000;

}  // namespace

WebReply AtlasService::VerifyGap(const WebRequest& request) {
  const Checked<Wide> wide_p = SearchNumberParam(request, "p");
  if (!wide_p) return ReplyOf(wide_p.error());
  if (*wide_p > kLastNumber) return VerifyWideGap(request, *wide_p);
  if (const Checked<std::uint64_t> g = NumberParam(request, "g");
      g && *g > 0 && *g <= kLongestWideCheck && *g > kLastNumber - LowOf(*wide_p)) {
    return VerifyWideGap(request, *wide_p);
  }
  const Checked<std::uint64_t> p = LowOf(*wide_p);
  // No gap between primes below 2^64 is longer than the last maximal gap: a longer one
  // is refused before anything is sieved.
  const std::uint64_t longest = KnownMaximalGaps().back().gap;
  const std::string too_long = ErrorWords(request, "api.gap_too_long", {Text(longest)});
  const Checked<std::uint64_t> g = NumberParam(request, "g");
  if (!g) return g.error().kind == Refusal::kOutsideAtlas ? ErrorReply(400, too_long) : ReplyOf(g.error());
  if (*g == 0) return ErrorReply(400, ErrorWords(request, "api.gap_zero"));
  if (*g > longest) return ErrorReply(400, too_long);
  if (*g > kLastNumber - *p) return ErrorReply(400, ErrorWords(request, "api.gap_past_end", {Text(*p), Text(*g)}));
  // The check sieves at most the gap's numbers, on one core of the searches' budget and
  // within their memory, as a search's stretch does.
  const std::uint64_t page = *p / kNumbersPerAtlasPage;
  const Result<GapCheck, Problem> checked = live_.VerifyGap(*p, *g, options_.find_limit, request.gone);
  if (!checked) {
    if (std::optional<WebReply> reply = NotWaited(checked.error(), request)) return std::move(*reply);
    return Busy(ErrorWords(request, "api.check_held", {SecondsText(options_.find_limit)}), checked.error());
  }
  const GapCheck& check = *checked;
  WebJson json;
  json.Uint("p", *p)
      .Uint("g", *g)
      .Uint("end", *p + *g)
      .Uint("page", page)
      .Bool("consecutive", check.Consecutive())
      .Bool("start_prime", check.start_prime)
      .Bool("end_prime", check.end_prime)
      .Uint("primes_between", check.primes_between)
      .MaybeUint("first_between", check.first_between);
  if (check.Consecutive()) {
    char merit[64];
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMerit(*g, *p));
    json.Raw("merit", merit);
  }
  json.Text("reason", GapCheckReason(ErrorLanguage(request), *p, *g, check));
  return JsonReply(json.Done());
}

WebReply AtlasService::VerifyWideGap(const WebRequest& request, Wide p) {
  const Checked<std::uint64_t> g = NumberParam(request, "g");
  const std::string too_long = ErrorWords(request, "api.wide_gap_too_long", {Text(kLongestWideCheck)});
  if (!g) return g.error().kind == Refusal::kOutsideAtlas ? ErrorReply(400, too_long) : ReplyOf(g.error());
  if (*g == 0) return ErrorReply(400, ErrorWords(request, "api.gap_zero"));
  if (*g > kLongestWideCheck) return ErrorReply(400, too_long);
  if (*g > kWideLastNumber - p) {
    return ErrorReply(400, ErrorWords(request, "gap_check.past_psi13", {WideToString(p), Text(*g)}));
  }
  const Result<std::optional<WideGapCheck>, Problem> checked = live_.VerifyWideGap(p, *g, options_.find_limit, request.gone);
  if (!checked) {
    if (std::optional<WebReply> reply = NotWaited(checked.error(), request)) return std::move(*reply);
    return Busy(ErrorWords(request, "api.check_held", {SecondsText(options_.find_limit)}), checked.error());
  }
  if (!*checked) return ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping));
  const WideGapCheck& check = **checked;
  const auto number = [](Wide n) { return JsonString(WideToString(n)); };
  WebJson json;
  json.Raw("p", number(p))
      .Uint("g", *g)
      .Raw("end", number(p + *g))
      .Uint("page", static_cast<std::uint64_t>(p / kNumbersPerAtlasPage))
      .Bool("consecutive", check.Consecutive())
      .Bool("start_prime", check.start_prime)
      .Bool("end_prime", check.end_prime)
      .Uint("primes_between", check.primes_between)
      .Raw("first_between", check.first_between ? number(*check.first_between) : "null");
  if (check.Consecutive()) {
    char merit[64];
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMeritWide(*g, p));
    json.Raw("merit", merit);
  }
  json.Text("reason", WideGapCheckReason(ErrorLanguage(request), p, *g, check));
  return JsonReply(json.Done());
}

}  // namespace zemtar
