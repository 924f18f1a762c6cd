// Reader for PC Screen Font files (PSF version 1 and 2), the console font format
// from which the program's 8x16 and 8x8 glyphs are taken.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zemtar {

struct PsfFont {
  int width = 0;
  int height = 0;
  int bytes_per_row = 0;
  // glyphs[g] holds height * bytes_per_row bytes, top row first, bit 7 leftmost.
  std::vector<std::vector<std::uint8_t>> glyphs;
  // Code point -> glyph index, from the font's Unicode table. Multi-code-point
  // sequences are skipped; the first glyph listing a code point wins.
  std::unordered_map<char32_t, int> unicode;

  // The glyph of a code point, or nullptr when the font has none for it.
  const std::vector<std::uint8_t>* Find(char32_t code_point) const;
};

// Parses a decompressed PSF file. Returns nothing and sets *error on malformed data.
std::optional<PsfFont> ParsePsf(std::span<const std::uint8_t> data, std::string* error);

}  // namespace zemtar
