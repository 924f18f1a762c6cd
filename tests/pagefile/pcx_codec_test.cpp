// The PCX codec of the page file: run-length coding, the header, and the decoder on
// whole, truncated, fed-in-pieces and foreign files.
#include "pagefile/pcx.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "page/model.h"
#include "support/raster.h"

namespace zemtar {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Bytes& line) {
  Bytes out;
  EncodePlaneLine(line, out);
  return out;
}

TEST(RunLength, EncodesRunsOfAtMost63) {
  struct Case {
    Bytes line;
    Bytes code;
  };
  const Case cases[] = {
      {Bytes(80, 0x00), {0xFF, 0x00, 0xD1, 0x00}},
      {Bytes(80, 0xAA), {0xFF, 0xAA, 0xD1, 0xAA}},
      {Bytes(64, 0x17), {0xFF, 0x17, 0x17}},
      {Bytes(65, 0x17), {0xFF, 0x17, 0xC2, 0x17}},
      {Bytes(63, 0x17), {0xFF, 0x17}},
      {{0xC5}, {0xC1, 0xC5}},
      {{0xBF}, {0xBF}},
      {{0xC0}, {0xC1, 0xC0}},
      {{0x01, 0x02, 0x02, 0x03}, {0x01, 0xC2, 0x02, 0x03}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.line), c.code);
}

TEST(RunLength, NoRunSpansTwoPlaneLines) {
  Raster blank{};
  const Bytes file = EncodePcxImage(blank, kDefaultPalette, 0, 0, 639, 1);
  Bytes expected(file.begin(), file.begin() + kPcxHeaderSize);
  for (int line = 0; line < 2 * 4; ++line) expected.insert(expected.end(), {0xFF, 0x00, 0xD1, 0x00});
  EXPECT_EQ(file, expected);
}

TEST(Header, PageFileHeaderFields) {
  Raster blank{};
  const Bytes file = EncodePcxImage(blank, kDefaultPalette, 0, 0, 639, 468);
  const Bytes start = {0x0A, 0x05, 0x01, 0x01, 0, 0, 0, 0, 0x7F, 0x02, 0xD4, 0x01, 0x80, 0x02, 0xD5, 0x01};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), start);
  // The sixteen EGA colours of the default palette, levels 0, 84, 168, 252.
  const Bytes palette = {0,  0,   0,   0,   0,   168, 0,   168, 0,  0,   168, 168, 168, 0,   0,   168,
                         0,  168, 168, 84,  0,   168, 168, 168, 84, 84,  84,  84,  84,  252, 84,  252,
                         84, 84,  252, 252, 252, 84,  84,  252, 84, 252, 252, 252, 84,  252, 252, 252};
  EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 64), palette);
  EXPECT_EQ(file[64], 0);
  EXPECT_EQ(file[65], 4);
  EXPECT_EQ(file[66], 80);
  EXPECT_EQ(file[67], 0);
  EXPECT_EQ(Bytes(file.begin() + 68, file.begin() + 128), Bytes(60, 0));
  EXPECT_EQ(file.size(), kPcxHeaderSize + 469 * 4 * 4);  // every plane line blank
}

TEST(Header, WindowOfAnOffsetRectangle) {
  Raster blank{};
  const Bytes file = EncodePcxImage(blank, kDefaultPalette, 13, 5, 100, 9);
  EXPECT_EQ(file[4] | file[5] << 8, 0);
  EXPECT_EQ(file[8] | file[9] << 8, 87);
  EXPECT_EQ(file[10] | file[11] << 8, 4);
  EXPECT_EQ(file[12] | file[13] << 8, 88);
  EXPECT_EQ(file[14] | file[15] << 8, 5);
  EXPECT_EQ(file[66] | file[67] << 8, 100 / 8 - 13 / 8 + 1);
}

TEST(Reader, TruncatedFileDrawsTheRowsItsDataCovers) {
  const Raster source = testing::RandomRaster(3);
  const Bytes file = EncodePcxImage(source, kDefaultPalette, 0, 0, 639, 468);
  // Find where row 100 starts by encoding the first 100 rows alone.
  const std::size_t cut = EncodePcxImage(source, kDefaultPalette, 0, 0, 639, 99).size() + 10;
  Raster screen;
  screen.fill(5);
  EXPECT_EQ(DecodePcx(std::span(file.data(), cut), screen, 0, 0), 100);
  for (int x = 0; x < 640; ++x) {
    EXPECT_EQ(screen[static_cast<std::size_t>(99 * 640 + x)], source[static_cast<std::size_t>(99 * 640 + x)]);
    EXPECT_EQ(screen[static_cast<std::size_t>(100 * 640 + x)], 5);
  }
}

