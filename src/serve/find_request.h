// /api/find: its parameters read into the options of a search, and its hits as JSON.
#pragma once

#include <vector>

#include "live/search_job.h"
#include "serve/refused.h"
#include "serve/serve.h"
#include "serve/web.h"

namespace zemtar {

// The search a find request asks for, checked: pattern (or gap with its k), from (up
// to psi13 - 1), count (1 to 1000, default 1) and backward, with the server's threads
// and index; or why it is refused, the first fault the request has. When the search
// lies wholly below 2^64 its options' from is from.
Checked<WideFind> ParseFindRequest(const WebRequest& request, const ServeOptions& server);

// Whether every number the search covers lies below 2^64 (backwards from below it).
bool WhollyBelow2To64(const WideFind& find);

// The answer to a search that has run: its pattern, its hits, and whether there are
// as many as it asked for.
std::string HitsJson(const FindOptions& search, const std::vector<Hit>& hits);
// The same for a search that reaches past 2^64 - 1, in the same shape.
std::string WideHitsJson(const FindOptions& search, const std::vector<WideHit>& hits);

}  // namespace zemtar
