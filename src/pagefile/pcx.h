// The page image file: a ZSoft PCX image, version 5, 1 bit per pixel in 4 planes,
// run-length encoded, 128-byte header and no trailing palette. The coding is kept
// as pure functions over memory so that it can be tested and fuzzed without a
// screen or a file; explorer/screen_file.h joins it to the screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include <array>
#include <optional>

#include "page/image.h"

namespace zemtar {

// The page file lies in the current directory. It is probed for and read as
// "prime000.pcx" and written as "PRIME000.pcx"; the names match in any letter case,
// so both reach the same file.
inline constexpr std::string_view kPageFileReadName = "prime000.pcx";
inline constexpr std::string_view kPageFileWriteName = "PRIME000.pcx";

inline constexpr std::size_t kPcxHeaderSize = 128;
// The reader takes the file in blocks of this size.
inline constexpr std::size_t kPcxReadBlock = 29'952;

// Appends the run-length code of one plane line: runs of equal bytes up to 63 long,
// a single byte below 0xC0 as itself, every other run as 0xC0 + length, value.
void EncodePlaneLine(std::span<const std::uint8_t> line, std::vector<std::uint8_t>& out);

// The header fields this program writes and reads.
struct PcxHeader {
  int version = 5;
  int encoding = 1;
  int bits_per_pixel = 1;
  int x_min = 0;
  int y_min = 0;
  int x_max = 0;
  int y_max = 0;
  int h_dpi = 0;  // the writer puts the image's width and height here
  int v_dpi = 0;
  std::array<std::uint8_t, 48> colours{};  // 16 RGB triplets, 8 bits a channel
  int planes = 4;
  int bytes_per_line = 0;
};
std::array<std::uint8_t, kPcxHeaderSize> EncodePcxHeader(const PcxHeader& header);
// The fields of the first 128 bytes; nothing when there are fewer.
std::optional<PcxHeader> ParsePcxHeader(std::span<const std::uint8_t> bytes);

// The whole file for the rectangle x1..x2, y1..y2 (ends inclusive, already inside
// the image) of an image shown through `palette`.
std::vector<std::uint8_t> EncodePcxImage(const ImageView& image, const Palette& palette, int x1, int y1, int x2, int y2);
inline std::vector<std::uint8_t> EncodePcxImage(const Raster& raster, const Palette& palette, int x1, int y1, int x2, int y2) {
  return EncodePcxImage(ViewOf(raster), palette, x1, y1, x2, y2);
}
// Every page file but page 0's carries a stamp in the header's unused bytes: the page
// it holds and a hash of its colour codes, so that a reader knows a copy of another
// page or a damaged file for what it is. Page 0's file has none: it stays exactly as
// zemtar0 saves it, and is known by its content.
inline constexpr std::size_t kPageStampOffset = 74;
struct PageStamp {
  std::uint64_t page = 0;
  std::uint64_t hash = 0;
};
// The hash of a page's colour codes, seeded with its number.
std::uint64_t PageHash(std::uint64_t page, const PageImage& image);
// The stamp of a page file; nothing for a file without one (page 0, or written before
// files were stamped).
std::optional<PageStamp> ReadPageStamp(std::span<const std::uint8_t> file);

// The page file of page `page`: all 469 rows under the default palette, as the
// painter saves page 0, and the stamp for every other page.
std::vector<std::uint8_t> EncodePageFile(const PageImage& image, std::uint64_t page);
// Decodes a page file into a page image; false when it is not a complete page of
// 640 x 469 pixels in 4 planes.
bool DecodePageFile(std::span<const std::uint8_t> file, PageImage& page);

// Decodes a PCX byte stream, fed in pieces of any size, into rows of colour codes.
//
// Accepted layouts: 1 bit per pixel in 1 to 4 planes (plane p is bit p of the colour
// code; missing planes give 0 bits), 1 to 1024 bytes per plane line. A header with
// any other layout, or a file shorter than its header, draws nothing. The manufacturer,
// version, encoding, window, resolutions and palette fields are not used.
//
// The stream is decoded as one sequence of runs: a count byte 0xC0 + n repeats the
// next byte n times (n = 0 gives nothing), any other byte stands for itself. A run
// that goes past the end of a plane line carries on into the next one. A screen row
// is handed on once all of its plane lines are complete, so a truncated file gives
// the rows its data covers. After max_rows rows decoding stops and the rest of the
// data is ignored; so it does once the data after the header is longer than twice
// the bytes of max_rows rows, more than any encoder can need for them (a file of
// empty runs would otherwise be read to its end).
class PcxDecoder {
 public:
  // Receives row number r (from 0) as 8 * bytes-per-line colour codes, leftmost first.
  using RowSink = std::function<void(int row, std::span<const std::uint8_t> codes)>;
  PcxDecoder(int max_rows, RowSink sink);
  void Feed(std::span<const std::uint8_t> bytes);
  // True once no more input can change the raster.
  bool Done() const { return done_; }
  int RowsDrawn() const { return rows_drawn_; }

 private:
  void TakeHeader();
  void Put(std::uint8_t value, int count);
  void DrawRow();

  int max_rows_;
  RowSink sink_;
  std::vector<std::uint8_t> header_;
  int planes_ = 0;
  int bytes_per_line_ = 0;
  std::vector<std::uint8_t> row_;    // planes_ * bytes_per_line_ bytes of the current row
  std::vector<std::uint8_t> codes_;  // the row as colour codes
  std::size_t filled_ = 0;
  int pending_count_ = -1;     // a count byte waiting for its value
  std::size_t data_left_ = 0;  // bytes after the header still worth reading
  int rows_drawn_ = 0;
  bool done_ = false;
};

// Draws a whole PCX file held in memory onto a raster with its first pixel at
// (left, top), clipped to the raster; returns the number of rows drawn.
int DecodePcx(std::span<const std::uint8_t> file, Raster& raster, int top, int left);

}  // namespace zemtar
