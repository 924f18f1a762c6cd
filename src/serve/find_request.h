// /api/find: its parameters read into the options of a search, and its hits as JSON.
#pragma once

#include <vector>

#include "live/search_job.h"
#include "serve/refused.h"
#include "serve/serve.h"
#include "serve/web.h"

namespace zemtar {

// The search a find request asks for, checked: pattern (or gap with its k), from,
// count (1 to 1000, default 1) and backward, with the server's threads and index;
// or why it is refused, the first fault the request has.
Checked<FindOptions> ParseFindRequest(const WebRequest& request, const ServeOptions& server);

// The answer to a search that has run: its pattern, its hits, and whether there are
// as many as it asked for.
std::string HitsJson(const FindOptions& search, const std::vector<Hit>& hits);

}  // namespace zemtar
