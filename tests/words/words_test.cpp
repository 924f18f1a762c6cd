// The table of words: every language words every row, with the same placeholders; the
// separators and ordinals each language writes; the German words of a search.
#include "words/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "page/figures.h"
#include "page/problems.h"

namespace zemtar {
namespace {

// The placeholders of a text ({}, {0} ... {9}), sorted: the same in every language,
// whatever order a language puts its arguments in.
std::vector<std::string> PlaceholdersOf(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    const std::size_t end = text.find('}', i);
    if (end != std::string_view::npos && end - i <= 2) found.emplace_back(text.substr(i, end - i + 1));
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Words, EveryLanguageWordsEveryRow) {
  for (const WordRow& row : kWordRows) {
    for (std::size_t l = 0; l < kLanguageCount; ++l) {
      EXPECT_FALSE(row.text[l].empty()) << row.key << " has no words in " << LanguageCode(static_cast<Language>(l));
    }
  }
}

TEST(Words, EveryLanguageHasThePlaceholdersOfTheFirst) {
  for (const WordRow& row : kWordRows) {
    for (std::size_t l = 1; l < kLanguageCount; ++l) {
      EXPECT_EQ(PlaceholdersOf(row.text[l]), PlaceholdersOf(row.text[0]))
          << row.key << " in " << LanguageCode(static_cast<Language>(l)) << ": " << row.text[l];
    }
  }
}

// Each problem kind is worded for the explorer and for the web page, each figure named.
TEST(Words, EveryProblemAndFigureHasWords) {
  for (const ProblemInfo& info : kProblems) {
    EXPECT_TRUE(HasWord("problem." + std::string(info.code))) << info.code;
    EXPECT_TRUE(HasWord("web.problem." + std::string(info.code))) << info.code;
  }
  for (const auto& figures : {std::span<const PageFigure>(kPageFigures), std::span<const PageFigure>(kPairFigures)}) {
    for (const PageFigure& f : figures) EXPECT_TRUE(HasWord("figure." + std::string(f.key))) << f.key;
  }
}

// Each language has a code of its own, and a separator that is one character.
TEST(Words, LanguagesHaveCodesAndSeparators) {
  for (std::size_t l = 0; l < kLanguageCount; ++l) {
    const auto language = static_cast<Language>(l);
    EXPECT_EQ(LanguageOfCode(LanguageCode(language)), language);
    EXPECT_EQ(WordOf(language, "language.separator").size(), 1U);
    EXPECT_EQ(WordOf(language, "language.decimal").size(), 1U);
  }
  EXPECT_EQ(NumberIn(Language::kEnglish, 1'000'000'000'039ULL), "1,000,000,000,039");
  EXPECT_EQ(NumberIn(Language::kGerman, 1'000'000'000'039ULL), "1.000.000.000.039");
  EXPECT_EQ(OrdinalIn(Language::kEnglish, 112), "112th");
  EXPECT_EQ(OrdinalIn(Language::kEnglish, 1'022), "1,022nd");
  EXPECT_EQ(OrdinalIn(Language::kGerman, 1'022), "1.022.");
}

// The German words of a search are those the explorer's panel and the web page have
// always shown for twins, quadruplets and gaps.
TEST(Words, GermanPatternWords) {
  EXPECT_EQ(WordOf(Language::kGerman, "pattern.twin"), "Primzahlzwilling");
  EXPECT_EQ(WordOf(Language::kGerman, "pattern.quadruplet"), "Vierling");
  EXPECT_EQ(WordOf(Language::kGerman, "pattern.gap"), "Lücke");
  EXPECT_EQ(WordOf(Language::kGerman, "pattern.quintuplet"), "Fünfling");
}

TEST(Words, FillsInOrderAndByPosition) {
  EXPECT_EQ(FillWords("{} bis {}", {"1", "2"}), "1 bis 2");
  EXPECT_EQ(FillWords("{1} vor {0}", {"a", "b"}), "b vor a");
  EXPECT_EQ(FillWords("{0} und {5}", {"a"}), "a und {5}");
}

}  // namespace
}  // namespace zemtar
