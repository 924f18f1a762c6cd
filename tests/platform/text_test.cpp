#include "platform/text.h"

#include <gtest/gtest.h>

namespace zemtar {
namespace {

TEST(Text, NumberToTextHasLeadingBlankOrMinus) {
  EXPECT_EQ(NumberToText(0), " 0");
  EXPECT_EQ(NumberToText(938041), " 938041");
  EXPECT_EQ(NumberToText(4502399), " 4502399");
  EXPECT_EQ(NumberToText(-17), "-17");
  EXPECT_EQ(NumberToText(INT64_MIN), "-9223372036854775808");
}

TEST(Text, BinaryDigitsHaveNoLeadingZeros) {
  EXPECT_EQ(BinaryDigits(0), "0");
  EXPECT_EQ(BinaryDigits(5), "101");
  EXPECT_EQ(BinaryDigits(8), "1000");
  EXPECT_EQ(BinaryDigits(15), "1111");
}

TEST(Text, UpperCaseTouchesOnlyLetters) {
  EXPECT_EQ(UpperCase("q"), "Q");
  EXPECT_EQ(UpperCase("Q"), "Q");
  EXPECT_EQ(UpperCase(std::string("\0H", 2)), std::string("\0H", 2));  // cursor up stays
  EXPECT_EQ(UpperCase("\x1B"), "\x1B");
  EXPECT_EQ(UpperCase("\x81"), "\x81");  // code page 437 umlauts stay
}

TEST(Text, Utf8BecomesCp437) {
  EXPECT_EQ(Utf8ToCp437("für"), "f\x81r");
  EXPECT_EQ(Utf8ToCp437("verdächtige"), "verd\204chtige");
  EXPECT_EQ(Utf8ToCp437("faßt"), "fa\xE1t");
  EXPECT_EQ(Utf8ToCp437("€"), "?");       // not in the code page
  EXPECT_EQ(Utf8ToCp437("a\xC3"), "a?");  // cut-off sequence
  EXPECT_EQ(Cp437ToUnicode(0xE1), U'ß');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
}

}  // namespace
}  // namespace zemtar
