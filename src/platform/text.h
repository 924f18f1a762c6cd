// Text conversions shared by the platform and the program: code page 437 and the
// number formatting that the screen texts use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zemtar {

// Byte strings in code page 437, the character set of every text on the screen.
using Cp437 = std::string;

// Unicode code point of a code page 437 byte (0x00 maps to U+0000).
char32_t Cp437ToUnicode(std::uint8_t byte);

// Converts UTF-8 source text into code page 437 bytes. A code point that the code
// page lacks becomes '?'; malformed UTF-8 bytes are taken as single '?' characters.
Cp437 Utf8ToCp437(std::string_view utf8);

// "a" to "z" become "A" to "Z"; every other byte stays.
std::string UpperCase(std::string_view text);

// A blank for a number >= 0, else a minus sign, then the decimal digits.
std::string NumberToText(std::int64_t number);

// Binary digits, most significant first, no leading zeros; zero gives "0".
// Negative numbers are written as their 32-bit two's complement pattern.
std::string BinaryDigits(std::int64_t number);

}  // namespace zemtar
