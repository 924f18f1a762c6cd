// Numbers as the screens print them: digits grouped in threes by a separator (each
// language's separator is the front ends', in the table of words).
#pragma once

#include <cstdint>
#include <string>

namespace zemtar {

// Digits in groups of three: 1.000.000.000.039 (German, as on the screen).
inline std::string Grouped(std::uint64_t n, char separator = '.') {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), 1, separator);
  return digits;
}

}  // namespace zemtar
