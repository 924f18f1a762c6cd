// The words of numbers and pages refused, as the front ends show them: each failure
// of its kind in its words, naming the text written (by its start when it is long).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "page/digits.h"
#include "page/numbers.h"
#include "words/words.h"

namespace zemtar {
namespace {

std::string English(NumberError kind, std::string_view text) { return NumberErrorIn(Language::kEnglish, kind, text); }
std::string English(const PagesError& error) { return NumberErrorIn(Language::kEnglish, error); }

// A number read, and the English words of its refusal in *why.
std::optional<std::uint64_t> Parsed(std::string_view text, std::string* why, NumberSyntax syntax = {}) {
  const Result<std::uint64_t, NumberError> n = ReadNumber(text, syntax);
  if (!n) *why = English(n.error(), text);
  return n ? std::optional(*n) : std::nullopt;
}

TEST(NumberWords, NumbersAndPageLists) {
  std::string why;
  EXPECT_EQ(Parsed("0", &why), 0U);
  EXPECT_EQ(Parsed("1e12", &why), 1'000'000'000'000U);
  EXPECT_EQ(Parsed("45E5", &why), 4'500'000U);
  EXPECT_EQ(Parsed("4.5e6", &why), 4'500'000U);
  EXPECT_EQ(Parsed("1.25e2", &why), 125U);
  EXPECT_EQ(Parsed("18446744073709551615", &why), ~0ULL);
  for (const char* bad :
       {"", "x", "1e", "e5", "-1", "1.5", "1.25e1", ".5e3", "5.e3", "1e20", "18446744073709551616", "2e19", " 1"}) {
    EXPECT_FALSE(Parsed(bad, &why)) << bad;
    EXPECT_NE(why.find('\''), std::string::npos) << bad;  // the message quotes the text
  }
}

// Number texts as people write them, and what each is refused for.
TEST(NumberWords, TextsAcceptedAndRefused) {
  constexpr std::uint64_t kTop = 18'446'744'073'709'551'615ULL;
  struct Accepted {
    const char* text;
    std::uint64_t value;
    bool german = false;
  };
  const Accepted accepted[] = {
      {"1_000_000_039", 1'000'000'039},
      {"1'000'000'039", 1'000'000'039},
      {"4.5e9", 4'500'000'000},
      {"4.5E9", 4'500'000'000, true},
      {"10^12", 1'000'000'000'000},
      {"2^64-1", kTop},
      {"2^63+2^63-1", kTop},
      {"1e12+39", 1'000'000'000'039},
      {"2^40-87", 1'099'511'627'689},
      {"10^0", 1},
      {"0^0", 1},
      {"1^1000000", 1},
      {"0^7", 0},
      {"5-7+2", 0},
      {"1.250e3", 1250},
      {"1.000.000.000.039", 1'000'000'000'039, true},
      {"999.999", 999'999, true},
      {"1.000.000+39", 1'000'039, true},
      {"18.446.744.073.709.551.615", kTop, true},
  };
  for (const auto& a : accepted) {
    std::string why;
    EXPECT_EQ(Parsed(a.text, &why, NumberSyntax{.grouping = a.german ? Grouping::kPoints : Grouping::kNone}), a.value)
        << a.text << ": " << why;
  }
  struct Refused {
    const char* text;
    const char* reason;
    bool german = false;
  };
  const Refused refused[] = {
      {"2^64", "beyond 2^64"},
      {"2^64-1+1", "beyond 2^64"},
      {"18446744073709551616", "beyond 2^64"},
      {"10^100+1", "beyond 2^64"},
      {"99^99999999999999999999", "passes 2^1024"},
      {"1e1000000", "passes 2^1024"},
      {"5-7", "below 0"},
      {"1.000.000.000.039", "not a number"},  // German grouping only where it was asked for
      {"1_", "not a number"},
      {"_1", "not a number"},
      {"1__0", "not a number"},
      {"1'_0", "not a number"},
      {"1e12+", "not a number"},
      {"+5", "not a number"},
      {"2^", "not a number"},
      {"2^-1", "not a number"},
      {"1e12 + 39", "not a number"},
      {"1.5e0", "not a number"},
      {"10^1e2", "not a number"},
      {"0x10", "not a number"},
      {"1,000", "not a number"},
      {"1.00.000", "not a number", true},
      {"1000.000", "not a number", true},
      {"1.0000", "not a number", true},
      {"1.000.", "not a number", true},
      {"1.5", "not a number", true},
  };
  for (const auto& r : refused) {
    std::string why;
    EXPECT_FALSE(Parsed(r.text, &why, NumberSyntax{.grouping = r.german ? Grouping::kPoints : Grouping::kNone})) << r.text;
    EXPECT_NE(why.find(std::string("'") + r.text + "'"), std::string::npos) << why;
    EXPECT_NE(why.find(r.reason), std::string::npos) << r.text << ": " << why;
  }
}

TEST(NumberWords, TheWordsOfEachKind) {
  EXPECT_EQ(English(NumberError::kNotANumber, "x"),
            "'x' is not a number (digits such as 1_000_039, or 1e12, 4.5e9, 10^12, 2^64-1, 1e12+39)");
  EXPECT_EQ(English(NumberError::kBeyond, "2^64"), "'2^64' is beyond 2^64 - 1, the largest number here");
  EXPECT_EQ(English(NumberError::kNegative, "2-3"), "'2-3' is below 0");
  EXPECT_EQ(English(NumberError::kBeyondLastPage, "1e13"), "page 1e13 is beyond the last page 4099276460824");
  EXPECT_EQ(English(NumberError::kNotAPageOrRange, "1-"), "'1-' is neither a page nor a range P-Q");
  EXPECT_EQ(English(NumberError::kBelowFirstPage, "-5"), "'-5' is below 0, the first page");
  EXPECT_EQ(English(NumberError::kRangeBackwards, "5-3"), "the range '5-3' ends before it starts");
  EXPECT_NE(English(NumberError::kOtherGrouping, "1.000").find("'1.000'"), std::string::npos);
  // The words of the old calls are those of the kinds.
  EXPECT_FALSE(ReadPages("0,1e13"));
  std::string why = English(ReadPages("0,1e13").error());
  EXPECT_EQ(why, "page 10000000000000 is beyond the last page 4099276460824");
  EXPECT_FALSE(ReadPage("1e13"));
  why = English(ReadPage("1e13").error(), "1e13");
  EXPECT_EQ(why, "page 1e13 is beyond the last page 4099276460824");
  EXPECT_FALSE(Parsed("2^64", &why));
  EXPECT_EQ(why, "'2^64' is beyond 2^64 - 1, the largest number here");
}

// A text of thousands of characters is named by its start, never repeated whole, and
// the cut never splits a character of several bytes.
TEST(NumberWords, ALongTextIsNamedByItsStart) {
  const std::string digits(100000, '9');
  EXPECT_EQ(English(NumberError::kBeyond, digits),
            "'" + std::string(77, '9') + "...' is beyond 2^64 - 1, the largest number here");
  EXPECT_EQ(English(NumberError::kNotANumber, std::string(80, '7')).substr(0, 83), "'" + std::string(80, '7') + "' ");
  // U+FF11 (fullwidth 1) is three bytes: 77 bytes end inside the 26th.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xEF\xBC\x91";
  const std::string said = English(NumberError::kNotANumber, wide);
  EXPECT_EQ(said.substr(0, said.find("...")), "'" + wide.substr(0, 75));
}

// The words of the numbers and pages past the atlas's end below psi13, naming the bound
// (psi13 - 1 = 3,317,044,064,679,887,385,961,980, OEIS A014233) and why it is there.
TEST(NumberWords, PastPsi13) {
  const Result<Wide, NumberError> n = ReadWideNumber("2^82");
  ASSERT_FALSE(n);
  EXPECT_EQ(English(n.error(), "2^82"),
            "'2^82' is beyond psi13 - 1 = 3,317,044,064,679,887,385,961,980, the largest number here: the strong test to the 13 "
            "bases 2 to 41 proves primality only below psi13");
  EXPECT_EQ(
      English(ReadWideNumber("2^1025").error(), "2^1025"),
      "'2^1025' passes 2^1024 on the way, beyond what a number is worked out to here (its value must lie in 0 to psi13 - 1)");
  const Result<std::vector<PageRange>, PagesError> pages = ReadWidePages("5-737120903262197197");
  ASSERT_FALSE(pages);
  EXPECT_EQ(English(pages.error()),
            "page 737120903262197197 is beyond the last page 737120903262197196, which ends at psi13 - 1");
}

}  // namespace
}  // namespace zemtar
