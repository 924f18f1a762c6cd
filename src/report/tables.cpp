#include "report/tables.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cmath>
#include <cstdio>

#include "page/figures.h"
#include "pagefile/atlas_files.h"
#include "report/json.h"
#include "theory/gaps.h"

namespace zemtar {
namespace {

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(static_cast<std::size_t>(n < 0 ? 0 : n), '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// The counts of a range are keyed as the first six page figures.
static_assert(kPageFigures[0].key == "primes" && kPageFigures[kCountKinds - 1].key == "sextuplets");

unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// The page number, or "total" in its place.
std::string PageCell(const PageStats& s, bool total) { return total ? "total" : std::to_string(s.page); }

// A JSON list's item: after a comma unless it is the first, on a line of its own.
std::string JsonItem(const std::string& object, bool first) { return std::string(first ? "" : ",") + "\n  " + object; }

// The ratio of a row's figure to its expectation.
std::optional<Real> RatioOf(const PageStats& s, const PageFigure& figure, const Expectation& expected) {
  return RatioToExpected(s.*figure.value, *expected.Of(figure));
}

// The figures of a row: the page figures, then with `pairs` the pair figures.
template <typename Fn>
void ForEachFigure(bool pairs, Fn fn) {
  for (const PageFigure& figure : kPageFigures) fn(figure);
  if (pairs) {
    for (const PageFigure& figure : kPairFigures) fn(figure);
  }
}

// What a row shows: the pair figures, and the predictions beside the counts.
struct RowColumns {
  bool pairs = false;
  const Expectation* expected = nullptr;
};

std::string CsvRow(const PageStats& s, bool total, RowColumns c) {
  std::string row = PageCell(s, total) + "," + std::to_string(s.first_number) + "," + std::to_string(s.last_number);
  ForEachFigure(c.pairs, [&](const PageFigure& figure) { row += "," + std::to_string(s.*figure.value); });
  if (c.expected != nullptr) {
    for (const PageFigure* figure : PredictedFigures(c.pairs)) {
      row += "," + ExpectedText(*c.expected->Of(*figure)) + "," + RatioText(RatioOf(s, *figure, *c.expected));
    }
  }
  return row + "\n";
}

// A line of the text table beside the figures' columns: `cell` for each figure shown.
template <typename Cell>
std::string TextLine(const std::string& label, bool pairs, Cell cell) {
  std::string line = Printed("%13s %20s", label.c_str(), "");
  ForEachFigure(pairs, [&](const PageFigure& figure) {
    if (figure.width > 0) line += Printed(" %*s", figure.width, cell(figure).c_str());
  });
  // No blanks at the end of the line.
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

std::string TextRow(const PageStats& s, bool total, RowColumns c) {
  std::string row = Printed("%13s %20llu", PageCell(s, total).c_str(), U(s.first_number));
  ForEachFigure(c.pairs, [&](const PageFigure& figure) {
    if (figure.width > 0) row += Printed(" %*llu", figure.width, U(s.*figure.value));
  });
  row += "\n";
  if (c.expected == nullptr) return row;
  const Expectation& expected = *c.expected;
  row += TextLine("expected", c.pairs, [&](const PageFigure& figure) {
    const std::optional<Real> value = expected.Of(figure);
    return value ? ExpectedText(*value) : std::string();
  });
  row += TextLine("ratio", c.pairs, [&](const PageFigure& figure) {
    return expected.Of(figure) ? RatioText(RatioOf(s, figure, expected)) : std::string();
  });
  return row;
}

std::string JsonRow(const PageStats& s, bool first, bool total, RowColumns c) {
  JsonObject row(kCliJson);
  if (total) {
    row.Text("page", "total");
  } else {
    row.Uint("page", s.page);
  }
  row.Uint("first_number", s.first_number).Uint("last_number", s.last_number);
  ForEachFigure(c.pairs, [&](const PageFigure& figure) { row.Uint(figure.key, s.*figure.value); });
  if (c.expected != nullptr) {
    JsonObject values;
    JsonObject ratios;
    for (const PageFigure* figure : PredictedFigures(c.pairs)) {
      values.Raw(figure->key, ExpectedText(*c.expected->Of(*figure)));
      const std::string ratio = RatioText(RatioOf(s, *figure, *c.expected));
      ratios.Raw(figure->key, ratio.empty() ? "null" : ratio);
    }
    row.Raw("expected", values.Done()).Raw("ratio", ratios.Done());
  }
  return JsonItem(row.Done(), first);
}

// A hit as JSON: a gap's first and end prime and its length, or a constellation's
// members; then where its first prime lies.
std::string HitObject(const Hit& hit, bool gap, const AtlasPlace& place, int x) {
  JsonObject object(kCliJson);
  if (gap) {
    object.Uint("first", hit.First()).Uint("end", hit.end).Uint("gap", hit.Gap());
  } else {
    std::vector<std::string> members;
    for (const std::uint64_t member : hit.members) members.push_back(object.Integer(member));
    object.Raw("members", JsonArray(members));
  }
  return object.Uint("page", place.page).Int("row", place.row).Int("x", x).Done();
}

// One row; `total` puts "total" in the place of the page number.
std::string Row(const PageStats& s, Format format, bool first, bool total, RowColumns c) {
  switch (format) {
    case Format::kCsv: return CsvRow(s, total, c);
    case Format::kText: return TextRow(s, total, c);
    case Format::kJson: return JsonRow(s, first, total, c);
  }
  return "";
}

}  // namespace

std::string ExpectedText(Real expected) {
  return std::fabs(expected) >= 1000 ? Printed("%.1Lf", expected) : Printed("%.4Lg", expected);
}

std::string RatioText(std::optional<Real> ratio) { return ratio ? Printed("%.4Lf", *ratio) : ""; }

std::string StatsHeader(Format format, bool pairs, bool expected, const TableHeadings& headings) {
  switch (format) {
    case Format::kCsv: {
      std::string header = "page,first_number,last_number";
      ForEachFigure(pairs, [&](const PageFigure& figure) { header += "," + std::string(figure.key); });
      if (expected) {
        for (const PageFigure* figure : PredictedFigures(pairs)) {
          header += "," + std::string(figure->key) + "_expected," + std::string(figure->key) + "_ratio";
        }
      }
      return header + "\n";
    }
    case Format::kText: {
      const auto heading = [&](const std::string& key) { return headings ? headings(key) : key; };
      std::string header = Printed("%13s %20s", heading("table.page").c_str(), heading("table.first_number").c_str());
      ForEachFigure(pairs, [&](const PageFigure& figure) {
        const std::string words = heading("figure." + std::string(figure.key) + ".heading");
        if (figure.width > 0) header += Printed(" %*s", figure.width, words.c_str());
      });
      return header + "\n";
    }
    case Format::kJson: return "[";
  }
  return "";
}

std::string StatsRow(const PageStats& s, Format format, bool first, bool pairs, const Expectation* expected) {
  return Row(s, format, first, false, {pairs, expected});
}

std::string StatsTotal(const PageStats& total, Format format, bool pairs, const Expectation* expected) {
  return Row(total, format, false, true, {pairs, expected});
}

std::string ListEnd(Format format, bool any) { return format == Format::kJson ? std::string(any ? "\n" : "") + "]\n" : ""; }

std::string HitsHeader(FindKind kind, Format format, Pattern pattern) {
  if (format == Format::kCsv) {
    switch (kind) {
      case FindKind::kPattern: {
        // One column a member: member1 ... memberK.
        std::string header;
        for (std::size_t i = 1; i <= MembersOf(pattern); ++i) header += "member" + std::to_string(i) + ",";
        return header + "page,row,x\n";
      }
      case FindKind::kGap:
      case FindKind::kRecords: return "first,end,gap,page,row,x,merit,cramer\n";
    }
  }
  if (format == Format::kJson) return "[";
  return "";
}

std::size_t MembersOf(Pattern pattern) {
  const std::array<int, 6>& offsets = FormsOf(pattern).front().offsets;
  return 1 + static_cast<std::size_t>(std::count_if(offsets.begin(), offsets.end(), [](int o) { return o != 0; }));
}

std::string HitRow(const Hit& hit, FindKind kind, Format format, bool first) {
  const AtlasPlace place = AtlasPlaceOf(hit.First());
  const int x = PixelOfNumber(hit.First(), place);
  const bool gap = kind != FindKind::kPattern;
  const bool record = kind == FindKind::kRecords;
  // Every gap has its merit and its ratio to (ln p)^2; ln p is above 0 from 2 on.
  const Real merit = gap ? GapMerit(hit.Gap(), hit.First()) : 0;
  const Real cramer = gap ? CramerRatio(hit.Gap(), hit.First()) : 0;
  switch (format) {
    case Format::kText: {
      if (record) {
        return Printed("%llu %llu gap %llu  page %llu row %d x %d  merit %.2Lf cramer %.4Lf\n", U(hit.First()), U(hit.end),
                       U(hit.Gap()), U(place.page), place.row, x, merit, cramer);
      }
      if (gap) {
        return Printed("%llu %llu gap %llu  page %llu row %d x %d\n", U(hit.First()), U(hit.end), U(hit.Gap()), U(place.page),
                       place.row, x);
      }
      std::string members;
      for (std::size_t i = 0; i < hit.members.size(); ++i) members += (i == 0 ? "" : " ") + std::to_string(hit.members[i]);
      return Printed("%s  page %llu row %d x %d\n", members.c_str(), U(place.page), place.row, x);
    }
    case Format::kCsv: {
      if (gap) {
        return Printed("%llu,%llu,%llu,%llu,%d,%d,%.4Lf,%.6Lf\n", U(hit.First()), U(hit.end), U(hit.Gap()), U(place.page),
                       place.row, x, merit, cramer);
      }
      std::string members;
      for (const std::uint64_t member : hit.members) members += std::to_string(member) + ",";
      return Printed("%s%llu,%d,%d\n", members.c_str(), U(place.page), place.row, x);
    }
    case Format::kJson: {
      std::string object = HitObject(hit, gap, place, x);
      if (gap) {
        object.pop_back();  // the closing brace, to add the two measures
        object += Printed(", \"merit\": %.4Lf, \"cramer\": %.6Lf}", merit, cramer);
      }
      return JsonItem(object, first);
    }
  }
  return "";
}

std::string RecordsNote(const RecordStart& start, std::uint64_t from) {
  const std::string n = std::to_string(from);
  switch (start.kind) {
    case RecordStart::kBackward: return "records down from " + n + ": each gap larger than all between it and " + n;
    case RecordStart::kFromZero: return "records from 0: the maximal prime gaps";
    case RecordStart::kNoGapBelow: return "records from " + n + ": the maximal prime gaps";
    case RecordStart::kAboveLargest:
      return "records from " + n + ": the maximal prime gaps, above the largest gap below " + n + " (" +
             std::to_string(start.largest->Gap()) + " after " + std::to_string(start.largest->First()) + ")";
    case RecordStart::kNotKnown: {
      std::string note = "records from " + n + ": each gap larger than all from " + n +
                         " on; they are the maximal prime gaps only with an index of every page below " + n;
      if (start.has_index) {
        note += " (the index holds " + std::to_string(start.held) + " of those " + std::to_string(start.pages) + ")";
      }
      return note;
    }
  }
  return "";
}

std::string RangeCountsText(std::uint64_t lo, std::uint64_t hi, const RangeCounts& counts, Format format,
                            const Expectation* expected) {
  std::array<std::optional<Wide>, kCountKinds> wide;
  for (std::size_t k = 0; k < kCountKinds; ++k) {
    if (counts.counts[k]) wide[k] = *counts.counts[k];
  }
  return RangeCountsText(std::to_string(lo), std::to_string(hi), wide, format, expected);
}

std::string RangeCountsText(const std::string& lo, const std::string& hi,
                            const std::array<std::optional<Wide>, kCountKinds>& counts, Format format,
                            const Expectation* expected) {
  // primesieve's words for its -c1 ... -c6; the keys are the page figures' keys.
  static const char* const kWords[kCountKinds] = {
      "Primes", "Twin primes", "Prime triplets", "Prime quadruplets", "Prime quintuplets", "Prime sextuplets"};
  std::string text;
  std::string header = "from,to";
  std::string row = lo + "," + hi;
  std::string predicted_header;
  std::string predicted_row;
  JsonObject object(kCliJson);
  JsonObject values;
  JsonObject ratios;
  JsonObject differences;
  // Integers as the writer writes them, decimal strings, past 2^64 too.
  static_assert(kCliJson == JsonIntegers::kStrings);
  object.Text("from", lo).Text("to", hi);
  for (std::size_t k = 0; k < kCountKinds; ++k) {
    if (!counts[k]) continue;
    const PageFigure& figure = kPageFigures[k];
    const std::string key(figure.key);
    const std::string digits = WideToString(*counts[k]);
    text += Printed("%s: %s", kWords[k], digits.c_str());
    header += "," + key;
    row += "," + digits;
    object.Text(key, digits);
    if (expected != nullptr) {
      // With an expectation the range lies below 2^64, and so do its counts.
      const auto count = static_cast<std::uint64_t>(*counts[k]);
      const Real prediction = *expected->Of(figure);
      const std::string value = ExpectedText(prediction);
      const std::string ratio = RatioText(RatioToExpected(count, prediction));
      const std::string difference = ExpectedText(Real(count) - prediction);
      text += "  expected " + value + (ratio.empty() ? "" : "  ratio " + ratio) + "  difference " + difference;
      predicted_header += "," + key + "_expected," + key + "_ratio," + key + "_difference";
      predicted_row += "," + value + "," + ratio + "," + difference;
      values.Raw(key, value);
      ratios.Raw(key, ratio.empty() ? "null" : ratio);
      differences.Raw(key, difference);
    }
    text += "\n";
  }
  if (expected != nullptr)
    object.Raw("expected", values.Done()).Raw("ratio", ratios.Done()).Raw("difference", differences.Done());
  switch (format) {
    case Format::kText: return text;
    case Format::kCsv: return header + predicted_header + "\n" + row + predicted_row + "\n";
    case Format::kJson: return object.Done() + "\n";
  }
  return "";
}

std::string NthPrimeText(std::uint64_t k, std::uint64_t prime, Format format) {
  switch (format) {
    case Format::kText: return std::to_string(prime) + "\n";
    case Format::kCsv: return "k,prime\n" + std::to_string(k) + "," + std::to_string(prime) + "\n";
    case Format::kJson: return JsonObject(kCliJson).Uint("k", k).Uint("prime", prime).Done() + "\n";
  }
  return "";
}

std::string WhereText(const Whereabouts& w) {
  const AtlasPlace& place = w.place;
  std::string text;
  text += Printed("number %llu\n", U(w.number));
  text += Printed("page   %llu (%s)\n", U(place.page), PageFileName(place.page).c_str());
  text += Printed("file   %s (%s)\n", w.file.string().c_str(), w.file_exists ? "exists" : "missing");
  text += Printed("row    %d\n", place.row);
  text += Printed("x      %d (%s pixel of the pair %d, %d)\n", place.x + (w.right ? 1 : 0), w.right ? "right" : "left", place.x,
                  place.x + 1);
  text += Printed("group  %llu to %llu\n", U(w.group_start), U(GroupEnd(w.group_start)));
  if (w.number == 2 || w.number == 3 || w.number == 5) {
    text += "prime  yes, without a bit of its own (page 0 marks 1 in the place of 2, 3 and 5)\n";
  } else if (w.bit < 0) {
    text += "prime  no (a multiple of 2, 3 or 5, without a bit)\n";
  } else if (w.number == 1) {
    text += Printed("prime  no (bit %d of its pixel, which page 0 sets for 2, 3 and 5)\n", w.bit);
  } else {
    text += Printed("prime  %s (bit %d of its pixel)\n", w.prime ? "yes" : "no", w.bit);
  }
  text += w.previous ? Printed("prev   %llu\n", U(*w.previous)) : "prev   none (no prime lies below 2)\n";
  text += w.next ? Printed("next   %llu\n", U(*w.next)) : "next   none (no next prime below 2^64)\n";
  // The gap that holds the number: from the largest prime up to it to the next one.
  const std::optional<std::uint64_t> below = w.prime ? std::optional<std::uint64_t>(w.number) : w.previous;
  if (below && w.next) {
    text += Printed("gap    %llu after %llu, merit %.2Lf\n", U(*w.next - *below), U(*below), GapMerit(*w.next - *below, *below));
  }
  return text;
}

std::string SummaryExpectedLine(const IndexSummary& summary, const Expectation& expected) {
  const auto part = [&](std::uint64_t PageStats::*value, const char* name) {
    const PageFigure& figure = FigureOf(value);
    return ExpectedText(*expected.Of(figure)) + " " + name + " (" + RatioText(RatioOf(summary.sum, figure, expected)) + ")";
  };
  return "expected: " + part(&PageStats::primes, "primes") + ", " + part(&PageStats::twins, "twins") + ", " +
         part(&PageStats::quadruplets, "quadruplets") + ", largest gap " +
         ExpectedText(*expected.Of(FigureOf(&PageStats::max_gap))) + " (" +
         RatioText(RatioOf(summary.sum, FigureOf(&PageStats::max_gap), expected)) + ")\n";
}

std::string WhereJson(const Whereabouts& w, const std::optional<std::uint64_t>& pi) {
  JsonObject o(kCliJson);
  o.Uint("number", w.number).Uint("page", w.place.page).Text("file", w.file.string()).Bool("file_exists", w.file_exists);
  o.Int("row", w.place.row).Int("x", w.place.x + (w.right ? 1 : 0)).Bool("right", w.right).Uint("group_start", w.group_start);
  // 2, 3 and 5 are prime without a bit of their own; other multiples of 2, 3 or 5 have none.
  const bool small = w.number == 2 || w.number == 3 || w.number == 5;
  if (w.bit < 0) {
    o.Raw("bit", "null");
  } else {
    o.Int("bit", w.bit);
  }
  o.Bool("prime", small || (w.bit >= 0 && w.number != 1 && w.prime));
  o.MaybeUint("previous", w.previous).MaybeUint("next", w.next);
  if (pi) o.Uint("pi", *pi);
  return o.Done() + "\n";
}

std::string SummaryTable(const IndexSummary& summary, Format format) {
  if (format == Format::kCsv) {
    std::string header = "pages,lowest,highest";
    std::string row =
        std::to_string(summary.pages) + "," + std::to_string(summary.lowest) + "," + std::to_string(summary.highest);
    for (const PageFigure& figure : kPageFigures) {
      header += "," + std::string(figure.key);
      row += "," + std::to_string(summary.sum.*figure.value);
    }
    return header + "\n" + (summary.pages == 0 ? "" : row + "\n");
  }
  JsonObject o(kCliJson);
  o.Uint("pages", summary.pages);
  if (summary.pages > 0) o.Uint("lowest", summary.lowest).Uint("highest", summary.highest).Figures(summary.sum);
  return o.Done() + "\n";
}

std::string SummaryLine(const IndexSummary& summary) {
  return Printed("%llu pages (%llu to %llu): %llu primes, %llu twins, %llu quadruplets, largest gap %llu after %llu\n",
                 U(summary.pages), U(summary.lowest), U(summary.highest), U(summary.sum.primes), U(summary.sum.twins),
                 U(summary.sum.quadruplets), U(summary.sum.max_gap), U(summary.sum.max_gap_start));
}

std::string WideWhereText(const WideWhereabouts& w) {
  const AtlasPlace& place = w.place;
  const auto n = [](Wide x) { return WideToString(x); };
  std::string text;
  text += "number " + n(w.number) + "\n";
  text += Printed("page   %llu (%s)\n", U(place.page), PageFileName(place.page).c_str());
  text += Printed("file   %s (%s)\n", w.file.string().c_str(), w.file_exists ? "exists" : "missing");
  text += Printed("row    %d\n", place.row);
  text += Printed("x      %d (%s pixel of the pair %d, %d)\n", place.x + (w.right ? 1 : 0), w.right ? "right" : "left", place.x,
                  place.x + 1);
  text += "group  " + n(w.group_start) + " to " + n(w.group_end) + "\n";
  if (w.bit < 0) {
    text += "prime  no (a multiple of 2, 3 or 5, without a bit)\n";
  } else {
    text += Printed("prime  %s (bit %d of its pixel; proved by the strong test to the 13 bases 2 to 41)\n",
                    w.prime ? "yes" : "no", w.bit);
  }
  text += w.previous ? "prev   " + n(*w.previous) + "\n" : "prev   none\n";
  text += w.next ? "next   " + n(*w.next) + "\n" : "next   none (no prime follows below psi13, where the atlas ends)\n";
  const std::optional<Wide> below = w.prime ? std::optional<Wide>(w.number) : w.previous;
  if (below && w.next) {
    const auto gap = static_cast<std::uint64_t>(*w.next - *below);
    text += Printed("gap    %llu after %s, merit %.2Lf\n", U(gap), n(*below).c_str(), GapMeritWide(gap, *below));
  }
  return text;
}

std::string WideWhereJson(const WideWhereabouts& w, const std::optional<Wide>& pi) {
  JsonObject o(kCliJson);
  o.Text("number", WideToString(w.number)).Uint("page", w.place.page).Text("file", w.file.string());
  o.Bool("file_exists", w.file_exists).Int("row", w.place.row).Int("x", w.place.x + (w.right ? 1 : 0)).Bool("right", w.right);
  o.Text("group_start", WideToString(w.group_start));
  if (w.bit < 0) {
    o.Raw("bit", "null");
  } else {
    o.Int("bit", w.bit);
  }
  o.Bool("prime", w.prime);
  const auto maybe = [&](std::string_view key, const std::optional<Wide>& x) {
    if (x) {
      o.Text(key, WideToString(*x));
    } else {
      o.Raw(key, "null");
    }
  };
  maybe("previous", w.previous);
  maybe("next", w.next);
  if (pi) o.Text("pi", WideToString(*pi));
  return o.Done() + "\n";
}

}  // namespace zemtar
