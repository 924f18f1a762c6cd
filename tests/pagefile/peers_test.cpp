// The page file read and written by independent PCX programs: ImageMagick and
// netpbm's pcxtoppm / ppmtopcx.
#include <gtest/gtest.h>

#include <cstdio>

#include "pagefile/pcx.h"
#include "support/commands.h"
#include "support/page_file.h"
#include "support/raster.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// ImageMagick's convert itself, not a wrapper of the same name earlier on the PATH.
std::string Convert() { return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert"; }

Bytes Capture(const std::string& command) {
  const std::string out = testing::CommandOutput(command);
  return Bytes(out.begin(), out.end());
}

struct Ppm {
  int width = 0;
  int height = 0;
  Bytes rgb;
};

// Reads a binary PPM (P6, maxval 255) as written by both tools.
Ppm ParsePpm(const Bytes& data) {
  Ppm ppm;
  std::size_t i = 0;
  auto token = [&]() {
    while (i < data.size() && (std::isspace(data[i]) != 0 || data[i] == '#')) {
      if (data[i] == '#') {
        while (i < data.size() && data[i] != '\n') ++i;
      } else {
        ++i;
      }
    }
    std::string t;
    while (i < data.size() && std::isspace(data[i]) == 0) t.push_back(static_cast<char>(data[i++]));
    return t;
  };
  if (token() != "P6") return ppm;
  ppm.width = std::stoi(token());
  ppm.height = std::stoi(token());
  if (token() != "255") return {};
  ++i;
  ppm.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(i), data.end());
  return ppm;
}

// The page as a peer must show it: each code through the palette stored in the file.
void ExpectShowsPage(const Ppm& ppm, const Raster& page, const Bytes& file) {
  ASSERT_EQ(ppm.width, 640);
  ASSERT_EQ(ppm.height, 469);
  ASSERT_EQ(ppm.rgb.size(), 640U * 469U * 3U);
  for (std::size_t i = 0; i < 640U * 469U; ++i) {
    const std::size_t code = page[i];
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(ppm.rgb[3 * i + c], file[16 + 3 * code + c]) << "pixel " << i;
  }
}

class Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = testing::RandomRaster(42);
    // Some long runs as well, as the real page has in its blank end.
    std::fill(page_.begin() + 468 * 640 + 480, page_.begin() + 469 * 640, std::uint8_t{0});
    std::fill(page_.begin() + 10 * 640, page_.begin() + 12 * 640, std::uint8_t{0xC});
    file_ = EncodePcxImage(page_, kDefaultPalette, 0, 0, 639, 468);
    path_ = (dir_ / "prime000.pcx").string();
    testing::WriteBytes(path_, file_);
  }
  testing::ScratchDir dir_;
  Raster page_{};
  Bytes file_;
  std::string path_;
};

TEST_F(Peers, ImageMagickReadsOurPage) {
  if (!Have(Convert())) GTEST_SKIP() << "ImageMagick is not installed";
  ExpectShowsPage(ParsePpm(Capture(Convert() + " '" + path_ + "' -depth 8 ppm:-")), page_, file_);
}

TEST_F(Peers, PcxtoppmReadsOurPage) {
  if (!Have("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  ExpectShowsPage(ParsePpm(Capture("pcxtoppm '" + path_ + "' 2>/dev/null")), page_, file_);
}

TEST_F(Peers, BothReadThePrimePageThePainterSaves) {
  if (!Have(Convert()) || !Have("pcxtoppm")) GTEST_SKIP() << "ImageMagick or netpbm is not installed";
  const Bytes& file = testing::PageFile();
  Raster page{};
  ASSERT_EQ(DecodePcx(file, page, 0, 0), 469);
  const std::string path = (dir_ / "PRIME000.pcx").string();
  testing::WriteBytes(path, file);
  ExpectShowsPage(ParsePpm(Capture(Convert() + " '" + path + "' -depth 8 ppm:-")), page, file);
  ExpectShowsPage(ParsePpm(Capture("pcxtoppm '" + path + "' 2>/dev/null")), page, file);
}

TEST_F(Peers, WeReadWhatPpmtopcxWritesInOurLayout) {
  if (!Have("ppmtopcx") || !Have("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  // Our page as a PPM, written by netpbm as a 16-colour, 4-plane PCX of its own.
  const std::string ppm = (dir_ / "page.ppm").string();
  const std::string theirs = (dir_ / "theirs.pcx").string();
  ASSERT_EQ(std::system(("pcxtoppm '" + path_ + "' > '" + ppm + "' 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("ppmtopcx -planes=4 '" + ppm + "' > '" + theirs + "' 2>/dev/null").c_str()), 0);
  const Bytes file = testing::ReadBytes(theirs);
  ASSERT_GE(file.size(), 128U);
  ASSERT_EQ(file[3], 1);
  ASSERT_EQ(file[65], 4);
  ASSERT_EQ(file[66] | file[67] << 8, 80);
  Raster decoded{};
  ASSERT_EQ(DecodePcx(file, decoded, 0, 0), 469);
  // netpbm picks its own colour order: compare colours through each file's palette.
  for (std::size_t i = 0; i < 640U * 469U; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      ASSERT_EQ(file[16 + 3 * std::size_t{decoded[i]} + c], file_[16 + 3 * std::size_t{page_[i]} + c]) << "pixel " << i;
    }
  }
}

TEST_F(Peers, ImageMagicksEightBitPcxIsNotOurLayoutAndDrawsNothing) {
  if (!Have(Convert())) GTEST_SKIP() << "ImageMagick is not installed";
  // ImageMagick writes 16-colour images as 8 bits per pixel in one plane.
  const std::string theirs = (dir_ / "im.pcx").string();
  ASSERT_EQ(std::system((Convert() + " '" + path_ + "' pcx:'" + theirs + "'").c_str()), 0);
  const Bytes file = testing::ReadBytes(theirs);
  ASSERT_GE(file.size(), 128U);
  EXPECT_EQ(file[3], 8);
  Raster screen;
  screen.fill(7);
  EXPECT_EQ(DecodePcx(file, screen, 0, 0), 0);
  EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](std::uint8_t v) { return v == 7; }));
}

}  // namespace
}  // namespace zemtar
