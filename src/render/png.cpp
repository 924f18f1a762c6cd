#include "render/png.h"

#include <png.h>

#include <csetjmp>

#include "page/model.h"

namespace zemtar {
namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void Flush(png_structp /*png*/) {}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodePng(const ImageView& image, const Palette& palette, int scale, std::string* why) {
  std::vector<std::uint8_t> out;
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
  png_color colours[16];
  for (std::size_t i = 0; i < 16; ++i) {
    colours[i].red = ChannelLevel(palette[i], 2);
    colours[i].green = ChannelLevel(palette[i], 1);
    colours[i].blue = ChannelLevel(palette[i], 0);
  }
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* codes = image.Row(y);
    for (std::size_t x = 0; x < width; ++x) row[x] = codes[x / static_cast<std::size_t>(scale)] & 0x0F;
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

}  // namespace zemtar
