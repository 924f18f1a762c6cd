// Page image file operations between the screen and the file system.

#include <fcntl.h>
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
  const int left = std::max(std::min(x1, x2), 0);
  const int right = std::min(std::max(x1, x2), kScreenWidth - 1);
  const int top = std::max(std::min(y1, y2), 0);
  const int bottom = std::min(std::max(y1, y2), kScreenHeight - 1);
  if (left > right || top > bottom) return;
  const std::vector<std::uint8_t> file =
      EncodePcxImage(platform.Pixels(), platform.CurrentPalette(), left, top, right, bottom);
  WriteFileAtomically(platform.ResolveFile(file_name), file);
}

void LoadPcxImage(Platform& platform, int top_row, int left_column, std::string_view file_name, int options) {
  (void)options;  // only 0 exists: the palette stays and the image goes to the shown page
  if (top_row < 0 || top_row >= kScreenHeight) return;
  const int left = 8 * left_column;
  // Read only: a page file that may be read but not changed still loads. Only a
  // regular file is read; opening does not block on a FIFO of that name.
  const int fd = ::open(platform.ResolveFile(file_name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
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
