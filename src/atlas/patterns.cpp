#include "atlas/patterns.h"

#include <algorithm>
#include <cctype>

namespace zemtar {
namespace {

const char* const kPatternNames[kPatternCount] = {"twin", "triplet", "quadruplet", "quintuplet", "sextuplet", "cousin", "sexy"};

// Each PATTERN word, then the other spellings users type for it.
const std::vector<std::vector<std::string>>& Spellings() {
  static const std::vector<std::vector<std::string>> spellings = {
      {"twin", "twins", "twin-primes"},
      {"triplet", "triplets", "triple", "triples"},
      {"quadruplet", "quadruplets", "quad", "quads", "quadruple", "quadruples"},
      {"quintuplet", "quintuplets", "quint", "quints", "quintuple", "quintuples"},
      {"sextuplet", "sextuplets", "sext", "sexts", "sextuple", "sextuples"},
      {"cousin", "cousins", "cousin-primes"},
      {"sexy", "sexy-primes", "sexies"},
      {"gap", "gaps"},
      {"records", "record"},
  };
  return spellings;
}

}  // namespace

const char* PatternName(Pattern pattern) { return kPatternNames[static_cast<int>(pattern)]; }

std::optional<Pattern> PatternNamed(const std::string& name) {
  const auto word = PatternWord(name);
  for (int p = 0; word && p < kPatternCount; ++p) {
    if (*word == kPatternNames[p]) return static_cast<Pattern>(p);
  }
  return std::nullopt;
}

std::optional<std::string> PatternWord(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& spellings : Spellings()) {
    if (std::find(spellings.begin(), spellings.end(), lower) != spellings.end()) return spellings.front();
  }
  return std::nullopt;
}

std::vector<std::string> PatternSpellings() {
  std::vector<std::string> all;
  for (const auto& spellings : Spellings()) all.push_back(spellings.front());
  for (const auto& spellings : Spellings()) all.insert(all.end(), spellings.begin() + 1, spellings.end());
  return all;
}

std::vector<std::string> PatternWords() {
  std::vector<std::string> words;
  for (const auto& spellings : Spellings()) words.push_back(spellings.front());
  return words;
}

std::string PatternWordKey(FindKind kind, Pattern pattern) {
  switch (kind) {
    case FindKind::kGap: return "pattern.gap";
    case FindKind::kRecords: return "pattern.records";
    case FindKind::kPattern: break;
  }
  return std::string("pattern.") + kPatternNames[static_cast<int>(pattern)];
}

}  // namespace zemtar
