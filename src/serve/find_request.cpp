#include "serve/find_request.h"

#include <cstdint>
#include <optional>
#include <string>

#include "page/problems.h"
#include "serve/params.h"

namespace zemtar {
namespace {

// What to look for: pattern, and k for a gap.
std::optional<WebReply> ReadPattern(const WebRequest& request, bool has_k, FindOptions& o) {
  const std::string* pattern = request.Param("pattern");
  if (pattern == nullptr) return ErrorReply(400, ErrorWords(request, "api.pattern_missing"));
  const std::optional<std::string> word = pattern->size() <= 40 ? PatternWord(*pattern) : std::nullopt;
  std::optional<WebReply> failure;
  if (word == "gap") {
    o.kind = FindKind::kGap;
    if (!has_k) return ErrorReply(400, ErrorWords(request, "api.gap_needs_k"));
    const std::optional<std::uint64_t> k = NumberParam(request, "k", &failure);
    if (!k) return failure->status == 404 ? ErrorReply(400, ErrorWords(request, "api.k_too_large")) : *failure;
    o.min_gap = *k;
  } else if (const auto named = word ? PatternNamed(*word) : std::nullopt) {
    o.kind = FindKind::kPattern;
    o.pattern = *named;
  } else {
    return ErrorReply(400, ErrorWords(request, "api.pattern_unknown", {Shown(*pattern)}));
  }
  switch (CheckQuery(o, has_k)) {
    case QueryProblem::kGapZero: return ErrorReply(400, ErrorWords(request, "api.k_zero"));
    case QueryProblem::kKWithoutGap: return ErrorReply(400, ErrorWords(request, "api.k_without_gap"));
    default: return std::nullopt;
  }
}

// Where and how many: from, count and backward.
std::optional<WebReply> ReadRange(const WebRequest& request, FindOptions& o) {
  std::optional<WebReply> failure;
  if (request.Param("from") != nullptr) {
    const std::optional<std::uint64_t> from = NumberParam(request, "from", &failure);
    if (!from) return *failure;
    o.from = *from;
  }
  o.count = 1;
  if (request.Param("count") != nullptr) {
    const std::optional<std::uint64_t> c = NumberParam(request, "count", &failure);
    if (!c) return failure->status == 404 ? ErrorReply(400, ErrorWords(request, "api.count_too_large")) : *failure;
    if (*c < 1 || *c > 1000) return ErrorReply(400, ErrorWords(request, "api.count_range", {std::to_string(*c)}));
    o.count = *c;
  }
  if (const std::string* backward = request.Param("backward")) {
    if (*backward == "1" || *backward == "true") {
      o.backward = true;
    } else if (*backward != "0" && *backward != "false") {
      return ErrorReply(400, ErrorWords(request, "api.backward", {Shown(*backward)}));
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<FindOptions, WebReply> ParseFindRequest(const WebRequest& request, const ServeOptions& server) {
  FindOptions o;
  const bool has_k = request.Param("k") != nullptr;
  // What to look for is checked first, then where: a bad pattern or k is told before a bad from.
  if (std::optional<WebReply> error = ReadPattern(request, has_k, o)) return *error;
  if (std::optional<WebReply> error = ReadRange(request, o)) return *error;
  if (CheckQuery(o, has_k) == QueryProblem::kFromBeyond) {
    return ErrorReply(404, ErrorWords(request, "api.from_beyond", {std::to_string(o.from)}));
  }
  // A gap the published maximal gaps prove absent is refused at once, as the command
  // line refuses it, instead of searching until the server's time is up.
  if (const std::optional<ImpossibleGap> none = ImpossibleGapOf(o)) {
    const std::string k = std::to_string(o.min_gap);
    const std::string gap = std::to_string(none->gap.gap);
    const std::string prime = std::to_string(none->gap.prime);
    if (none->beyond_all) {
      return ErrorReply(400, ErrorWords(request, "api.gap_never", {k, gap, prime}),
                        MakeProblem(ProblemKind::kGapNeverBelow2To64, {o.min_gap, none->gap.gap, none->gap.prime}));
    }
    return ErrorReply(400, ErrorWords(request, "api.gap_not_before", {k, std::to_string(none->below), gap, prime}),
                      MakeProblem(ProblemKind::kGapNotBefore, {o.min_gap, none->below, none->gap.gap, none->gap.prime}));
  }
  o.threads = server.threads;
  o.index = server.index;
  return o;
}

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

}  // namespace zemtar
