#include "pagefile/page_file.h"

#include <algorithm>
#include <vector>

#include "files/files.h"
#include "page/builder.h"
#include "page/digits.h"
#include "page/model.h"
#include "page/stats.h"
#include "pagefile/pcx.h"

namespace zemtar {
namespace {

// A page file is at most this large: a header and every byte of its rows coded twice.
constexpr std::size_t kMaxPageFile = kPcxHeaderSize + 2 * 4 * 80 * kPageRows + 1024;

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
  // Written before files were stamped: it is compared with the page built in memory,
  // bit for bit, so that a change that keeps the count of primes is found too.
  PageImage built;
  BuildPage(page, built);
  if (built.codes == image.codes) return true;
  const std::uint64_t held = ComputeStats(page, image, nullptr).primes;
  const std::uint64_t counted = ComputeStats(page, built, nullptr).primes;
  if (held != counted) {
    *why = "has no checksum and holds " + Grouped(held, ',') + " primes, where page " + std::to_string(page) + " has " +
           Grouped(counted, ',');
    return false;
  }
  const auto at = static_cast<std::size_t>(std::mismatch(image.codes.begin(), image.codes.end(), built.codes.begin()).first -
                                           image.codes.begin());
  *why = "has no checksum and differs from page " + std::to_string(page) + " at row " +
         std::to_string(at / static_cast<std::size_t>(kScreenWidth)) + ", pixel " +
         std::to_string(at % static_cast<std::size_t>(kScreenWidth)) + ", though it holds as many primes";
  return false;
}

}  // namespace

bool ReadPageFile(const std::filesystem::path& path, std::uint64_t page, PageImage& image, std::string* error, bool* unstamped) {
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

}  // namespace zemtar
