// libFuzzer target for the page file decoder. The first bytes of the input choose
// where the image goes and how the rest is split into blocks; the rest is the file.
// Every decoded row must land inside the screen, and a plane line encoded by the
// writer must decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pagefile/pcx.h"

using namespace zemtar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int top = data[0] % kScreenHeight;
  const int left = 8 * (data[1] % 80);
  const std::size_t block = 1 + data[2] % 64 * 97;
  const std::span<const std::uint8_t> file(data + 3, size - 3);

  Raster raster{};
  PcxDecoder decoder(kScreenHeight - top, [&](int row, std::span<const std::uint8_t> codes) {
    const int y = top + row;
    if (y < 0 || y >= kScreenHeight) std::abort();
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] > 15) std::abort();
      const std::size_t x = static_cast<std::size_t>(left) + i;
      if (x < kScreenWidth) raster[static_cast<std::size_t>(y) * kScreenWidth + x] = codes[i];
    }
  });
  for (std::size_t i = 0; i < file.size() && !decoder.Done(); i += block) {
    decoder.Feed(file.subspan(i, std::min(block, file.size() - i)));
  }
  if (decoder.RowsDrawn() > kScreenHeight - top) std::abort();

  // Round trip of one plane line through the writer's code and the reader.
  const std::size_t n = std::min<std::size_t>(file.size(), 80);
  if (n > 0) {
    std::vector<std::uint8_t> image(kPcxHeaderSize, 0);
    image[3] = 1;
    image[65] = 1;
    image[66] = static_cast<std::uint8_t>(n);
    EncodePlaneLine(file.first(n), image);
    std::vector<std::uint8_t> bits;
    PcxDecoder check(1, [&](int, std::span<const std::uint8_t> codes) {
      for (std::size_t j = 0; j < n; ++j) {
        std::uint8_t byte = 0;
        for (int b = 0; b < 8; ++b)
          byte = static_cast<std::uint8_t>(byte | (codes[8 * j + static_cast<std::size_t>(b)] << (7 - b)));
        bits.push_back(byte);
      }
    });
    check.Feed(image);
    if (bits.size() != n || !std::equal(bits.begin(), bits.end(), file.begin())) std::abort();
  }
  return 0;
}
