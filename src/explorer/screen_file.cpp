#include "explorer/screen_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "pagefile/pcx.h"
#include "platform/platform.h"

namespace zemtar {
bool SavePcxRegion(Platform& platform, std::string_view file_name, int x1, int y1, int x2, int y2, std::string* error) {
  const ScreenRect r = ClipToScreen(x1, y1, x2, y2, platform.ScreenWidth());
  if (r.Empty()) return true;
  // The raster's rows are as long as the screen is wide.
  const ImageView screen{platform.Pixels().data(), platform.ScreenWidth(), kScreenHeight};
  const std::vector<std::uint8_t> file = EncodePcxImage(screen, platform.CurrentPalette(), r.x1, r.y1, r.x2, r.y2);
  return ReplaceFileAtomically(platform.ResolveForWriting(file_name), file, error);
}

void LoadPcxImage(Platform& platform, int top_row, int left_column, std::string_view file_name, int options) {
  (void)options;  // only 0 exists: the palette stays and the image goes to the shown page
  if (top_row < 0 || top_row >= kScreenHeight) return;
  const int left = 8 * left_column;
  // Read only: a page file that may be read but not changed still loads.
  const FileHandle fd = platform.OpenRegularFile(file_name);
  if (!fd) return;
  PcxDecoder decoder(kScreenHeight - top_row,
                     [&](int row, std::span<const std::uint8_t> codes) { platform.PutPixelRow(left, top_row + row, codes); });
  std::vector<std::uint8_t> block(kPcxReadBlock);
  while (!decoder.Done()) {
    const ssize_t n = ::read(fd.Get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    decoder.Feed(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace zemtar
