// /api/series: its parameters read into the options of a series, and the series as JSON.
#pragma once

#include <string>

#include "live/live_atlas.h"
#include "serve/refused.h"
#include "serve/web.h"

namespace zemtar {

// figure (required, a key of SeriesFigures()), from and to (pages), points (1 to
// kMostSeriesPoints); or why it is refused, the first fault the request has.
Checked<SeriesOptions> ParseSeriesRequest(const WebRequest& request);

// The series with its buckets: every integer a string, means and predictions as JSON
// numbers (null where there are none).
std::string SeriesJson(const Series& series);

}  // namespace zemtar
