#include "serve/find_request.h"

#include <cstdint>
#include <optional>
#include <string>

#include "page/problems.h"
#include "serve/params.h"

namespace zemtar {
namespace {

// What to look for: pattern, and k for a gap.
std::optional<Refused> ReadPattern(const WebRequest& request, bool has_k, FindOptions& o) {
  const std::string* pattern = request.Param("pattern");
  if (pattern == nullptr) return BadRequest(ErrorWords(request, "api.pattern_missing")).kind;
  const std::optional<std::string> word = pattern->size() <= 40 ? PatternWord(*pattern) : std::nullopt;
  if (word == "gap") {
    o.kind = FindKind::kGap;
    if (!has_k) return BadRequest(ErrorWords(request, "api.gap_needs_k")).kind;
    const Checked<std::uint64_t> k = NumberParam(request, "k");
    if (!k) {
      return k.error().kind == Refusal::kOutsideAtlas ? BadRequest(ErrorWords(request, "api.k_too_large")).kind : k.error();
    }
    o.min_gap = *k;
  } else if (const auto named = word ? PatternNamed(*word) : std::nullopt) {
    o.kind = FindKind::kPattern;
    o.pattern = *named;
  } else {
    return BadRequest(ErrorWords(request, "api.pattern_unknown", {Shown(*pattern)})).kind;
  }
  switch (CheckQuery(o, has_k)) {
    case QueryProblem::kGapZero: return BadRequest(ErrorWords(request, "api.k_zero")).kind;
    case QueryProblem::kKWithoutGap: return BadRequest(ErrorWords(request, "api.k_without_gap")).kind;
    default: return std::nullopt;
  }
}

// Where and how many: from (up to psi13 - 1), count and backward.
std::optional<Refused> ReadRange(const WebRequest& request, WideFind& find) {
  FindOptions& o = find.options;
  if (request.Param("from") != nullptr) {
    const Checked<Wide> from = SearchNumberParam(request, "from");
    if (!from) return from.error();
    find.from = *from;
  }
  o.count = 1;
  if (request.Param("count") != nullptr) {
    const Checked<std::uint64_t> c = NumberParam(request, "count");
    if (!c) {
      return c.error().kind == Refusal::kOutsideAtlas ? BadRequest(ErrorWords(request, "api.count_too_large")).kind : c.error();
    }
    if (*c < 1 || *c > 1000) return BadRequest(ErrorWords(request, "api.count_range", {std::to_string(*c)})).kind;
    o.count = *c;
  }
  if (const std::string* backward = request.Param("backward")) {
    if (*backward == "1" || *backward == "true") {
      o.backward = true;
    } else if (*backward != "0" && *backward != "false") {
      return BadRequest(ErrorWords(request, "api.backward", {Shown(*backward)})).kind;
    }
  }
  return std::nullopt;
}

// A gap search below 2^64 that the maximal gaps below it prove empty, refused in their words.
std::optional<Refused> ImpossibleBelow2To64(const WebRequest& request, const FindOptions& o) {
  const std::optional<ImpossibleGap> none = ImpossibleGapOf(o);
  if (!none) return std::nullopt;
  const std::string k = std::to_string(o.min_gap);
  const std::string gap = std::to_string(none->gap.gap);
  const std::string prime = std::to_string(none->gap.prime);
  if (none->beyond_all) {
    return BadRequest(ErrorWords(request, "api.gap_never", {k, gap, prime}),
                      MakeProblem(ProblemKind::kGapNeverBelow2To64, {o.min_gap, none->gap.gap, none->gap.prime}))
        .kind;
  }
  return BadRequest(ErrorWords(request, "api.gap_not_before", {k, std::to_string(none->below), gap, prime}),
                    MakeProblem(ProblemKind::kGapNotBefore, {o.min_gap, none->below, none->gap.gap, none->gap.prime}))
      .kind;
}

// A gap search reaching past 2^64 that the published maximal gaps (below and past it)
// prove empty, refused as the command line refuses it.
std::optional<Refused> ImpossiblePast2To64(const WebRequest& request, const WideFind& find) {
  const std::optional<WideImpossibleGap> none = ImpossibleWideGapOf(find);
  if (!none) return std::nullopt;
  return BadRequest(ErrorWords(request, none->beyond_table ? "find.no_gap_up_to_table_end" : "find.no_gap_before_first",
                               {std::to_string(find.options.min_gap), WideToString(none->below), std::to_string(none->gap.gap),
                                WideToString(none->gap.prime)}))
      .kind;
}

}  // namespace

Checked<WideFind> ParseFindRequest(const WebRequest& request, const ServeOptions& server) {
  WideFind find;
  FindOptions& o = find.options;
  const bool has_k = request.Param("k") != nullptr;
  // What to look for is checked first, then where: a bad pattern or k is told before a bad from.
  if (std::optional<Refused> refused = ReadPattern(request, has_k, o)) return Failure{std::move(*refused)};
  if (std::optional<Refused> refused = ReadRange(request, find)) return Failure{std::move(*refused)};
  // A gap the published maximal gaps prove absent is refused at once, as the command
  // line refuses it, instead of searching until the server's time is up: below 2^64 by
  // the gaps below it, past it by the table that goes on past it.
  if (WhollyBelow2To64(find)) {
    o.from = LowOf(find.from);
    if (CheckQuery(o, has_k) == QueryProblem::kFromBeyond) {
      return OutsideAtlas(ErrorWords(request, "api.from_beyond", {std::to_string(o.from)}));
    }
    if (std::optional<Refused> refused = ImpossibleBelow2To64(request, o)) return Failure{std::move(*refused)};
  } else if (std::optional<Refused> refused = ImpossiblePast2To64(request, find)) {
    return Failure{std::move(*refused)};
  }
  o.threads = server.threads;
  o.index = server.index;
  return find;
}

bool WhollyBelow2To64(const WideFind& find) { return RangeOfWide(find).hi <= kLastNumber; }

std::string HitsJson(const FindOptions& search, const std::vector<Hit>& hits) {
  const bool gap = search.kind == FindKind::kGap;
  std::vector<std::string> list;
  for (const Hit& hit : hits) {
    WebJson json;
    std::vector<std::string> members;
    for (const std::uint64_t m : hit.members) members.push_back(json.Integer(m));
    if (gap) members.push_back(json.Integer(hit.end));
    json.Uint("first", hit.First()).Raw("members", JsonArray(members));
    if (gap) json.Uint("end", hit.end).Uint("gap", hit.Gap());
    list.push_back(json.Done());
  }
  WebJson json;
  json.Raw("pattern", JsonString(gap ? "gap" : PatternName(search.pattern)))
      .Raw("hits", JsonArray(list))
      .Bool("complete", hits.size() == search.count.value_or(1));
  return json.Done();
}

std::string WideHitsJson(const FindOptions& search, const std::vector<WideHit>& hits) {
  const bool gap = search.kind == FindKind::kGap;
  // Every number is a string, as the server writes integers that may pass 2^53.
  const auto number = [](Wide n) { return JsonString(WideToString(n)); };
  std::vector<std::string> list;
  for (const WideHit& hit : hits) {
    WebJson json;
    std::vector<std::string> members;
    for (const Wide m : hit.members) members.push_back(number(m));
    if (gap) members.push_back(number(hit.end));
    json.Raw("first", number(hit.First())).Raw("members", JsonArray(members));
    if (gap) json.Raw("end", number(hit.end)).Uint("gap", hit.Gap());
    list.push_back(json.Done());
  }
  WebJson json;
  json.Raw("pattern", JsonString(gap ? "gap" : PatternName(search.pattern)))
      .Raw("hits", JsonArray(list))
      .Bool("complete", hits.size() == search.count.value_or(1));
  return json.Done();
}

}  // namespace zemtar
