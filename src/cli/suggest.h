// Near misses on the command line: the word a mistyped command or pattern was most
// likely meant to be, by the edit distance of the two words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemtar {

// The fewest insertions, deletions, substitutions of single characters and swaps of
// two neighbouring characters that turn a into b, letter case ignored ("biuld" is one
// swap from "build").
std::size_t EditDistance(std::string_view a, std::string_view b);

// The choice nearest to `word`, when it is near enough to be a slip of the keys: at
// most one edit for choices of up to four letters, two for longer ones, and fewer
// edits than `word` has letters. The first of equally near choices wins.
std::optional<std::string> Nearest(std::string_view word, const std::vector<std::string>& choices);

// "; did you mean 'build'?" for a near miss, else "".
std::string DidYouMean(std::string_view word, const std::vector<std::string>& choices);

}  // namespace zemtar
