// Pure coding of the page image file: run-length code, header, plane lines.

#include <algorithm>

#include <xxhash.h>

#include "pagefile/pcx.h"

namespace zemtar {
namespace {

constexpr int kMaxRun = 63;
constexpr int kMaxBytesPerLine = 1024;

void Put16(std::uint8_t* out, int value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

int Get16(std::span<const std::uint8_t> in, std::size_t at) { return in[at] | in[at + 1] << 8; }

// Channel level 0..63 of a 6-bit palette value (channel 0 blue, 1 green, 2 red).
int Level63(std::uint8_t value, int channel) { return ChannelLevel(value, channel) / 85 * 21; }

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

std::array<std::uint8_t, kPcxHeaderSize> EncodePcxHeader(const PcxHeader& h) {
  std::array<std::uint8_t, kPcxHeaderSize> out{};
  out[0] = 0x0A;  // manufacturer
  out[1] = static_cast<std::uint8_t>(h.version);
  out[2] = static_cast<std::uint8_t>(h.encoding);
  out[3] = static_cast<std::uint8_t>(h.bits_per_pixel);
  Put16(&out[4], h.x_min);
  Put16(&out[6], h.y_min);
  Put16(&out[8], h.x_max);
  Put16(&out[10], h.y_max);
  Put16(&out[12], h.h_dpi);
  Put16(&out[14], h.v_dpi);
  std::copy(h.colours.begin(), h.colours.end(), out.begin() + 16);
  out[65] = static_cast<std::uint8_t>(h.planes);
  Put16(&out[66], h.bytes_per_line);
  return out;
}

std::optional<PcxHeader> ParsePcxHeader(std::span<const std::uint8_t> in) {
  if (in.size() < kPcxHeaderSize) return std::nullopt;
  PcxHeader h;
  h.version = in[1];
  h.encoding = in[2];
  h.bits_per_pixel = in[3];
  h.x_min = Get16(in, 4);
  h.y_min = Get16(in, 6);
  h.x_max = Get16(in, 8);
  h.y_max = Get16(in, 10);
  h.h_dpi = Get16(in, 12);
  h.v_dpi = Get16(in, 14);
  std::copy_n(in.begin() + 16, 48, h.colours.begin());
  h.planes = in[65];
  h.bytes_per_line = Get16(in, 66);
  return h;
}

std::vector<std::uint8_t> EncodePcxImage(const ImageView& image, const Palette& palette, int x1, int y1, int x2, int y2) {
  PcxHeader header;
  header.x_max = x2 - x1;
  header.y_max = y2 - y1;
  header.h_dpi = x2 - x1 + 1;
  header.v_dpi = y2 - y1 + 1;
  for (std::size_t i = 0; i < 16; ++i) {
    header.colours[3 * i] = static_cast<std::uint8_t>(Level63(palette[i], 2) * 4);
    header.colours[3 * i + 1] = static_cast<std::uint8_t>(Level63(palette[i], 1) * 4);
    header.colours[3 * i + 2] = static_cast<std::uint8_t>(Level63(palette[i], 0) * 4);
  }
  header.bytes_per_line = x2 / 8 - x1 / 8 + 1;
  const std::array<std::uint8_t, kPcxHeaderSize> head = EncodePcxHeader(header);
  std::vector<std::uint8_t> out(head.begin(), head.end());

  const int bytes_per_line = header.bytes_per_line;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes_per_line));
  const int first_x = 8 * (x1 / 8);
  for (int y = y1; y <= y2; ++y) {
    const std::uint8_t* row = image.Row(y);
    for (int plane = 0; plane < 4; ++plane) {
      for (int j = 0; j < bytes_per_line; ++j) {
        std::uint8_t byte = 0;
        for (int b = 0; b < 8; ++b) {
          const int x = first_x + 8 * j + b;
          if (x < image.width && ((row[x] >> plane) & 1) != 0) byte = static_cast<std::uint8_t>(byte | (0x80 >> b));
        }
        line[static_cast<std::size_t>(j)] = byte;
      }
      EncodePlaneLine(line, out);
    }
  }
  return out;
}

namespace {

constexpr std::array<std::uint8_t, 4> kStampMagic = {'Z', 'M', 'T', '1'};

void Put64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t Get64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

}  // namespace

std::uint64_t PageHash(std::uint64_t page, const PageImage& image) {
  return XXH3_64bits_withSeed(image.codes.data(), image.codes.size(), page);
}

std::optional<PageStamp> ReadPageStamp(std::span<const std::uint8_t> file) {
  if (file.size() < kPcxHeaderSize) return std::nullopt;
  const std::uint8_t* at = file.data() + kPageStampOffset;
  if (!std::equal(kStampMagic.begin(), kStampMagic.end(), at)) return std::nullopt;
  return PageStamp{Get64(at + 4), Get64(at + 12)};
}

std::vector<std::uint8_t> EncodePageFile(const PageImage& image, std::uint64_t page) {
  std::vector<std::uint8_t> file = EncodePcxImage(image.View(), kDefaultPalette, 0, 0, kScreenWidth - 1, kPageRows - 1);
  if (page != 0) {
    std::uint8_t* at = file.data() + kPageStampOffset;
    std::copy(kStampMagic.begin(), kStampMagic.end(), at);
    Put64(at + 4, page);
    Put64(at + 12, PageHash(page, image));
  }
  return file;
}

bool DecodePageFile(std::span<const std::uint8_t> file, PageImage& page) {
  const std::optional<PcxHeader> header = ParsePcxHeader(file);
  if (!header || header->bits_per_pixel != 1 || header->planes != 4 || header->bytes_per_line != kScreenWidth / 8 ||
      header->x_max - header->x_min + 1 != kScreenWidth || header->y_max - header->y_min + 1 != kPageRows) {
    return false;
  }
  PcxDecoder decoder(kPageRows, [&](int row, std::span<const std::uint8_t> codes) {
    std::copy(codes.begin(), codes.end(), page.codes.begin() + static_cast<std::ptrdiff_t>(row) * kScreenWidth);
  });
  decoder.Feed(file);
  return decoder.RowsDrawn() == kPageRows;
}

// ---------------------------------------------------------------- reader

PcxDecoder::PcxDecoder(int max_rows, RowSink sink) : max_rows_(max_rows), sink_(std::move(sink)) {
  header_.reserve(kPcxHeaderSize);
  if (max_rows_ <= 0) done_ = true;
}

void PcxDecoder::TakeHeader() {
  const PcxHeader header = *ParsePcxHeader(header_);
  const int planes = header.planes;
  const int bytes_per_line = header.bytes_per_line;
  if (header.bits_per_pixel != 1 || planes < 1 || planes > 4 || bytes_per_line < 1 || bytes_per_line > kMaxBytesPerLine) {
    done_ = true;  // a layout this reader does not draw
    return;
  }
  planes_ = planes;
  bytes_per_line_ = bytes_per_line;
  row_.assign(static_cast<std::size_t>(planes_ * bytes_per_line_), 0);
  codes_.assign(static_cast<std::size_t>(8 * bytes_per_line_), 0);
  data_left_ = 2 * row_.size() * static_cast<std::size_t>(max_rows_);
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
    if (data_left_ == 0) {
      done_ = true;
      break;
    }
    --data_left_;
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

}  // namespace zemtar
