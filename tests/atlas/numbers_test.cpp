// Numbers and pages as people write them: the texts read and refused, each failure of
// its kind, page lists, and where each page's file lies (their words: tests/words/).
#include "page/numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <optional>
#include <string>
#include <utility>

#include "page/digits.h"
#include "page/model.h"
#include "pagefile/atlas_files.h"

namespace zemtar {
namespace {

// Digits grouped as English (commas) and German (points) write them: each grouping
// reads its own separator and refuses the other's as kOtherGrouping, plain digits and
// the other ways of writing numbers read under both.
TEST(AtlasNumbers, GroupingsOfBothLanguages) {
  constexpr auto kEn = Grouping::kCommas;
  constexpr auto kDe = Grouping::kPoints;
  struct Case {
    const char* text;
    Grouping grouping;
    std::optional<std::uint64_t> value;
    NumberError error = NumberError::kNotANumber;
  };
  const Case cases[] = {
      {"1,000,000,000,039", kEn, 1'000'000'000'039},
      {"1.000.000.000.039", kDe, 1'000'000'000'039},
      {"18,446,744,073,709,551,615", kEn, 18'446'744'073'709'551'615ULL},
      {"1,000,000+39", kEn, 1'000'039},
      {"1000000000039", kEn, 1'000'000'000'039},
      {"1000000000039", kDe, 1'000'000'000'039},
      {"1e12+39", kEn, 1'000'000'000'039},
      {"4.5e9", kEn, 4'500'000'000},
      {"4.5e9", kDe, 4'500'000'000},
      {"1.000", kEn, std::nullopt, NumberError::kOtherGrouping},
      {"1.000.000.000.039", kEn, std::nullopt, NumberError::kOtherGrouping},
      {"1,000", kDe, std::nullopt, NumberError::kOtherGrouping},
      {"1.000,5", kDe, std::nullopt, NumberError::kOtherGrouping},
      {"1,000.5", kEn, std::nullopt, NumberError::kOtherGrouping},
      {"1,000", Grouping::kNone, std::nullopt, NumberError::kNotANumber},
      {"1.5", kEn, std::nullopt, NumberError::kNotANumber},
      {"1,00", kEn, std::nullopt, NumberError::kNotANumber},
      {"1000,000", kEn, std::nullopt, NumberError::kNotANumber},
      {"1,0000", kEn, std::nullopt, NumberError::kNotANumber},
      {"1,000,", kEn, std::nullopt, NumberError::kNotANumber},
      {"18,446,744,073,709,551,616", kEn, std::nullopt, NumberError::kBeyond},
  };
  for (const Case& c : cases) {
    const auto read = ReadNumber(c.text, NumberSyntax{.grouping = c.grouping});
    if (c.value) {
      ASSERT_TRUE(read) << c.text << ": " << static_cast<int>(read.error());
      EXPECT_EQ(*read, *c.value) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

TEST(AtlasNumbers, PageLists) {
  const auto pages = ReadPages("3,10-12,1e3");
  ASSERT_TRUE(pages);
  const PageList list(*pages);
  EXPECT_EQ(list.Count(), 5U);
  EXPECT_EQ(list.At(0), 3U);
  EXPECT_EQ(list.At(3), 12U);
  EXPECT_EQ(list.At(4), 1000U);
  // The last page is the one that holds 2^64 - 1.
  EXPECT_TRUE(ReadPages("4099276460824"));
  for (const char* bad : {"4099276460825", "5-3", "1,,2", "1-", "-", "1-2-3"}) EXPECT_FALSE(ReadPages(bad)) << bad;
  const auto top = PageHolding(~0ULL);
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, ~0ULL / 4'500'000);
  EXPECT_EQ(Grouped(3'204'941'750'802ULL), "3.204.941.750.802");
}

// Each bad number and page text fails for its own kind, and a page list names the
// part of it that is wrong.
TEST(AtlasNumbers, EachFailureHasItsKind) {
  struct Number {
    const char* text;
    NumberError kind;
  };
  for (const Number& n : std::initializer_list<Number>{{"", NumberError::kNotANumber},
                                                       {"x", NumberError::kNotANumber},
                                                       {"-5", NumberError::kNotANumber},
                                                       {"1.5", NumberError::kNotANumber},
                                                       {"2^64", NumberError::kBeyond},
                                                       {"18446744073709551616", NumberError::kBeyond},
                                                       {"1e30", NumberError::kBeyond},
                                                       {"5-7", NumberError::kNegative},
                                                       {"2^64-2^65", NumberError::kNegative},
                                                       {"2^1024-2^1024", NumberError::kPastBound},
                                                       {"2^1023+2^1023-2^1023", NumberError::kPastBound}}) {
    const auto read = ReadNumber(n.text);
    ASSERT_FALSE(read) << n.text;
    EXPECT_EQ(read.error(), n.kind) << n.text;
  }
  EXPECT_EQ(*ReadNumber("2^64-1"), 18'446'744'073'709'551'615ULL);
  EXPECT_EQ(*ReadNumber("10^100-10^100"), 0U);
  EXPECT_EQ(*ReadNumber("1.000.039", NumberSyntax{.grouping = Grouping::kPoints}), 1'000'039U);

  EXPECT_EQ(*ReadPage("4099276460824"), 4'099'276'460'824U);
  EXPECT_EQ(ReadPage("4099276460825").error(), NumberError::kBeyondLastPage);
  EXPECT_EQ(ReadPage("1e13").error(), NumberError::kBeyondLastPage);
  EXPECT_EQ(ReadPage("p3").error(), NumberError::kNotANumber);

  struct List {
    const char* text;
    NumberError kind;
    const char* named;
  };
  for (const List& l : std::initializer_list<List>{
           {"5-3", NumberError::kRangeBackwards, "5-3"},
           {"1,,2", NumberError::kNotANumber, ""},
           {"1-", NumberError::kNotAPageOrRange, "1-"},
           {"1-abc", NumberError::kNotAPageOrRange, "1-abc"},
           {"-", NumberError::kBelowFirstPage, "-"},
           {"-5", NumberError::kBelowFirstPage, "-5"},
           {"1-2-3", NumberError::kNegative, "2-3"},
           {"0,1e13", NumberError::kBeyondLastPage, "10000000000000"},
           {"0-4099276460825", NumberError::kBeyondLastPage, "4099276460825"},
           {"3,2^64", NumberError::kBeyond, "2^64"},
       }) {
    const auto read = ReadPages(l.text);
    ASSERT_FALSE(read) << l.text;
    EXPECT_EQ(read.error().kind, l.kind) << l.text;
    EXPECT_EQ(read.error().text, l.named) << l.text;
  }
  const auto pages = ReadPages("7,2-4");
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 2U);
  EXPECT_EQ((*pages)[1].first, 2U);
  EXPECT_EQ((*pages)[1].last, 4U);

  EXPECT_EQ(*PageHolding(9'000'000), 2U);
  // Every 64-bit number lies on a page: the last one ends at 2^64 - 1.
  for (const std::uint64_t n : {18'446'744'073'708'000'000ULL, ~0ULL}) EXPECT_EQ(*PageHolding(n), n / 4'500'000) << n;
}

// The words of each kind, as the command line and the server have always shown them.
// Expressions that sum and cancel terms far past 2^64 (2^99+2^99+2^99-2^99-2^99+5,
// 1e40-1e40+3), written and worked out by python3's exact integers: each reads as
// its exact value, or is refused as below 0, beyond 2^64 - 1, or passing 2^1024 on
// the way; never as a clipped value.
TEST(AtlasNumbers, ExpressionsAreExactAsPythonWorksThemOut) {
  const char* script = R"(
import random
from fractions import Fraction
random.seed(7)
B = 2**1024
def term():
    r = random.random()
    if r < 0.25:
        k = random.randint(0, 140); return "2^%d" % k, 2**k
    if r < 0.45:
        k = random.randint(0, 60); return "1e%d" % k, 10**k
    if r < 0.6:
        d = random.randint(0, 9999); f = random.randint(1, 4); k = random.randint(0, 50)
        text = "%d.%0*de%d" % (d // 10**f, f, d % 10**f, k)
        v = Fraction(d, 10**f) * 10**k
        return text, (v.numerator if v.denominator == 1 else None)
    if r < 0.7:
        k = random.choice([300, 308, 309, 400, 1023, 1024, 1100]); b = random.choice([2, 10])
        return "%d^%d" % (b, k), b**k
    n = random.randint(0, 10**random.randint(1, 45)); return str(n), n
cases = ["2^99+2^99+2^99-2^99-2^99+5", "2^100-2^100", "1e40-1e40+3", "2^1023+2^1023-2^1023",
         "1e308-1e308", "2^64-1", "2^64", "3-5+2"]
for _ in range(600):
    big = [term() for _ in range(random.randint(1, 4))]
    signs = [random.choice("+-") if i else "+" for i in range(len(big))]
    tail = list(zip(signs, big)); random.shuffle(tail)
    parts = [(s, t) for s, t in zip(signs, big)] + [("-" if s == "+" else "+", t) for s, t in tail]
    parts.insert(random.randint(1, len(parts)), ("+", term()))
    if random.random() < 0.3: parts.pop()
    cases.append("".join((s if i else "") + t[0] for i, (s, t) in enumerate(parts)))
for text in cases:
    total, kind = 0, None
    for i, piece in enumerate(text.replace("-", " -").replace("+", " +").split()):
        if piece[0] in "+-": sign, piece = piece[0], piece[1:]
        else: sign = "+"
        if "^" in piece:
            b, k = piece.split("^"); v = int(b) ** int(k)
        elif "e" in piece:
            m, k = piece.split("e"); f = Fraction(m) * 10**int(k)
            v = f.numerator if f.denominator == 1 else None
        else:
            v = int(piece)
        if v is None: kind = "none"; continue  # no number at all, whatever else it holds
        if v >= B: kind = kind or "bound"
        total += v if sign == "+" else -v
        if abs(total) >= B: kind = kind or "bound"
    if kind is None: kind = "negative" if total < 0 else "beyond" if total >= 2**64 else str(total)
    print(text, kind)
)";
  // The script holds no single quote, so the shell passes it as it is.
  const std::string command = "python3 -c '" + std::string(script) + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[8192];
  int cases = 0;
  int values = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::string text;
    std::string want;
    in >> text >> want;
    const Result<std::uint64_t, NumberError> got = ReadNumber(text);
    ++cases;
    if (want == "none") {
      ASSERT_FALSE(got) << text;
      EXPECT_EQ(got.error(), NumberError::kNotANumber) << text;
    } else if (want == "bound") {
      ASSERT_FALSE(got) << text;
      EXPECT_EQ(got.error(), NumberError::kPastBound) << text;
    } else if (want == "negative" || want == "beyond") {
      ASSERT_FALSE(got) << text << " reads as " << *got;
      EXPECT_EQ(got.error(), want == "negative" ? NumberError::kNegative : NumberError::kBeyond) << text;
    } else {
      ASSERT_TRUE(got) << text << " should be " << want << ": " << static_cast<int>(got.error());
      EXPECT_EQ(std::to_string(*got), want) << text;
      ++values;
    }
  }
  ASSERT_EQ(::pclose(pipe), 0) << "python3 failed";
  EXPECT_EQ(cases, 608);
  EXPECT_GT(values, 150);  // most cases cancel into the range
}

TEST(AtlasNumbers, PageFilesLieInFoldersOfAThousand) {
  EXPECT_EQ(PageFilePath("a", 0), std::filesystem::path("a/prime000.pcx"));
  EXPECT_EQ(PageFilePath("a", 999), std::filesystem::path("a/prime999.pcx"));
  EXPECT_EQ(PageFilePath("a", 1000), std::filesystem::path("a/pages/000/000/000/001/prime1000.pcx"));
  EXPECT_EQ(PageFilePath("a", 222'222'222'222), std::filesystem::path("a/pages/000/222/222/222/prime222222222222.pcx"));
  EXPECT_EQ(PageFilePath("a", kLastPage), std::filesystem::path("a/pages/004/099/276/460/prime4099276460824.pcx"));
}

// Numbers past 2^64 - 1 read up to psi13 - 1 (OEIS A014233: 3317044064679887385961981),
// each compared with the value its decimal digits spell; psi13 and past refused.
TEST(AtlasNumbers, WideNumbersUpToPsi13) {
  const auto wide = [](const char* digits) {
    Wide v = 0;
    for (const char* c = digits; *c != 0; ++c) v = v * 10 + static_cast<unsigned>(*c - '0');
    return v;
  };
  const std::pair<const char*, const char*> accepted[] = {
      {"2^64", "18446744073709551616"},
      {"2^64+1", "18446744073709551617"},
      {"1e20+39", "100000000000000000039"},
      {"10^24-3", "999999999999999999999997"},
      {"3317044064679887385961980", "3317044064679887385961980"},
      {"2^81", "2417851639229258349412352"},
      {"18446744073709551615", "18446744073709551615"},
      {"7", "7"},
  };
  for (const auto& [text, digits] : accepted) {
    const Result<Wide, NumberError> n = ReadWideNumber(text);
    ASSERT_TRUE(n) << text;
    EXPECT_TRUE(*n == wide(digits)) << text;
  }
  for (const char* text : {"3317044064679887385961981", "3317044064679887385961980+1", "2^82", "1e25", "2^128", "10^100"}) {
    const Result<Wide, NumberError> n = ReadWideNumber(text);
    ASSERT_FALSE(n) << text;
    EXPECT_EQ(n.error(), NumberError::kBeyondPsi13) << text;
  }
  EXPECT_EQ(ReadWideNumber("2^1025").error(), NumberError::kPastBoundWide);
  EXPECT_EQ(ReadWideNumber("2-3").error(), NumberError::kNegative);
  EXPECT_EQ(ReadWideNumber("1e").error(), NumberError::kNotANumber);
  // The 64-bit reader still refuses what lies past 2^64 - 1.
  EXPECT_EQ(ReadNumber("2^64").error(), NumberError::kBeyond);
}

}  // namespace
}  // namespace zemtar
