// GET /api/page/{page} and /api/group/{page}/{group}: a page's figures and a group's candidates, once the page is ready.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "page/figures.h"
#include "page/model.h"
#include "page/wide.h"
#include "serve/params.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

namespace {

// A number as the server writes integers: a decimal string, in full past 2^64 - 1.
std::string WideJson(Wide n) { return JsonString(WideToString(n)); }

// The page's ten figures under their keys, in their order: the counts, and the numbers
// among them in full.
void WriteFigures(WebJson& json, const PageFacts& facts) {
  for (const PageFigure& figure : kPageFigures) {
    if (figure.value == &PageStats::max_gap_start) {
      json.Raw(figure.key, WideJson(facts.numbers.max_gap_start));
    } else if (figure.value == &PageStats::first_prime) {
      json.Raw(figure.key, WideJson(facts.numbers.first_prime));
    } else if (figure.value == &PageStats::last_prime) {
      json.Raw(figure.key, WideJson(facts.numbers.last_prime));
    } else {
      json.Uint(figure.key, facts.stats.*figure.value);
    }
  }
}

}  // namespace

WebReply AtlasService::PageFigures(std::string_view page_text, const WebRequest& request) {
  const Checked<std::uint64_t> page = PagePart(request, page_text);
  if (!page) return ReplyOf(page.error());
  // The count starts while the page is prepared.
  live_.PrimesBefore(*page);
  const PageResult shown = WaitForPage(*page, request);
  if (!shown) return shown.error();
  const PageFacts facts = live_.Figures(**shown);
  WebJson json;
  json.Uint("page", facts.page)
      .Raw("first", WideJson(facts.numbers.first))
      .Raw("last", WideJson(facts.numbers.last))
      .Bool("from_file", facts.from_file)
      .Raw("file_problem", facts.problem ? ProblemJson(*facts.problem, facts.error) : "null");
  WriteFigures(json, facts);
  json.MaybeUint("primes_before", facts.primes_before).Bool("counting", facts.Counting());
  return JsonReply(json.Done());
}

WebReply AtlasService::Group(std::string_view page_text, std::string_view group_text, const WebRequest& request) {
  const Checked<std::uint64_t> page = PagePart(request, page_text);
  if (!page) return ReplyOf(page.error());
  const Checked<std::uint64_t> g = GroupPart(request, group_text, *page);
  if (!g) return ReplyOf(g.error());
  // The count starts while the page is prepared.
  live_.PrimesBefore(*page);
  const PageResult shown = WaitForPage(*page, request);
  if (!shown) return shown.error();
  const GroupFacts facts =
      live_.Group(*page, static_cast<int>(2 * (*g % kGroupsPerRow)), static_cast<int>(*g / kGroupsPerRow), shown->get());
  std::vector<std::string> candidates;
  for (const CandidateFacts& c : facts.candidates) {
    std::optional<std::uint64_t> pi;
    if (c.index.state == PrimeIndex::State::kKnown) pi = c.index.value;
    WebJson candidate;
    // A candidate past psi13 - 1 (the last group of the last page) is no number.
    candidate.Raw("n", c.exists ? WideJson(c.value) : "null").Bool("prime", c.primality == Primality::kPrime).MaybeUint("pi", pi);
    candidates.push_back(candidate.Done());
  }
  WebJson json;
  json.Uint("page", facts.page)
      .Int("group", static_cast<long long>(facts.group))
      .Raw("start", WideJson(facts.first_number))
      .Int("row", facts.row)
      .Int("x", facts.x)
      .Bool("counting", facts.Counting())
      .Raw("candidates", JsonArray(candidates));
  return JsonReply(json.Done());
}

}  // namespace zemtar
