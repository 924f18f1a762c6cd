// The rows of `zemtar stats` for pages past 2^64 - 1: the same columns as StatsRow's
// (report/tables.h), their numbers past 2^64 written in full.
#pragma once

#include <string>

#include "atlas/wide_pages.h"
#include "report/tables.h"

namespace zemtar {

// One page's row, or with `total` the total row; `first` for a JSON list's first item.
std::string WideStatsRow(const WidePageStats& s, Format format, bool first, bool total = false);

}  // namespace zemtar
