// The rows of `zemtar find` for hits that may lie past 2^64 - 1 (atlas/wide_find.h): the
// same columns as HitRow's (report/tables.h), the numbers past 2^64 written in full; a
// hit below 2^64 is HitRow's own row. And what records counted from past 2^64 are.
#pragma once

#include <string>

#include "atlas/wide_find.h"
#include "report/tables.h"

namespace zemtar {

// One hit's row; `first` for a JSON list's first item.
std::string WideHitRow(const WideHit& hit, FindKind kind, Format format, bool first);

// What forward or backward records counted from `from` are, as RecordsNote says it
// (the same words below 2^64, where start.narrow holds RecordsFrom's answer).
std::string WideRecordsNote(const WideRecordStart& start, Wide from);

}  // namespace zemtar
