// The explorer's numbers in both languages: written grouped as the standard library's
// locale facets group them, read back in both groupings and as plain digits, the other
// language's separator refused in words; ordinals; the language a locale names.
#include "explorer/words.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <locale>
#include <sstream>
#include <string>
#include <tuple>

namespace zemtar {
namespace {

// A numpunct facet that groups by threes with `separator`: std::ostream's own grouping,
// independent of Number's.
struct Threes : std::numpunct<char> {
  explicit Threes(char separator) : separator_(separator) {}
  char do_thousands_sep() const override { return separator_; }
  std::string do_grouping() const override { return "\3"; }
  char separator_;
};

std::string StreamGrouped(std::uint64_t n, char separator) {
  std::ostringstream out;
  out.imbue(std::locale(std::locale::classic(), new Threes(separator)));
  out << n;
  return out.str();
}

TEST(ExplorerWords, NumbersAreWrittenAndReadInBothLanguages) {
  struct Language_ {
    Language language;
    char separator;
    char other;
  };
  for (const Language_ l : {Language_{Language::kEnglish, ',', '.'}, Language_{Language::kGerman, '.', ','}}) {
    for (const std::uint64_t n : {0ULL, 7ULL, 999ULL, 1000ULL, 4'499'999ULL, 1'000'000'000'039ULL, 9'007'199'254'740'993ULL,
                                  18'446'744'073'709'551'615ULL}) {
      const std::string written = Number(l.language, n);
      EXPECT_EQ(written, StreamGrouped(n, l.separator));
      std::string why;
      EXPECT_EQ(ReadTyped(l.language, written, &why), n) << written << ": " << why;
      EXPECT_EQ(ReadTyped(l.language, std::to_string(n), &why), n) << n;
      // The other language's grouping is refused, naming what was typed.
      if (n >= 1000) {
        const std::string other = StreamGrouped(n, l.other);
        EXPECT_FALSE(ReadTyped(l.language, other, &why)) << other;
        EXPECT_NE(why.find(other), std::string::npos) << why;
        EXPECT_NE(why.find(l.separator == ',' ? "in English ','" : "im Deutschen gruppiert '.'"), std::string::npos) << why;
      }
    }
    std::string why;
    EXPECT_EQ(ReadTyped(l.language, "1e12+39", &why), 1'000'000'000'039ULL);
    EXPECT_FALSE(ReadTyped(l.language, "12x", &why));
    EXPECT_EQ(why, l.language == Language::kEnglish ? "Not a number below 2^64: 12x" : "Keine Zahl unter 2^64: 12x");
    EXPECT_FALSE(ReadTyped(l.language, "18446744073709551616", &why));
  }
}

TEST(ExplorerWords, OrdinalsAndTheirWords) {
  struct Case {
    std::uint64_t n;
    const char* english;
    const char* german;
  };
  for (const Case& c :
       {Case{1, "1st", "1."}, Case{2, "2nd", "2."}, Case{3, "3rd", "3."}, Case{4, "4th", "4."}, Case{11, "11th", "11."},
        Case{12, "12th", "12."}, Case{13, "13th", "13."}, Case{21, "21st", "21."}, Case{112, "112th", "112."},
        Case{1'001, "1,001st", "1.001."}, Case{37'607'912'018ULL, "37,607,912,018th", "37.607.912.018."}}) {
    EXPECT_EQ(Ordinal(Language::kEnglish, c.n), c.english);
    EXPECT_EQ(Ordinal(Language::kGerman, c.n), c.german);
  }
  EXPECT_EQ(Say(Language::kEnglish, Word::kIndex, {Ordinal(Language::kEnglish, 22)}), "the 22nd prime");
  EXPECT_EQ(Say(Language::kGerman, Word::kIndex, {Ordinal(Language::kGerman, 22)}), "die 22. Primzahl");
  EXPECT_EQ(Say(Language::kEnglish, Word::kNumbers, {"0", "4,499,999"}), "Numbers 0 to 4,499,999");
  EXPECT_EQ(Say(Language::kGerman, Word::kNumbers, {"0", "4.499.999"}), "Zahlen 0 bis 4.499.999");
}

// Every text of the table, in both languages, fits the panel's row of 80 columns.
TEST(ExplorerWords, EveryTextFitsARow) {
  for (int w = 0; w < static_cast<int>(Word::kCount); ++w) {
    for (const Language l : {Language::kEnglish, Language::kGerman}) {
      const std::string text = Say(l, static_cast<Word>(w));
      EXPECT_FALSE(text.empty()) << w;
      // Columns, not bytes: an umlaut takes two bytes of UTF-8 and one column.
      const auto columns = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
      EXPECT_LE(columns, 80) << text;
    }
  }
  EXPECT_NE(Say(Language::kEnglish, Word::kKeys2).find("E Deutsch"), std::string::npos);
  EXPECT_NE(Say(Language::kGerman, Word::kKeys2).find("E English"), std::string::npos);
}

TEST(ExplorerWords, TheLanguageOfALocale) {
  struct Case {
    const char* locale;
    std::optional<Language> language;
  };
  for (const Case& c :
       {Case{"de_DE.UTF-8", Language::kGerman}, Case{"de_AT", Language::kGerman}, Case{"en_GB.UTF-8", Language::kEnglish},
        Case{"en_US", Language::kEnglish}, Case{"fr_FR.UTF-8", Language::kEnglish}, Case{"C", std::nullopt},
        Case{"C.UTF-8", std::nullopt}, Case{"POSIX", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;
  }
}

// Every kind of failure of the layers below is worded in both languages, each argument
// in it: a file name as it is, a number grouped as the language groups it (by the
// locale facet, not by Number); and a few sentences in full, as a reader reads them.
TEST(ExplorerWords, EveryKindOfFailureInBothLanguages) {
  const std::string file = "/atlas/pages/000/000/000/222/prime222222.pcx";
  const std::uint64_t number = 1'000'000'000'039ULL;
  for (const ProblemInfo& info : kProblems) {
    Problem p{info.kind, {}};
    for (std::size_t i = 0; i < info.arg_count; ++i) {
      p.args.push_back(info.args[i].number ? std::to_string(number + i) : file + "#" + std::to_string(i));
    }
    const std::string english = SayProblem(Language::kEnglish, p);
    const std::string german = SayProblem(Language::kGerman, p);
    EXPECT_NE(english, german) << info.code;
    for (const auto& [language, text, separator] :
         {std::tuple{Language::kEnglish, english, ','}, std::tuple{Language::kGerman, german, '.'}}) {
      EXPECT_FALSE(text.empty()) << info.code;
      EXPECT_EQ(text.find('{'), std::string::npos) << text;
      for (std::size_t i = 0; i < info.arg_count; ++i) {
        const std::string shown = info.args[i].number ? StreamGrouped(number + i, separator) : p.args[i];
        EXPECT_NE(text.find(shown), std::string::npos) << info.code << " (" << static_cast<int>(language) << "): " << text;
      }
    }
  }
  struct Case {
    Problem problem;
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {MakeProblem(ProblemKind::kPageFileDamaged, {"atlas/prime007.pcx"}),
       "atlas/prime007.pcx is damaged: its bits do not match its checksum",
       "atlas/prime007.pcx ist beschädigt: die Bits passen nicht zur Prüfsumme"},
      {MakeProblem(ProblemKind::kPageFileOtherPrimes, {"p.pcx", 259'430ULL, 7ULL, 259'429ULL}),
       "p.pcx has no checksum and holds 259,430 primes, where page 7 has 259,429",
       "p.pcx hat keine Prüfsumme und enthält 259.430 Primzahlen, Seite 7 aber 259.429"},
      {MakeProblem(ProblemKind::kPageFileDiffers, {"p.pcx", 222'222ULL, 12ULL, 345ULL}),
       "p.pcx has no checksum and differs from page 222,222 at row 12, pixel 345",
       "p.pcx hat keine Prüfsumme und weicht in Zeile 12, Pixel 345 von Seite 222.222 ab"},
      {MakeProblem(ProblemKind::kSearchTimedOut, {"0.5", 3ULL, 1000ULL}), "Search stopped after 0.5 s with 3 of 1,000 hits",
       "Suche nach 0,5 s angehalten, mit 3 von 1.000 Treffern"},
      {MakeProblem(ProblemKind::kServerStopping), "The server is stopping", "Der Server wird beendet"},
      {MakeProblem(ProblemKind::kGapNeverBelow2To64, {1552ULL, 1550ULL, 18'361'375'334'787'046'697ULL}),
       "No gap of 1,552 or more lies below 2^64: the largest is 1,550, after 18,361,375,334,787,046,697",
       "Keine Lücke von 1.552 oder mehr liegt unter 2^64: die größte ist 1.550, nach 18.361.375.334.787.046.697"},
      {MakeProblem(ProblemKind::kGapNotBefore, {1000ULL, 1'000'000ULL, 1132ULL, 1'693'182'318'746'371ULL}),
       "No gap of 1,000 or more begins at or below 1,000,000: the first is 1,132, after 1,693,182,318,746,371",
       "Keine Lücke von 1.000 oder mehr beginnt bei oder unter 1.000.000: die erste ist 1.132, nach 1.693.182.318.746.371"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SayProblem(Language::kEnglish, c.problem), c.english);
    EXPECT_EQ(SayProblem(Language::kGerman, c.problem), c.german);
  }
}

}  // namespace
}  // namespace zemtar
