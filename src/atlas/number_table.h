// The tables compiled into the program (data/*.txt): lines of two whole numbers "A B",
// with blank lines and lines starting with '#' passed over.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace zemtar {

// The table's pairs in their order. The table is part of the program, so a line that is
// not two numbers is a fault of the build, not of the user: std::logic_error naming
// `what`.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ReadNumberPairs(std::string_view text, std::string_view what);

}  // namespace zemtar
