// The atlas explorer's panel beside the page: texts broken into its rows, between items
// before words, and every text the panel shows, in both languages and with the
// longest numbers below 2^64, within the rows it is given, counted in columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/live_atlas.h"
#include "explorer/atlas_view.h"
#include "explorer/words.h"
#include "page/figures.h"
#include "page/problems.h"
#include "platform/text.h"

namespace zemtar {
namespace {

std::vector<std::string> Rows(const std::string& text, std::size_t columns) {
  std::vector<std::string> rows;
  for (const auto& [begin, end] : PanelRows(text, columns)) rows.push_back(text.substr(begin, end - begin));
  return rows;
}

TEST(PanelRows, BreakBetweenItemsThenBetweenWordsAndCutWhatIsLongerThanARow) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"", 10, {}},
      {"   ", 10, {}},
      {"fits  exactly", 13, {"fits  exactly"}},
      {"trailing blanks   ", 15, {"trailing blanks"}},
      // Two blanks part items: the row ends there even when a word more would fit.
      {"aa bb  cc dd ee", 11, {"aa bb", "cc dd ee"}},
      {"G Zahl  + - 0 Zoom  P Farben", 20, {"G Zahl  + - 0 Zoom", "P Farben"}},
      // Without two blanks, between words.
      {"one two three four", 9, {"one two", "three", "four"}},
      // A row may end just before a blank.
      {"abcd efgh", 4, {"abcd", "efgh"}},
      // A word longer than a row is cut where the row ends.
      {"/a/very/long/path", 5, {"/a/ve", "ry/lo", "ng/pa", "th"}},
      {"x  0123456789", 4, {"x", "0123", "4567", "89"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(c.text, c.columns), c.rows) << "'" << c.text << "' in " << c.columns;
}

// The rows a text takes in the panel, the blanks at each break the only thing left
// out: every other character is in some row, in order.
std::size_t RowsOf(const std::string& utf8) {
  const std::string text = Utf8ToCp437(utf8);
  const auto rows = PanelRows(text);
  std::string kept;
  std::string rest;
  for (const auto& [begin, end] : rows) {
    EXPECT_LE(end - begin, static_cast<std::size_t>(kPanelColumns)) << utf8;
    kept += text.substr(begin, end - begin);
  }
  for (const char c : text) {
    if (c != ' ') rest += c;
  }
  std::erase(kept, ' ');
  EXPECT_EQ(kept, rest) << utf8;
  return rows.size();
}

TEST(Panel, EveryTextFitsItsRowsInBothLanguages) {
  constexpr std::uint64_t kTop = ~0ULL;
  const std::string typed(30, '9');  // the most a number typed may have
  for (const Language l : {Language::kEnglish, Language::kGerman}) {
    const std::string top = Number(l, kTop);
    const auto say = [l](Word w, std::initializer_list<std::string_view> args = {}) { return Say(l, w, args); };
    // The head at its longest: the last page zoomed and being built.
    EXPECT_LE(RowsOf(say(Word::kPage, {Number(l, kLastPage)}) + say(Word::kZoom, {"16"}) + say(Word::kBuilding, {"100"})),
              static_cast<std::size_t>(kHeadBlock.rows))
        << static_cast<int>(l);
    EXPECT_LE(RowsOf(say(Word::kNumbers, {Number(l, kLastPage * kNumbersPerAtlasPage), top})),
              static_cast<std::size_t>(kNumbersBlock.rows));
    // A candidate and what is known of it, one row each: about 4.3 * 10^17 primes lie below 2^64.
    for (const std::string& text : {top, say(Word::kPastEnd), say(Word::kIndex, {Ordinal(l, 425'656'284'035'217'743ULL)}),
                                    say(Word::kFirstThree), say(Word::kIndexNotCounted), say(Word::kIndexCounting)}) {
      EXPECT_EQ(RowsOf(text), 1U) << text;
    }
    // The page's figures, and with a page file that was not used, the four of them that
    // leave the note a row. A page holds at most 315,948 primes and 29,705 twins (page 0
    // holds the most), so fewer than 10^5 of each constellation (each has a twin pair,
    // which lies in at most two of them), and no gap below 2^64 reaches 1,552.
    const auto figures = [&](std::initializer_list<std::uint64_t PageStats::*> members, bool with_start) {
      std::string text;
      for (const auto member : members) {
        const PageFigure& f = FigureOf(member);
        text += (text.empty() ? "" : "  ") + std::string(WordOf(l, "figure." + std::string(f.key))) + " " +
                Number(l, member == &PageStats::primes    ? 999'999
                          : member == &PageStats::max_gap ? 9'999
                                                          : 99'999);
      }
      return with_start ? text + say(Word::kGapAfter) + top : text;
    };
    EXPECT_LE(RowsOf(figures({&PageStats::primes, &PageStats::twins, &PageStats::triplets, &PageStats::quadruplets,
                              &PageStats::quintuplets, &PageStats::sextuplets, &PageStats::max_gap},
                             true)),
              static_cast<std::size_t>(kFiguresBlock.rows));
    // The note on the page beside them: a page file not used, named as it lies in the
    // atlas's folder, with the largest numbers it may name (a longer path loses its start
    // to "..."), and the places past 2^64 - 1, which leave a page file's note a row.
    const std::string file = "prime4099276460824.pcx";
    const std::vector<Problem> files = {
        MakeProblem(ProblemKind::kPageFileUnreadable, {file, "Permission denied"}),
        MakeProblem(ProblemKind::kPageFileNotRegular, {file}),
        MakeProblem(ProblemKind::kPageFileTooLarge, {file}),
        MakeProblem(ProblemKind::kPageFileIncomplete, {file}),
        MakeProblem(ProblemKind::kPageFileOtherPage, {file, kLastPage, kLastPage}),
        MakeProblem(ProblemKind::kPageFileDamaged, {file}),
        MakeProblem(ProblemKind::kPageFileNotPageZero, {file}),
        MakeProblem(ProblemKind::kPageFileOtherPrimes, {file, 1'200'640ULL, kLastPage, 315'948ULL}),
        MakeProblem(ProblemKind::kPageFileDiffers, {file, kLastPage, 468ULL, 639ULL}),
    };
    for (const Problem& p : files) {
      EXPECT_LE(RowsOf(SayProblem(l, p)), static_cast<std::size_t>(kNoteBlock.rows)) << SayProblem(l, p);
    }
    EXPECT_LT(RowsOf(say(Word::kPastEndNote)), static_cast<std::size_t>(kNoteBlock.rows));
    // The message row's texts at their longest.
    std::vector<std::string> messages = {
        say(Word::kGoto) + typed + "_",
        say(Word::kGapPromptLast, {Number(l, kNumbersPerAtlasPage)}) + typed + "_",
        say(Word::kGapHit,
            {WordOf(l, PatternWordKey(FindKind::kGap, Pattern::kTwin)), Number(l, kNumbersPerAtlasPage), top, top}),
        say(Word::kNotANumber, {typed}),
        say(Word::kOtherGrouping, {typed}),
        say(Word::kGapRange, {Number(l, kNumbersPerAtlasPage)}),
        say(Word::kBeyondLastPage, {top}),
        say(Word::kGoneTo, {top}),
        say(Word::kSaved, {say(Word::kPictureName) + std::to_string(kLastPage) + "-16x-600-440.png"}),
        say(Word::kSearchStopped),
    };
    for (int p = 0; p < kPatternCount; ++p) {
      const std::string word(WordOf(l, PatternWordKey(FindKind::kPattern, static_cast<Pattern>(p))));
      messages.push_back(say(Word::kSearching, {word, Number(l, kLastPage)}));
      messages.push_back(say(Word::kNoneLater, {word}) + say(Word::kNoneEarlier, {word}));
      std::string hit = std::string(word) + " " + top;
      for (int m = 0; m < 5; ++m) hit += " +16";
      messages.push_back(hit);
    }
    for (const std::string& m : messages) EXPECT_LE(RowsOf(m), static_cast<std::size_t>(kMessageBlock.rows)) << m;
    // Each colour key's two texts, each from a row of its own.
    std::string codes = say(Word::kColours, {say(Word::kColoursCodes)}) + " ";
    for (int code = 1; code < 16; ++code) codes += " " + std::to_string(code);
    const std::vector<std::pair<std::string, std::string>> keys = {
        {say(Word::kColours, {say(Word::kColoursTwins)}) + say(Word::kKeyTwins1),
         say(Word::kRed) + say(Word::kKeyTwins2) + say(Word::kPurple) + say(Word::kKeyTwins3) + say(Word::kYellow) +
             say(Word::kKeyTwins4) + say(Word::kWhite) + say(Word::kKeyTwins5)},
        {codes, say(Word::kKeyCodes)},
        {say(Word::kColours, {say(Word::kColoursEveryPrime)}) + say(Word::kKeyEveryPrime1) + say(Word::kGrey) +
             say(Word::kKeyEveryPrime2),
         say(Word::kGreen) + say(Word::kKeyEveryPrime3)},
    };
    for (const auto& [first, second] : keys) {
      EXPECT_LE(RowsOf(first) + RowsOf(second), static_cast<std::size_t>(kColourKeyBlock.rows)) << first;
    }
    EXPECT_LE(RowsOf(say(Word::kCellKey)), static_cast<std::size_t>(kCellKeyBlock.rows));
    EXPECT_LE(RowsOf(say(Word::kKeys1) + "  " + say(Word::kKeys2)), static_cast<std::size_t>(kKeysBlock.rows));
    // The legend: the quit word ten columns before the prime word, in the last five.
    EXPECT_LE(Utf8ToCp437(say(Word::kQuit)).size(), 10U);
    EXPECT_LE(Utf8ToCp437(say(Word::kPrime)).size(), 5U);
  }
}

// The blocks follow one another down the panel without sharing a row, inside the screen.
TEST(Panel, BlocksDoNotOverlapAndFitTheScreen) {
  std::vector<int> owner(kPanelLines, 0);
  const PanelBlock blocks[] = {kHeadBlock, kNumbersBlock,   {kCandidateLine, 16}, kFiguresBlock, kMessageBlock,
                               kNoteBlock, kColourKeyBlock, kCellKeyBlock,        kKeysBlock,    {kLegendLine, 1}};
  for (const PanelBlock& b : blocks) {
    for (int k = b.first; k < b.first + b.rows; ++k) {
      ASSERT_GE(k, 0);
      ASSERT_LT(k, kPanelLines);
      EXPECT_EQ(owner[static_cast<std::size_t>(k)]++, 0) << "row " << k;
    }
  }
  EXPECT_LE(PanelLineTop(kPanelLines - 1) + 8, kScreenHeight);
  EXPECT_GT(kPanelLeft, kScreenWidth - 1);
  EXPECT_LE(kPanelLeft + 8 * kPanelColumns, kExploreScreenWidth);
  // Twice the screen fits 1,920 x 1,080 with 120 rows to spare.
  EXPECT_LE(2 * kExploreScreenWidth, 1920);
  EXPECT_LE(2 * kScreenHeight + 120, 1080);
}

}  // namespace
}  // namespace zemtar
