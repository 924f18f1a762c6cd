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
  if (pattern == nullptr)
    return ErrorReply(400,
                      "the parameter pattern is missing (twin, triplet, quadruplet, quintuplet, sextuplet, cousin, sexy or gap)");
  const std::optional<std::string> word = pattern->size() <= 40 ? PatternWord(*pattern) : std::nullopt;
  std::optional<WebReply> failure;
  if (word == "gap") {
    o.kind = FindKind::kGap;
    if (!has_k) return ErrorReply(400, "k: gap needs the smallest gap k");
    const std::optional<std::uint64_t> k = NumberParam(request, "k", &failure);
    if (!k) return failure->status == 404 ? ErrorReply(400, "k: a gap below 2^64 is smaller") : *failure;
    o.min_gap = *k;
  } else if (const auto named = word ? PatternNamed(*word) : std::nullopt) {
    o.kind = FindKind::kPattern;
    o.pattern = *named;
  } else {
    return ErrorReply(400, "pattern: '" + Shown(*pattern) +
                               "' is none of twin, triplet, quadruplet, quintuplet, sextuplet, cousin, sexy and gap");
  }
  switch (CheckQuery(o, has_k)) {
    case QueryProblem::kGapZero: return ErrorReply(400, "k: a gap is at least 1; give k of 1 or more");
    case QueryProblem::kKWithoutGap: return ErrorReply(400, "k: only gap takes a k");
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
    if (!c) return failure->status == 404 ? ErrorReply(400, "count: at most 1000") : *failure;
    if (*c < 1 || *c > 1000) return ErrorReply(400, "count: " + std::to_string(*c) + " is not 1 to 1000");
    o.count = *c;
  }
  if (const std::string* backward = request.Param("backward")) {
    if (*backward == "1" || *backward == "true") {
      o.backward = true;
    } else if (*backward != "0" && *backward != "false") {
      return ErrorReply(400, "backward: '" + Shown(*backward) + "' is neither 1 nor 0");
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
    return ErrorReply(404, "from: " + std::to_string(o.from) + " lies beyond the last number of the atlas");
  }
  // A gap the published maximal gaps prove absent is refused at once, as the command
  // line refuses it, instead of searching until the server's time is up.
  if (const std::optional<ImpossibleGap> none = ImpossibleGapOf(o)) {
    const std::string k = std::to_string(o.min_gap);
    const std::string gap = std::to_string(none->gap.gap);
    const std::string prime = std::to_string(none->gap.prime);
    if (none->beyond_all) {
      return ErrorReply(400, "k: no gap of " + k + " or more lies below 2^64: the largest is " + gap + ", after " + prime,
                        MakeProblem(ProblemKind::kGapNeverBelow2To64, {o.min_gap, none->gap.gap, none->gap.prime}));
    }
    return ErrorReply(400,
                      "k: no gap of " + k + " or more begins at or below " + std::to_string(none->below) + ": the first is " +
                          gap + ", after " + prime,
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
