#include "platform/psf.h"

namespace zemtar {
namespace {

std::uint32_t Le32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

bool Fail(std::string* error, const char* what) {
  if (error != nullptr) *error = what;
  return false;
}

bool ReadGlyphs(std::span<const std::uint8_t> data, std::size_t offset, std::size_t count, std::size_t size, PsfFont& font,
                std::string* error) {
  if (count == 0 || size == 0 || count > 65536 || size > 65536) return Fail(error, "bad glyph count or size");
  if (offset > data.size() || (data.size() - offset) / size < count) return Fail(error, "truncated glyph data");
  font.glyphs.resize(count);
  for (std::size_t g = 0; g < count; ++g) {
    const auto* start = data.data() + offset + g * size;
    font.glyphs[g].assign(start, start + size);
  }
  return true;
}

void AddMapping(PsfFont& font, char32_t cp, std::size_t glyph) { font.unicode.emplace(cp, static_cast<int>(glyph)); }

// PSF1 Unicode table: per glyph, 16-bit code points, 0xFFFE starts sequences, 0xFFFF ends the glyph.
void ReadPsf1Table(std::span<const std::uint8_t> table, PsfFont& font) {
  std::size_t glyph = 0;
  bool in_sequence = false;
  for (std::size_t i = 0; i + 1 < table.size() && glyph < font.glyphs.size(); i += 2) {
    const char32_t v = static_cast<char32_t>(table[i] | table[i + 1] << 8);
    if (v == 0xFFFF) {
      ++glyph;
      in_sequence = false;
    } else if (v == 0xFFFE) {
      in_sequence = true;
    } else if (!in_sequence) {
      AddMapping(font, v, glyph);
    }
  }
}

// PSF2 Unicode table: per glyph, UTF-8 code points, 0xFE starts sequences, 0xFF ends the glyph.
void ReadPsf2Table(std::span<const std::uint8_t> table, PsfFont& font) {
  std::size_t glyph = 0;
  bool in_sequence = false;
  std::size_t i = 0;
  while (i < table.size() && glyph < font.glyphs.size()) {
    const std::uint8_t b = table[i];
    if (b == 0xFF) {
      ++glyph;
      in_sequence = false;
      ++i;
      continue;
    }
    if (b == 0xFE) {
      in_sequence = true;
      ++i;
      continue;
    }
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= table.size()) {
      ++i;  // malformed byte: skip it
      continue;
    }
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const std::uint8_t c = table[i + static_cast<std::size_t>(k)];
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    i += ok ? static_cast<std::size_t>(extra) + 1 : 1;
    if (ok && !in_sequence) AddMapping(font, cp, glyph);
  }
}

}  // namespace

const std::vector<std::uint8_t>* PsfFont::Find(char32_t code_point) const {
  const auto it = unicode.find(code_point);
  if (it == unicode.end()) return nullptr;
  return &glyphs[static_cast<std::size_t>(it->second)];
}

std::optional<PsfFont> ParsePsf(std::span<const std::uint8_t> data, std::string* error) {
  PsfFont font;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    const std::uint8_t mode = data[2];
    font.width = 8;
    font.height = data[3];
    font.bytes_per_row = 1;
    const std::size_t count = (mode & 0x01) != 0 ? 512 : 256;
    const std::size_t size = data[3];
    if (!ReadGlyphs(data, 4, count, size, font, error)) return std::nullopt;
    if ((mode & 0x06) != 0) ReadPsf1Table(data.subspan(4 + count * size), font);
    return font;
  }
  if (data.size() >= 32 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86) {
    const std::uint32_t header_size = Le32(data, 8);
    const std::uint32_t flags = Le32(data, 12);
    const std::uint32_t count = Le32(data, 16);
    const std::uint32_t size = Le32(data, 20);
    const std::uint32_t height = Le32(data, 24);
    const std::uint32_t width = Le32(data, 28);
    if (width == 0 || height == 0 || width > 64 || height > 64) {
      Fail(error, "bad glyph dimensions");
      return std::nullopt;
    }
    font.width = static_cast<int>(width);
    font.height = static_cast<int>(height);
    font.bytes_per_row = static_cast<int>((width + 7) / 8);
    if (size != height * static_cast<std::uint32_t>(font.bytes_per_row)) {
      Fail(error, "glyph size does not match its dimensions");
      return std::nullopt;
    }
    if (!ReadGlyphs(data, header_size, count, size, font, error)) return std::nullopt;
    if ((flags & 0x01) != 0) ReadPsf2Table(data.subspan(header_size + std::size_t{count} * size), font);
    return font;
  }
  Fail(error, "not a PSF font");
  return std::nullopt;
}

}  // namespace zemtar