TEST(Reader, BlockBoundariesDoNotMatter) {
  const Raster source = testing::RandomRaster(11);
  const Bytes file = EncodePcxImage(source, kDefaultPalette, 0, 0, 639, 468);
  Raster whole{};
  DecodePcx(file, whole, 0, 0);
  Raster pieces{};
  PcxDecoder decoder(480, [&](int row, std::span<const std::uint8_t> codes) {
    std::copy(codes.begin(), codes.end(), pieces.begin() + row * 640);
  });
  for (std::size_t i = 0; i < file.size(); i += 7)
    decoder.Feed(std::span(file).subspan(i, std::min<std::size_t>(7, file.size() - i)));
  EXPECT_EQ(whole, pieces);
  EXPECT_EQ(decoder.RowsDrawn(), 469);
}

Bytes Header(int bits, int planes, int bytes_per_line) {
  Bytes h(kPcxHeaderSize, 0);
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = static_cast<std::uint8_t>(bits);
  h[65] = static_cast<std::uint8_t>(planes);
  h[66] = static_cast<std::uint8_t>(bytes_per_line & 0xFF);
  h[67] = static_cast<std::uint8_t>(bytes_per_line >> 8);
  return h;
}

TEST(Reader, LayoutsItCannotDrawDrawNothing) {
  struct Case {
    int bits, planes, bytes_per_line;
  };
  for (const Case c : {Case{8, 1, 640}, Case{1, 0, 80}, Case{1, 5, 80}, Case{1, 4, 0}, Case{1, 4, 5000}, Case{4, 1, 320}}) {
    Bytes file = Header(c.bits, c.planes, c.bytes_per_line);
    file.insert(file.end(), 5000, 0xFF);
    Raster screen;
    screen.fill(3);
    EXPECT_EQ(DecodePcx(file, screen, 0, 0), 0) << c.bits << "/" << c.planes << "/" << c.bytes_per_line;
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](std::uint8_t v) { return v == 3; }));
  }
  Raster screen{};
  EXPECT_EQ(DecodePcx(Bytes{}, screen, 0, 0), 0);
  EXPECT_EQ(DecodePcx(Bytes(100, 0x0A), screen, 0, 0), 0);
}

TEST(Reader, NarrowerAndSinglePlaneImages) {
  // 2 bytes per line, 1 plane: 16 pixels wide, colour code 0 or 1; the rest of the
  // row stays as it was.
  Bytes file = Header(1, 1, 2);
  file.insert(file.end(), {0xC1, 0xF0, 0x0F, 0xC2, 0xFF});
  Raster screen;
  screen.fill(9);
  EXPECT_EQ(DecodePcx(file, screen, 0, 0), 2);
  const int row0[16] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
  for (int x = 0; x < 16; ++x) EXPECT_EQ(screen[static_cast<std::size_t>(x)], row0[x]);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(screen[static_cast<std::size_t>(640 + x)], 1);
  EXPECT_EQ(screen[16], 9);
  EXPECT_EQ(screen[2 * 640], 9);
}

TEST(Reader, RunsAcrossLinesZeroCountsAndDataPastTheBottom) {
  // One plane of 1 byte per line: a run of 3 fills three rows; 0xC0 gives nothing.
  Bytes file = Header(1, 1, 1);
  file.insert(file.end(), {0xC3, 0x80, 0xC0, 0x55, 0x01});
  Raster screen{};
  EXPECT_EQ(DecodePcx(file, screen, 0, 0), 4);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(screen[static_cast<std::size_t>(y * 640)], 1);
  EXPECT_EQ(screen[3 * 640 + 7], 1);  // 0x01 is the fourth row, not 0x55
  EXPECT_EQ(screen[3 * 640 + 1], 0);

  // Far more rows than the screen has, drawn from row 400 on: rows 400..479 only.
  Bytes tall = Header(1, 4, 80);
  for (int i = 0; i < 2000 * 4; ++i) tall.insert(tall.end(), {0xFF, 0xFF, 0xD1, 0xFF});
  Raster page;
  page.fill(2);
  EXPECT_EQ(DecodePcx(tall, page, 400, 0), 80);
  EXPECT_EQ(page[399 * 640], 2);
  EXPECT_EQ(page[479 * 640 + 639], 15);
}

}  // namespace
}  // namespace zemtar
