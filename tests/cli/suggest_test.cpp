// Suggestions for mistyped words: the edit distance, the nearest command and its
// "did you mean", and the spellings of the pattern names.
#include "cli/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atlas/patterns.h"

namespace zemtar {
namespace {

TEST(AtlasWords, SuggestionsAndPatternSpellings) {
  struct Distance {
    const char* a;
    const char* b;
    std::size_t d;
  };
  const Distance distances[] = {
      {"build", "build", 0},  {"BUILD", "build", 0}, {"biuld", "build", 1}, {"bild", "build", 1},
      {"buildd", "build", 1}, {"", "abc", 3},        {"abc", "", 3},        {"kitten", "sitting", 3},
      {"ab", "ba", 1},        {"ca", "abc", 3},      {"stast", "stats", 1}, {"exprot", "export", 1},
  };
  for (const auto& d : distances) {
    EXPECT_EQ(EditDistance(d.a, d.b), d.d) << d.a << " " << d.b;
    EXPECT_EQ(EditDistance(d.b, d.a), d.d) << d.b << " " << d.a;
  }
  const std::vector<std::string> commands = {"build", "verify", "stats", "export", "find", "index", "where", "explore"};
  struct Near {
    const char* word;
    const char* near;  // nullptr: none
  };
  const Near nears[] = {
      {"biuld", "build"},   {"BUILD", "build"},  {"stast", "stats"},      {"stat", "stats"}, {"verfiy", "verify"},
      {"exprot", "export"}, {"expor", "export"}, {"expolre", "explore"},  {"fnd", "find"},   {"fidn", "find"},
      {"wehre", "where"},   {"idnex", "index"},  {"frobnicate", nullptr}, {"fi", nullptr},   {"b", nullptr},
      {"xyz", nullptr},     {"exp", nullptr},    {"", nullptr},
  };
  for (const auto& n : nears) {
    const auto got = Nearest(n.word, commands);
    if (n.near == nullptr) {
      EXPECT_FALSE(got) << n.word << " -> " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(none)"), n.near) << n.word;
    }
  }
  EXPECT_EQ(DidYouMean("biuld", commands), "; did you mean 'build'?");
  EXPECT_EQ(DidYouMean("frobnicate", commands), "");

  struct Spelling {
    const char* text;
    const char* word;  // nullptr: refused
  };
  const Spelling spellings[] = {
      {"twin", "twin"},
      {"twins", "twin"},
      {"TWINS", "twin"},
      {"Twin", "twin"},
      {"triplet", "triplet"},
      {"triplets", "triplet"},
      {"quad", "quadruplet"},
      {"quads", "quadruplet"},
      {"quadruplets", "quadruplet"},
      {"quint", "quintuplet"},
      {"quintuplets", "quintuplet"},
      {"sext", "sextuplet"},
      {"sextuplets", "sextuplet"},
      {"gap", "gap"},
      {"gaps", "gap"},
      {"record", "records"},
      {"records", "records"},
      {"twinz", nullptr},
      {"quadr", nullptr},
      {"", nullptr},
      {"pair", nullptr},
      {"twin ", nullptr},
  };
  for (const auto& s : spellings) {
    const auto word = PatternWord(s.text);
    if (s.word == nullptr) {
      EXPECT_FALSE(word) << s.text;
    } else {
      EXPECT_EQ(word.value_or("(none)"), s.word) << s.text;
    }
  }
  EXPECT_EQ(PatternNamed("quads"), Pattern::kQuadruplet);
  EXPECT_EQ(PatternNamed("Twins"), Pattern::kTwin);
  EXPECT_FALSE(PatternNamed("gap"));
}

}  // namespace
}  // namespace zemtar
