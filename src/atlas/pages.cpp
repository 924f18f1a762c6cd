#include "atlas/pages.h"

#include <system_error>
#include <vector>

#include <primesieve.hpp>

#include "atlas/numbers.h"
#include "page/stats.h"
#include "pagefile/atlas_files.h"
#include "pagefile/pcx.h"
#include "platform/files.h"

namespace zemtar {
namespace {

// A page file is at most this large: a header and every byte of its rows coded twice.
constexpr std::size_t kMaxPageFile = kPcxHeaderSize + 2 * 4 * 80 * kPageImageRows + 1024;

// Page 0 as zemtar0 saves it, built once.
const PageImage& PageZero() {
  static const PageImage image = [] {
    PageImage built;
    BuildPage(0, built);
    return built;
  }();
  return image;
}

// Whether `image`, decoded from `bytes`, is page `page` intact (else *why says why).
bool HoldsPage(std::span<const std::uint8_t> bytes, std::uint64_t page, const PageImage& image, std::string* why) {
  if (const std::optional<PageStamp> stamp = ReadPageStamp(bytes)) {
    if (stamp->page != page) {
      *why = "holds page " + std::to_string(stamp->page) + ", not page " + std::to_string(page);
      return false;
    }
    if (stamp->hash != PageHash(page, image)) {
      *why = "is damaged: its bits do not match its checksum";
      return false;
    }
    return true;
  }
  if (page == 0) {
    if (image.codes == PageZero().codes) return true;
    *why = "does not hold page 0 as zemtar0 saves it";
    return false;
  }
  // Written before files were stamped: its primes are counted against libprimesieve's.
  const std::uint64_t first = page * kPageStride;
  const std::uint64_t counted = primesieve::count_primes(first, LastNumberOf(page));
  const std::uint64_t held = ComputeStats(page, image, nullptr).primes;
  if (held == counted) return true;
  *why = "has no checksum and holds " + Grouped(held, ',') + " primes, where page " + std::to_string(page) + " has " +
         Grouped(counted, ',');
  return false;
}

}  // namespace

bool PathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool ReadPageFile(const std::filesystem::path& path, std::uint64_t page, PageImage& image, std::string* error,
                  bool* unstamped) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, kMaxPageFile, error)) return false;
  if (!DecodePageFile(bytes, image)) {
    *error = path.string() + " is not a complete page file (640 x 469, 4 planes)";
    return false;
  }
  std::string why;
  if (!HoldsPage(bytes, page, image, &why)) {
    *error = path.string() + " " + why;
    return false;
  }
  if (unstamped) *unstamped = page != 0 && !ReadPageStamp(bytes);
  return true;
}

bool PageSource::Read(std::uint64_t page, PageImage& out, bool* from_file, std::string* error) {
  *from_file = false;
  const std::filesystem::path file = FindPageFile(atlas_, page);
  if (!PathExists(file)) return true;
  std::string why;
  if (ReadPageFile(file, page, out, &why)) {
    *from_file = true;
    return true;
  }
  if (policy_.strict) {
    *error = why;
    return false;
  }
  if (policy_.told) policy_.told(why + "; page " + std::to_string(page) + " is built in memory instead");
  return true;
}

bool PageSource::Get(std::uint64_t page, PageImage& out, std::string* error) {
  bool from_file = false;
  if (!Read(page, out, &from_file, error)) return false;
  if (!from_file) Build(page, out);
  return true;
}

bool PageSource::GetHead(std::uint64_t page, PageImage& out, std::string* error) {
  bool from_file = false;
  if (!Read(page, out, &from_file, error)) return false;
  if (from_file) return true;
  if (!builder_ || builder_->Page() != page) builder_.emplace(page, page);
  builder_->NextRows(out, 1);
  builder_.reset();  // the stream stopped inside the page
  return true;
}

void PageSource::Build(std::uint64_t page, PageImage& out) {
  if (!builder_ || builder_->Page() != page) builder_.emplace(page, std::max(page, last_hint_));
  builder_->Next(out);
}

}  // namespace zemtar
