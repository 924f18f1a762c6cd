// Numbers in the server's paths and parameters, read and checked against the atlas:
// each reader gives the number, or nothing and the error to answer in *failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "page/model.h"
#include "serve/web.h"

namespace zemtar {

// A page in a path: digits only, at most the last page. The words of a failure are in
// the language of the request's errors (ErrorWords).
std::optional<std::uint64_t> PagePart(const WebRequest& request, std::string_view text, std::optional<WebReply>* failure);

// A group of page `page` in a path: digits only, below 150,000 (on the last page
// below 51,721: no later group holds a number below 2^64).
std::optional<std::uint64_t> GroupPart(const WebRequest& request, std::string_view text, std::uint64_t page,
                                       std::optional<WebReply>* failure);

// A number parameter as the atlas takes numbers (1e12, 10^12+39, 1.000.000.039, and with
// lang=en 1,000,000,039): every number below 2^64 is in the atlas, one beyond gets 404.
// The other grouping's separator gets 400 with "reason": "other_grouping".
std::optional<std::uint64_t> NumberParam(const WebRequest& request, const std::string& key, std::optional<WebReply>* failure);

}  // namespace zemtar
