/*
 * Lays out page figures, total rows and index summaries for pages whose numbers exceed 64 bits. A
 * row in any format walks the same figure tables through EachFigure, so the figures keep one
 * order, and CellOf turns each into text. Predictions and ratios are added only when the columns
 * carry an expectation. The summary table is SummaryTable's own text with the wide pages worked
 * into it.
 */
#include "report/wide_tables.h"

#include <cstdio>

#include "report/json.h"

namespace zemtar {
namespace {

// A figure's text: a count as it is, a number on the page past 2^64 in full.
std::string CellOf(const WidePageStats& s, const PageFigure& figure) {
  // figure.value points to a member of PageStats, so comparing it picks out the three figures that
  // are numbers on the page. They are read from the wide fields of `s`; the others go through the
  // same pointer into s.counts.
  if (figure.value == &PageStats::max_gap_start) return WideToString(s.max_gap_start);
  if (figure.value == &PageStats::first_prime) return WideToString(s.first_prime);
  if (figure.value == &PageStats::last_prime) return WideToString(s.last_prime);
  return std::to_string(s.counts.*figure.value);
}

template <typename Fn>
void EachFigure(bool pairs, Fn fn) {
  for (const PageFigure& figure : kPageFigures) fn(figure);
  if (!pairs) return;
  for (const PageFigure& figure : kPairFigures) fn(figure);
}

// Aligns to the right and never cuts: in 20 columns 2^64 just fits, while a number of 21 digits
// pushes the rest of its line one place on. The size test also keeps the unsigned subtraction from
// wrapping.
std::string Padded(const std::string& text, int width) {
  return text.size() >= static_cast<std::size_t>(width) ? text
                                                        : std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// The figure must have a prediction, because Of's result is read without a test; callers see to
// that first.
std::string RatioOf(const WidePageStats& s, const PageFigure& figure, const Expectation& expected) {
  return RatioText(RatioToExpected(s.counts.*figure.value, *expected.Of(figure)));
}

// A line under a text row, beside the figures' columns: `cell` for each figure shown,
// no blanks at its end.
template <typename Cell>
std::string TextLine(const std::string& label, bool pairs, Cell cell) {
  // 13 + 1 + 20 characters, the room TextRow gives the page and the first number, so that the
  // cells below start under the figures.
  std::string line = Padded(label, 13) + " " + std::string(20, ' ');
  EachFigure(pairs, [&](const PageFigure& figure) {
    // A figure of width 0 has no text column; TextRow skips the same ones, or the lines would
    // drift apart.
    if (figure.width > 0) line += " " + Padded(cell(figure), figure.width);
  });
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

std::string TextRow(const WidePageStats& s, const std::string& page, const WideRowColumns& c) {
  std::string row = Padded(page, 13) + " " + Padded(WideToString(s.first_number), 20);
  EachFigure(c.pairs, [&](const PageFigure& figure) {
    if (figure.width > 0) row += " " + Padded(CellOf(s, figure), figure.width);
  });
  row += "\n";
  if (c.expected == nullptr) return row;
  const Expectation& expected = *c.expected;
  row += TextLine("expected", c.pairs, [&](const PageFigure& figure) {
    const std::optional<Real> value = expected.Of(figure);
    return value ? ExpectedText(*value) : std::string();
  });
  // A figure without a prediction yields an empty cell, which is padded to full width and so holds
  // its column.
  row += TextLine("ratio", c.pairs,
                  [&](const PageFigure& figure) { return expected.Of(figure) ? RatioOf(s, figure, expected) : std::string(); });
  return row;
}

std::string CsvRow(const WidePageStats& s, const std::string& page, const WideRowColumns& c) {
  std::string row = page + "," + WideToString(s.first_number) + "," + WideToString(s.last_number);
  EachFigure(c.pairs, [&](const PageFigure& figure) { row += "," + CellOf(s, figure); });
  if (c.expected != nullptr) {
    // Each figure listed here must have a prediction in the expectation, since Of is read
    // unchecked. A missing ratio leaves an empty field, so the number of columns stays the same.
    for (const PageFigure* figure : PredictedFigures(c.pairs)) {
      row += "," + ExpectedText(*c.expected->Of(*figure)) + "," + RatioOf(s, *figure, *c.expected);
    }
  }
  return row + "\n";
}

std::string JsonRow(const WidePageStats& s, const std::string& page, bool first, const WideRowColumns& c) {
  JsonObject row(kCliJson);
  row.Text("page", page).Text("first_number", WideToString(s.first_number)).Text("last_number", WideToString(s.last_number));
  // Every figure is a string, small counts too, so that a key has one type whatever its size.
  EachFigure(c.pairs, [&](const PageFigure& figure) { row.Text(figure.key, CellOf(s, figure)); });
  if (c.expected != nullptr) {
    JsonObject values;
    JsonObject ratios;
    for (const PageFigure* figure : PredictedFigures(c.pairs)) {
      values.Raw(figure->key, ExpectedText(*c.expected->Of(*figure)));
      const std::string ratio = RatioOf(s, *figure, *c.expected);
      // Raw puts the text in unquoted, and nothing at all after the key would be invalid JSON,
      // hence null.
      ratios.Raw(figure->key, ratio.empty() ? "null" : ratio);
    }
    row.Raw("expected", values.Done()).Raw("ratio", ratios.Done());
  }
  return std::string(first ? "" : ",") + "\n  " + row.Done();
}

}  // namespace

std::string WideStatsRow(const WidePageStats& s, Format format, bool first, bool total) {
  return WideStatsRow(s, format, first, WideRowColumns{total, true, nullptr});
}

std::string WideStatsRow(const WidePageStats& s, Format format, bool first, const WideRowColumns& columns) {
  // In a total row the word takes the place of counts.page, which is then not read.
  const std::string page = columns.total ? "total" : std::to_string(s.counts.page);
  switch (format) {
    case Format::kCsv: return CsvRow(s, page, columns);
    case Format::kText: return TextRow(s, page, columns);
    case Format::kJson: return JsonRow(s, page, first, columns);
  }
  return "";
}

std::string WideSummaryLine(const WideIndexSummary& summary) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  return n(summary.pages) + " pages past 2^64 - 1 (" + n(summary.lowest) + " to " + n(summary.highest) +
         "): " + n(summary.sum.counts.primes) + " primes, " + n(summary.sum.counts.twins) + " twins, " +
         n(summary.sum.counts.quadruplets) + " quadruplets, largest gap " + n(summary.sum.counts.max_gap) + " after " +
         WideToString(summary.sum.max_gap_start) + "\n";
}

// `format` is to be CSV or JSON: whatever is not CSV takes the JSON path below.
std::string WideSummaryTable(const IndexSummary& summary, const WideIndexSummary& wide, Format format) {
  const std::string narrow = SummaryTable(summary, format);
  if (wide.pages == 0) return narrow;
  if (format == Format::kCsv) {
    std::string row = std::to_string(wide.pages) + "," + std::to_string(wide.lowest) + "," + std::to_string(wide.highest);
    for (const PageFigure& figure : kPageFigures) row += "," + CellOf(wide.sum, figure);
    // The row is appended directly, so it relies on SummaryTable's text ending in a line end, be
    // it the header's or a row's.
    return narrow + row + "\n";
  }
  JsonObject o(kCliJson);
  o.Uint("pages", wide.pages).Uint("lowest", wide.lowest).Uint("highest", wide.highest);
  for (const PageFigure& figure : kPageFigures) o.Text(figure.key, CellOf(wide.sum, figure));
  // The summary's object is "{...}\n": the wide pages go in before its closing brace.
  const std::size_t close = narrow.rfind('}');
  // The last brace is the outer one, even after nested objects: {"pages": 2} becomes {"pages": 2,
  // "past_2_64": {...}}, and the second substr brings back the brace and the line end.
  return narrow.substr(0, close) + ", \"past_2_64\": " + o.Done() + narrow.substr(close);
}

}  // namespace zemtar
