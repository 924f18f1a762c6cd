// The names of what find looks for: the seven constellations (five k-tuplets, cousin
// and sexy pairs) by their PATTERN words, every spelling a user types for them, and
// the key of the words the explorer and the web page show for each (the table of words,
// words/, holds the words). Pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "page/masks.h"

namespace zemtar {

// What a search looks for: a constellation, gaps of at least K, or record gaps.
enum class FindKind { kPattern, kGap, kRecords };

// The PATTERN word of a constellation: "twin", "triplet", "quadruplet", "quintuplet",
// "sextuplet", "cousin" or "sexy".
const char* PatternName(Pattern pattern);

// A constellation in any spelling PatternWord takes.
std::optional<Pattern> PatternNamed(const std::string& name);

// The PATTERN word of find for any spelling it takes: the seven constellations, "gap"
// and "records", also plural or short (twins, quads, triplets, record) and in any
// letter case. Nothing for a word it does not know.
std::optional<std::string> PatternWord(const std::string& text);
// Every spelling PatternWord takes, the nine words themselves first.
std::vector<std::string> PatternSpellings();
// The nine PATTERN words alone, as find lists them.
std::vector<std::string> PatternWords();

// The key of the words that name what a search looks for, as the explorer and the web
// page name it: "pattern.gap" for a gap, "pattern.records" for a record gap, and for a
// constellation (`pattern`, which only kPattern heeds) "pattern." and its PATTERN word.
std::string PatternWordKey(FindKind kind, Pattern pattern);

}  // namespace zemtar
