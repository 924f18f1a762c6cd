// How the commands print: the figures of pages as a table, CSV or JSON, and the
// check that standard output took everything.
#pragma once

#include "atlas/commands.h"
#include "page/stats.h"

namespace zemtar {

void PrintStatsHeader(Format format);
// `first`: the first row (JSON separates rows by commas).
void PrintStats(const PageStats& s, Format format, bool first);
// The total row after the pages' rows: "total" in the place of the page number.
void PrintStatsTotal(const PageStats& total, Format format);
void PrintStatsEnd(Format format, bool any);

// Standard output must have taken everything; a full disk or a closed pipe turns
// `status` into a failure, with a message.
int FinishOutput(int status);

}  // namespace zemtar
