#include "render/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>

#include "page/model.h"
#include "page/wide.h"

#ifndef ZEMTAR_VERSION
#define ZEMTAR_VERSION "0.0.0"
#endif

namespace zemtar {
namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void Flush(png_structp /*png*/) {}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodePng(const ImageView& image, const Palette& palette, int scale, std::string* why,
                                                   std::span<const PngText> texts, std::span<const std::uint8_t> more) {
  std::vector<std::uint8_t> out;
  if (more.size() > 256 - palette.size()) {
    *why = "a PNG palette holds at most 256 colours";
    return std::nullopt;
  }
  const std::size_t entries = palette.size() + more.size();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    *why = "libpng could not start";
    return std::nullopt;
  }
  const auto width = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(scale);
  std::vector<std::uint8_t> row(width);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    *why = "libpng failed to encode the image";
    return std::nullopt;
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(image.height * scale), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t value = i < palette.size() ? palette[i] : more[i - palette.size()];
    colours[i].red = ChannelLevel(value, 2);
    colours[i].green = ChannelLevel(value, 1);
    colours[i].blue = ChannelLevel(value, 0);
  }
  png_set_PLTE(png, info, colours.data(), static_cast<int>(entries));
  // libpng keeps pointers to the texts until the info is written.
  std::vector<png_text> chunks(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<png_charp>(texts[i].keyword.c_str());
    chunks[i].text = const_cast<png_charp>(texts[i].text.c_str());
    chunks[i].text_length = texts[i].text.size();
  }
  if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* codes = image.Row(y);
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t code = codes[x / static_cast<std::size_t>(scale)];
      row[x] = code < entries ? code : static_cast<std::uint8_t>(code & 0x0F);
    }
    for (int k = 0; k < scale; ++k) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Palette PngPalette(PageColours colours) {
  const std::array<int, 16> values = PaletteOf(colours);
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(values[i]);
  return palette;
}

std::string_view PaletteName(PageColours colours) {
  switch (colours) {
    case PageColours::kTwins: return "twin";
    case PageColours::kCodes: return "codes";
    case PageColours::kEveryPrime: return "primes";
  }
  return "twin";
}

std::optional<PageColours> PaletteNamed(std::string_view name) {
  for (const PageColours c : {PageColours::kTwins, PageColours::kCodes, PageColours::kEveryPrime}) {
    if (PaletteName(c) == name) return c;
  }
  return std::nullopt;
}

namespace {

// What each way of colouring shows, in words for the picture's description.
const char* PaletteWords(PageColours colours) {
  switch (colours) {
    case PageColours::kTwins: return "only twin pairs bright";
    case PageColours::kCodes: return "all 16 codes in their own colours";
    case PageColours::kEveryPrime: return "every prime lit, twins in light green";
  }
  return "";
}

// A page's first and last numbers in decimal, past 2^64 - 1 too (page/wide.h).
std::string FirstText(std::uint64_t page) { return WideToString(WideFirstNumberOf(page)); }
std::string LastText(std::uint64_t page) {
  return page < kLastPage ? std::to_string(LastNumberOf(page)) : WideToString(WideLastNumberOf(page));
}

}  // namespace

std::vector<PngText> PagePictureTexts(std::uint64_t page, PageColours colours) {
  const std::string first = FirstText(page);
  const std::string last = LastText(page);
  const std::string name(PaletteName(colours));
  return {
      {"Title", "ZEMTAR0 page " + std::to_string(page)},
      {"Description", "The numbers " + first + " to " + last + ", two pixels a group of 30, in the " + name + " palette (" +
                          PaletteWords(colours) + ")"},
      {"Software", "zemtar " ZEMTAR_VERSION},
      {"zemtar:page", std::to_string(page)},
      {"zemtar:first", first},
      {"zemtar:last", last},
      {"zemtar:palette", name},
  };
}

