/*
 * Writes a search hit as a text, CSV or JSON row, and the sentence that says what records are, for
 * numbers that may need more than 64 bits. Both public functions first pass what fits 64 bits on
 * to HitRow or RecordsNote, so only larger values are worded here. For those, place and gap
 * measures are worked out once and then laid out by format.
 */
#include "report/wide_hits.h"

#include <cstdarg>
#include <cstdio>

#include "report/json.h"
#include "theory/gaps.h"

namespace zemtar {
namespace {

// The attribute makes the compiler check arguments against the format; it sits on a declaration of
// its own because GCC refuses it there on a definition.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, so the cap at 511 keeps the copy
  // inside the buffer when text was cut; a negative return, its error, gives an empty string.
  return std::string(buffer, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// Where a number lies: its page, its row and the pixel of its half of its group.
struct WidePlace {
  std::uint64_t page = 0;
  int row = 0;
  int x = 0;
};

WidePlace WidePlaceOf(Wide n) {
  WidePlace place;
  place.page = static_cast<std::uint64_t>(n / kNumbersPerAtlasPage);
  const auto within = static_cast<std::uint64_t>(n % kNumbersPerAtlasPage);
  place.row = static_cast<int>(within / kNumbersPerRow);
  // Two pixels a group: group 3 of the row with remainder 17 gives 3 * 2 + 1 = 7, with remainder
  // 14 it gives 6.
  place.x = static_cast<int>((within % kNumbersPerRow) / kNumbersPerGroup) * 2 + (within % kNumbersPerGroup >= 15 ? 1 : 0);
  return place;
}

// `after` follows the last member once: with "," for both, members a and b give "a,b,", ready for
// the page number.
std::string Members(const WideHit& hit, const char* between, const char* after) {
  std::string text;
  for (std::size_t i = 0; i < hit.members.size(); ++i) text += (i == 0 ? "" : between) + WideToString(hit.members[i]);
  return text + after;
}

std::string JsonRow(const WideHit& hit, bool gap, const WidePlace& place, Real merit, Real cramer, bool first) {
  JsonObject object(kCliJson);
  if (gap) {
    // Ends and members go out as strings, since JSON readers that hold numbers as doubles would
    // round them.
    object.Text("first", WideToString(hit.First())).Text("end", WideToString(hit.end)).Uint("gap", hit.Gap());
  } else {
    std::vector<std::string> members;
    for (const Wide member : hit.members) members.push_back(JsonString(WideToString(member)));
    object.Raw("members", JsonArray(members));
  }
  std::string row = object.Uint("page", place.page).Int("row", place.row).Int("x", place.x).Done();
  if (gap) {
    row.pop_back();  // the closing brace, to add the two measures
    row += Printed(", \"merit\": %.4Lf, \"cramer\": %.6Lf}", merit, cramer);
  }
  return std::string(first ? "" : ",") + "\n  " + row;
}

// %llu needs unsigned long long, while uint64_t is unsigned long on some platforms.
unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

std::string WideHitRow(const WideHit& hit, FindKind kind, Format format, bool first) {
  if (hit.Narrow()) return HitRow(hit.AsHit(), kind, format, first);
  const WidePlace place = WidePlaceOf(hit.First());
  // A constellation has no gap to measure: its merit and ratio stay 0 and are left out of its row.
  const bool gap = kind != FindKind::kPattern;
  const Real merit = gap ? GapMeritWide(hit.Gap(), hit.First()) : 0;
  const Real cramer = gap ? CramerRatioWide(hit.Gap(), hit.First()) : 0;
  const std::string ends = gap ? WideToString(hit.First()) + " " + WideToString(hit.end) : "";
  switch (format) {
    case Format::kText:
      if (kind == FindKind::kRecords) {
        return Printed("%s gap %llu  page %llu row %d x %d  merit %.2Lf cramer %.4Lf\n", ends.c_str(), U(hit.Gap()),
                       U(place.page), place.row, place.x, merit, cramer);
      }
      if (gap)
        return Printed("%s gap %llu  page %llu row %d x %d\n", ends.c_str(), U(hit.Gap()), U(place.page), place.row, place.x);
      return Printed("%s  page %llu row %d x %d\n", Members(hit, " ", "").c_str(), U(place.page), place.row, place.x);
    case Format::kCsv:
      if (gap) {
        return Printed("%s,%s,%llu,%llu,%d,%d,%.4Lf,%.6Lf\n", WideToString(hit.First()).c_str(), WideToString(hit.end).c_str(),
                       U(hit.Gap()), U(place.page), place.row, place.x, merit, cramer);
      }
      return Printed("%s%llu,%d,%d\n", Members(hit, ",", ",").c_str(), U(place.page), place.row, place.x);
    case Format::kJson: return JsonRow(hit, gap, place, merit, cramer, first);
  }
  return "";
}

std::string WideRecordsNote(const WideRecordStart& start, Wide from) {
  // LowOf loses nothing here as long as `narrow` is set only for a `from` below 2^64.
  if (start.narrow) return RecordsNote(*start.narrow, LowOf(from));
  const std::string n = WideToString(from);
  switch (start.kind) {
    case RecordStart::kBackward: return "records down from " + n + ": each gap larger than all between it and " + n;
    case RecordStart::kAboveLargest:
      // `largest` must be set for this kind, as it is read without a test.
      return "records from " + n + ": the maximal prime gaps, above the largest gap below " + n + " (" +
             std::to_string(start.largest->Gap()) + " after " + WideToString(start.largest->First()) +
             ", from the published table of maximal gaps)";
    case RecordStart::kNotKnown:
      return "records from " + n + ": each gap larger than all from " + n +
             " on; they are the maximal prime gaps only with an index of every page below " + n;
    case RecordStart::kFromZero:
    case RecordStart::kNoGapBelow: break;
  }
  return "records from " + n + ": the maximal prime gaps";
}

}  // namespace zemtar
