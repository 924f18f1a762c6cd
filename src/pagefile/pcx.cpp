// Page image file operations between the screen and the file system.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "pagefile/pcx.h"
#include "platform/platform.h"

namespace zemtar {
namespace {

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // mkstemp makes the file private; give it the mode of a normally created file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ok = ::fchmod(fd, 0666 & ~mask) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void SavePcxRegion(Platform& platform, std::string_view file_name, int x1, int y1, int x2, int y2) {
  const ScreenRect r = ClipToScreen(x1, y1, x2, y2);
  if (r.Empty()) return;
  const std::vector<std::uint8_t> file = EncodePcxImage(platform.Pixels(), platform.CurrentPalette(), r.x1, r.y1, r.x2, r.y2);
  WriteFileAtomically(platform.ResolveFile(file_name), file);
}

void LoadPcxImage(Platform& platform, int top_row, int left_column, std::string_view file_name, int options) {
  (void)options;  // only 0 exists: the palette stays and the image goes to the shown page
  if (top_row < 0 || top_row >= kScreenHeight) return;
  const int left = 8 * left_column;
  // Read only: a page file that may be read but not changed still loads.
  const int fd = platform.OpenRegularFile(file_name);
  if (fd < 0) return;
  PcxDecoder decoder(kScreenHeight - top_row, [&](int row, std::span<const std::uint8_t> codes) {
    platform.PutPixelRow(left, top_row + row, codes);
  });
  std::vector<std::uint8_t> block(kPcxReadBlock);
  while (!decoder.Done()) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    decoder.Feed(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
}

}  // namespace zemtar
