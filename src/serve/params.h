// Numbers in the server's paths and parameters, read and checked against the atlas:
// each reader gives the number, or why the request is refused (serve/refused.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "page/model.h"
#include "page/result.h"
#include "page/wide.h"
#include "serve/refused.h"
#include "serve/web.h"

namespace zemtar {

// Plain digits of at most `last`, as the server reads every page: the number, or why
// not, kJunk for anything but digits and kTooLarge past `last`, with the number as
// written (as it is when it passes 2^64, else its value).
struct DigitsFault {
  DigitsResult kind = DigitsResult::kJunk;
  std::string number;
};
Result<std::uint64_t, DigitsFault> DigitsAtMost(std::string_view text, std::uint64_t last);

// A page in a path: digits only, at most the last page shown, kWideLastPage.
// The words of a failure are in the language of the request's errors (ErrorWords).
Checked<std::uint64_t> PagePart(const WebRequest& request, std::string_view text);

// A group of page `page` in a path: digits only, below 150,000 (on the last page
// below 132,067: no later group holds a number below psi13).
Checked<std::uint64_t> GroupPart(const WebRequest& request, std::string_view text, std::uint64_t page);

// A number parameter as the atlas takes numbers (1e12, 10^12+39, 1.000.000.039, and with
// lang=en 1,000,000,039): every number below 2^64 is in the atlas, one beyond is outside
// it. The other grouping's separator is kOtherGrouping.
Checked<std::uint64_t> NumberParam(const WebRequest& request, const std::string& key);
// The same for a number up to psi13 - 1, where the pages shown end (page/wide.h): one
// at or past psi13 is outside the atlas.
Checked<Wide> WideNumberParam(const WebRequest& request, const std::string& key);
// The same for where a search or a gap's check starts: at or past psi13 the 13 bases
// prove nothing, and no request of the API asks there (a bad request, in the same words).
Checked<Wide> SearchNumberParam(const WebRequest& request, const std::string& key);

}  // namespace zemtar
