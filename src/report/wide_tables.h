// The rows of `zemtar stats` and `index show` for pages past 2^64 - 1: the same columns
// as StatsRow's (report/tables.h), their numbers past 2^64 written in full.
#pragma once

#include <string>

#include "atlas/index.h"
#include "atlas/wide_pages.h"
#include "report/tables.h"
#include "theory/expected.h"

namespace zemtar {

// One page's row, or with `total` the total row; `first` for a JSON list's first item.
std::string WideStatsRow(const WidePageStats& s, Format format, bool first, bool total = false);

// What a wide row shows beside the page figures: the pair figures (stats; the index
// holds none), the predictions and the ratios to them (--expected), as StatsRow does.
struct WideRowColumns {
  bool total = false;
  bool pairs = true;
  const Expectation* expected = nullptr;
};
std::string WideStatsRow(const WidePageStats& s, Format format, bool first, const WideRowColumns& columns);

// The wide pages of an index and their figures together, on one line as SummaryLine's.
std::string WideSummaryLine(const WideIndexSummary& summary);
// SummaryTable's CSV and JSON with the wide pages beside the others: in CSV a second row
// (after the row of the pages below 2^64, when there are any), in JSON the object
// "past_2_64" inside the summary's, numbers as strings; as SummaryTable without them.
std::string WideSummaryTable(const IndexSummary& summary, const WideIndexSummary& wide, Format format);

}  // namespace zemtar