std::vector<CaptionLine> PageCaption(std::uint64_t page, PageColours colours) {
  std::vector<CaptionLine> lines;
  lines.push_back({{"page " + std::to_string(page) + ": " + FirstText(page) + " to " + LastText(page) + "   palette " +
                        std::string(PaletteName(colours)),
                    15}});
  switch (colours) {
    case PageColours::kTwins:
      lines.push_back({{"bright when 11+13 (left pixel) or 17+19 (right pixel) are prime:", 15}});
      lines.push_back({{"red", 12},
                       {" the pair only  ", 15},
                       {"magenta", 13},
                       {" +1/+29  ", 15},
                       {"yellow", 14},
                       {" +7/+23  ", 15},
                       {"white", 15},
                       {" all four", 15}});
      break;
    case PageColours::kCodes: {
      CaptionLine codes{{"code", 15}};
      for (int code = 1; code < 16; ++code) codes.push_back({" " + std::to_string(code), static_cast<std::uint8_t>(code)});
      lines.push_back(std::move(codes));
      lines.push_back({{"code = sum: left 1:1 7:2 11:4 13:8, right 17:8 19:4 23:2 29:1", 15}});
      break;
    }
    case PageColours::kEveryPrime:
      lines.push_back({{"black: no prime  ", 15},
                       {"grey", static_cast<std::uint8_t>(kLonePrimeCode)},
                       {": primes, no twin  ", 15},
                       {"green", static_cast<std::uint8_t>(kTwinPrimeCode)},
                       {": a twin (11/13, 17/19, 29/31)", 15}});
      break;
  }
  return lines;
}

std::vector<CaptionLine> WrapCaption(std::span<const CaptionLine> lines, std::size_t columns) {
  std::vector<CaptionLine> wrapped;
  for (const CaptionLine& line : lines) {
    // The line's characters with their colours.
    std::vector<std::pair<char, std::uint8_t>> cells;
    for (const CaptionPart& part : line) {
      for (const char c : part.text) cells.emplace_back(c, part.code);
    }
    std::size_t at = 0;
    do {
      std::size_t end = cells.size();
      std::size_t next = end;
      if (end - at > columns && columns > 0) {
        end = at + columns;
        next = end;
        for (std::size_t i = at + columns; i > at; --i) {
          if (cells[i].first == ' ') {
            end = i;
            next = i;
            break;
          }
        }
        while (end > at && cells[end - 1].first == ' ') --end;
        while (next < cells.size() && cells[next].first == ' ') ++next;
      }
      CaptionLine out;
      for (std::size_t i = at; i < end; ++i) {
        if (out.empty() || out.back().code != cells[i].second) out.push_back({"", cells[i].second});
        out.back().text += cells[i].first;
      }
      wrapped.push_back(std::move(out));
      at = next;
    } while (at < cells.size());
  }
  return wrapped;
}

std::vector<std::uint8_t> WithCaption(const ImageView& image, std::span<const CaptionLine> unwrapped,
                                      const std::uint8_t (*glyphs)[8]) {
  const auto width = static_cast<std::size_t>(image.width);
  const std::vector<CaptionLine> lines = WrapCaption(unwrapped, width / 8);
  const int height = image.height + CaptionRows(lines.size());
  std::vector<std::uint8_t> codes(width * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < image.height; ++y)
    std::copy_n(image.Row(y), width, codes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const int top = image.height + kCaptionMargin + kCaptionLineHeight * static_cast<int>(k) + 1;
    std::size_t x = 0;
    for (const CaptionPart& part : lines[k]) {
      for (const char c : part.text) {
        const std::uint8_t* glyph = glyphs[static_cast<std::uint8_t>(c)];
        for (int r = 0; r < 8; ++r) {
          for (int b = 0; b < 8; ++b) {
            if (x + static_cast<std::size_t>(b) >= width || ((glyph[r] << b) & 0x80) == 0) continue;
            codes[static_cast<std::size_t>(top + r) * width + x + static_cast<std::size_t>(b)] = part.code;
          }
        }
        x += 8;
      }
    }
  }
  return codes;
}

}  // namespace zemtar
