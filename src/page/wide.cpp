// Decimal text of the wide numbers both ways, for the callers that read or print a
// number past 2^64 - 1 (the standard library has no 128-bit integer text).
#include "page/wide.h"

#include <algorithm>

namespace zemtar {

std::string WideToString(Wide x) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(x % 10)));
    x /= 10;
  } while (x != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::optional<Wide> ParseWide(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr Wide kMax = ~Wide{0};
  Wide value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;  // value * 10 + digit would pass 2^128 - 1
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace zemtar
