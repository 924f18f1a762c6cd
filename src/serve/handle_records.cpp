// GET /api/records: the known maximal gaps, each with what the index shows of it; after them those past 2^64.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "page/wide.h"
#include "theory/gaps.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

namespace {

// The rows of the published maximal gaps past 2^64, which no index holds: their primes
// in full, their merits as those below.
void AddGapsPast2To64(std::vector<std::string>& rows) {
  for (const WideMaximalGap& g : MaximalGapsPast2To64()) {
    char merit[64];
    char cramer[64];
    // The L in the format requires a long double argument; another type here would be undefined
    // behaviour.
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMeritWide(g.gap, g.prime));
    std::snprintf(cramer, sizeof cramer, "%.6Lf", CramerRatioWide(g.gap, g.prime));
    WebJson row;
    // The prime and its end go out as decimal strings because they exceed 64 bits. The page is
    // divided out in Wide first and only the quotient is narrowed; casting the prime before
    // dividing would lose its high bits.
    row.Uint("gap", g.gap)
        .Raw("prime", JsonString(WideToString(g.prime)))
        .Raw("end", JsonString(WideToString(g.prime + g.gap)))
        .Uint("page", static_cast<std::uint64_t>(g.prime / kNumbersPerAtlasPage))
        .Raw("merit", merit)
        .Raw("cramer", cramer)
        .Text("status", "past_2_64");
    rows.push_back(row.Done());
  }
}

}  // namespace

// Joins the table of known gaps with what the index says of them. The table is sent even without
// an index or when reading it fails; only a busy read ends the request early.
WebReply AtlasService::Records(const WebRequest& request) {
  std::optional<RecordsInIndex> in_index;
  std::string index_error;
  if (options_.index) {
    RecordsCache::RecordsRead read = live_.Records(*options_.index);
    if (read.busy) return WorkBusy(request);
    in_index = std::move(read.in_index);
    // A failed read is kept as text for the index_error member and does not stop the answer.
    if (read.error) index_error = ProblemSentence(Language::kEnglish, *read.error);
  }
  const std::vector<MaximalGap>& gaps = KnownMaximalGaps();
  std::vector<std::string> rows;
  rows.reserve(gaps.size());
  // The same i picks the gap and its status, so in_index->status must have an entry for each known
  // gap, in the same order.
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    char merit[64];
    char cramer[64];
    // Formatted here and written with Raw, so that the merit appears in the JSON as an unquoted
    // number with four decimals.
    std::snprintf(merit, sizeof merit, "%.4Lf", GapMerit(gaps[i].gap, gaps[i].prime));
    std::snprintf(cramer, sizeof cramer, "%.6Lf", CramerRatio(gaps[i].gap, gaps[i].prime));
    WebJson row;
    row.Uint("gap", gaps[i].gap)
        .Uint("prime", gaps[i].prime)
        .Uint("end", gaps[i].prime + gaps[i].gap)
        .Uint("page", PageOfGap(gaps[i]))
        .Raw("merit", merit)
        .Raw("cramer", cramer)
        .Text("status", in_index ? RecordStatusKey(in_index->status[i]) : "no_index");
    rows.push_back(row.Done());
  }
  // Appended after the loop because these rows have no entry in in_index->status; their status is
  // fixed.
  AddGapsPast2To64(rows);
  WebJson json;
  json.Bool("index", in_index.has_value());
  // Left out when there are no index results, so a reader should look at "index" first.
  if (in_index) json.MaybeUint("index_last_page", in_index->last_page);
  if (!index_error.empty()) json.Text("index_error", index_error);
  json.Raw("records", JsonArray(rows));
  return JsonReply(json.Done());
}

}  // namespace zemtar
