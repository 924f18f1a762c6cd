#include "report/wide_tables.h"

#include <cstdio>

#include "report/json.h"

namespace zemtar {
namespace {

// A figure's text: a count as it is, a number on the page past 2^64 in full.
std::string CellOf(const WidePageStats& s, const PageFigure& figure) {
  if (figure.value == &PageStats::max_gap_start) return WideToString(s.max_gap_start);
  if (figure.value == &PageStats::first_prime) return WideToString(s.first_prime);
  if (figure.value == &PageStats::last_prime) return WideToString(s.last_prime);
  return std::to_string(s.counts.*figure.value);
}

template <typename Fn>
void EachFigure(Fn fn) {
  for (const PageFigure& figure : kPageFigures) fn(figure);
  for (const PageFigure& figure : kPairFigures) fn(figure);
}

std::string Padded(const std::string& text, int width) {
  return text.size() >= static_cast<std::size_t>(width) ? text
                                                        : std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

}  // namespace

std::string WideStatsRow(const WidePageStats& s, Format format, bool first, bool total) {
  const std::string page = total ? "total" : std::to_string(s.counts.page);
  switch (format) {
    case Format::kCsv: {
      std::string row = page + "," + WideToString(s.first_number) + "," + WideToString(s.last_number);
      EachFigure([&](const PageFigure& figure) { row += "," + CellOf(s, figure); });
      return row + "\n";
    }
    case Format::kText: {
      std::string row = Padded(page, 13) + " " + Padded(WideToString(s.first_number), 20);
      EachFigure([&](const PageFigure& figure) {
        if (figure.width > 0) row += " " + Padded(CellOf(s, figure), figure.width);
      });
      return row + "\n";
    }
    case Format::kJson: {
      JsonObject row(kCliJson);
      row.Text("page", page).Text("first_number", WideToString(s.first_number)).Text("last_number", WideToString(s.last_number));
      EachFigure([&](const PageFigure& figure) { row.Text(figure.key, CellOf(s, figure)); });
      return std::string(first ? "" : ",") + "\n  " + row.Done();
    }
  }
  return "";
}

}  // namespace zemtar
