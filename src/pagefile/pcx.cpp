#include "pagefile/pcx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace zemtar {
namespace {

constexpr int kMaxRun = 63;
constexpr int kMaxBytesPerLine = 1024;

void Put16(std::vector<std::uint8_t>& out, std::size_t at, int value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

int Get16(const std::vector<std::uint8_t>& in, std::size_t at) { return in[at] | in[at + 1] << 8; }

// Channel level 0..63 of a 6-bit palette value (channel 0 blue, 1 green, 2 red).
int Level63(std::uint8_t value, int channel) { return ChannelLevel(value, channel) / 85 * 21; }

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

// ---------------------------------------------------------------- writer

void EncodePlaneLine(std::span<const std::uint8_t> line, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < line.size()) {
    const std::uint8_t value = line[i];
    std::size_t run = 1;
    while (i + run < line.size() && line[i + run] == value && run < kMaxRun) ++run;
    if (run == 1 && value < 0xC0) {
      out.push_back(value);
    } else {
      out.push_back(static_cast<std::uint8_t>(0xC0 + run));
      out.push_back(value);
    }
    i += run;
  }
}

std::vector<std::uint8_t> EncodePcxImage(const Raster& raster, const Palette& palette, int x1, int y1, int x2,
                                         int y2) {
  const int bytes_per_line = x2 / 8 - x1 / 8 + 1;
  std::vector<std::uint8_t> out(kPcxHeaderSize, 0);
  out[0] = 0x0A;  // manufacturer
  out[1] = 5;     // version
  out[2] = 1;     // run-length encoding
  out[3] = 1;     // bits per pixel in each plane
  Put16(out, 8, x2 - x1);
  Put16(out, 10, y2 - y1);
  Put16(out, 12, x2 - x1 + 1);
  Put16(out, 14, y2 - y1 + 1);
  for (std::size_t i = 0; i < 16; ++i) {
    out[16 + 3 * i] = static_cast<std::uint8_t>(Level63(palette[i], 2) * 4);
    out[17 + 3 * i] = static_cast<std::uint8_t>(Level63(palette[i], 1) * 4);
    out[18 + 3 * i] = static_cast<std::uint8_t>(Level63(palette[i], 0) * 4);
  }
  out[65] = 4;  // planes
  Put16(out, 66, bytes_per_line);

  std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes_per_line));
  const int first_x = 8 * (x1 / 8);
  for (int y = y1; y <= y2; ++y) {
    const std::uint8_t* row = raster.data() + static_cast<std::size_t>(y) * kScreenWidth;
    for (int plane = 0; plane < 4; ++plane) {
      for (int j = 0; j < bytes_per_line; ++j) {
        std::uint8_t byte = 0;
        for (int b = 0; b < 8; ++b) {
          const int x = first_x + 8 * j + b;
          if (x < kScreenWidth && ((row[x] >> plane) & 1) != 0) byte = static_cast<std::uint8_t>(byte | (0x80 >> b));
        }
        line[static_cast<std::size_t>(j)] = byte;
      }
      EncodePlaneLine(line, out);
    }
  }
  return out;
}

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

// ---------------------------------------------------------------- reader

PcxDecoder::PcxDecoder(int max_rows, RowSink sink) : max_rows_(max_rows), sink_(std::move(sink)) {
  header_.reserve(kPcxHeaderSize);
  if (max_rows_ <= 0) done_ = true;
}

void PcxDecoder::TakeHeader() {
  const int bits_per_pixel = header_[3];
  const int planes = header_[65];
  const int bytes_per_line = Get16(header_, 66);
  if (bits_per_pixel != 1 || planes < 1 || planes > 4 || bytes_per_line < 1 || bytes_per_line > kMaxBytesPerLine) {
    done_ = true;  // a layout this reader does not draw
    return;
  }
  planes_ = planes;
  bytes_per_line_ = bytes_per_line;
  row_.assign(static_cast<std::size_t>(planes_ * bytes_per_line_), 0);
  codes_.assign(static_cast<std::size_t>(8 * bytes_per_line_), 0);
}

void PcxDecoder::DrawRow() {
  std::fill(codes_.begin(), codes_.end(), std::uint8_t{0});
  for (int plane = 0; plane < planes_; ++plane) {
    const std::uint8_t* line = row_.data() + static_cast<std::size_t>(plane * bytes_per_line_);
    for (int j = 0; j < bytes_per_line_; ++j) {
      for (int b = 0; b < 8; ++b) {
        if (((line[j] >> (7 - b)) & 1) != 0) codes_[static_cast<std::size_t>(8 * j + b)] |= static_cast<std::uint8_t>(1 << plane);
      }
    }
  }
  sink_(rows_drawn_, codes_);
  filled_ = 0;
  if (++rows_drawn_ >= max_rows_) done_ = true;
}

void PcxDecoder::Put(std::uint8_t value, int count) {
  while (count > 0 && !done_) {
    const std::size_t room = row_.size() - filled_;
    const std::size_t n = std::min(room, static_cast<std::size_t>(count));
    std::fill_n(row_.begin() + static_cast<std::ptrdiff_t>(filled_), n, value);
    filled_ += n;
    count -= static_cast<int>(n);
    if (filled_ == row_.size()) DrawRow();
  }
}

void PcxDecoder::Feed(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (!done_ && i < bytes.size() && header_.size() < kPcxHeaderSize) {
    header_.push_back(bytes[i++]);
    if (header_.size() == kPcxHeaderSize) TakeHeader();
  }
  for (; !done_ && i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (pending_count_ >= 0) {
      const int count = pending_count_;
      pending_count_ = -1;
      Put(b, count);
    } else if (b >= 0xC0) {
      pending_count_ = b & 0x3F;
    } else {
      Put(b, 1);
    }
  }
}

int DecodePcx(std::span<const std::uint8_t> file, Raster& raster, int top, int left) {
  PcxDecoder decoder(kScreenHeight - top, [&](int row, std::span<const std::uint8_t> codes) {
    const int y = top + row;
    if (y < 0 || y >= kScreenHeight) return;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const int x = left + static_cast<int>(i);
      if (x >= 0 && x < kScreenWidth) raster[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] = codes[i];
    }
  });
  decoder.Feed(file);
  return decoder.RowsDrawn();
}

void LoadPcxImage(Platform& platform, int top_row, int left_column, std::string_view file_name, int options) {
  (void)options;  // only 0 exists: the palette stays and the image goes to the shown page
  if (top_row < 0 || top_row >= kScreenHeight) return;
  const int left = 8 * left_column;
  const int fd = ::open(platform.ResolveFile(file_name).c_str(), O_RDONLY | O_CLOEXEC);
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
