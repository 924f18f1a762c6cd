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

// Whether `image`, decoded from `bytes`, is page `page` intact (else *why says why, and
// *kind is what is wrong: the file's name comes first in its arguments).
bool HoldsPage(std::span<const std::uint8_t> bytes, std::uint64_t page, const PageImage& image, std::string* why,
               const std::string& file, Problem* kind) {
  if (const std::optional<PageStamp> stamp = ReadPageStamp(bytes)) {
    if (stamp->page != page) {
      *why = "holds page " + std::to_string(stamp->page) + ", not page " + std::to_string(page);
      *kind = MakeProblem(ProblemKind::kPageFileOtherPage, {file, stamp->page, page});
      return false;
    }
    if (stamp->hash != PageHash(page, image)) {
      *why = "is damaged: its bits do not match its checksum";
      *kind = MakeProblem(ProblemKind::kPageFileDamaged, {file});
      return false;
    }
    return true;
  }
  if (page == 0) {
    if (image.codes == PageZero().codes) return true;
    *why = "does not hold page 0 as zemtar0 saves it";
    *kind = MakeProblem(ProblemKind::kPageFileNotPageZero, {file});
    return false;
  }
  // Past 2^64 - 1 every file the atlas writes is stamped; one without a stamp is no
  // page of it.
  if (page > kLastPage) {
    *why = "has no checksum, which every page file past 2^64 - 1 carries";
    *kind = MakeProblem(ProblemKind::kPageFileDamaged, {file});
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
    *kind = MakeProblem(ProblemKind::kPageFileOtherPrimes, {file, held, page, counted});
    return false;
  }
  const auto at = static_cast<std::size_t>(std::mismatch(image.codes.begin(), image.codes.end(), built.codes.begin()).first -
                                           image.codes.begin());
  const std::size_t row = at / static_cast<std::size_t>(kScreenWidth);
  const std::size_t pixel = at % static_cast<std::size_t>(kScreenWidth);
  *why = "has no checksum and differs from page " + std::to_string(page) + " at row " + std::to_string(row) + ", pixel " +
         std::to_string(pixel) + ", though it holds as many primes";
  *kind = MakeProblem(ProblemKind::kPageFileDiffers, {file, page, std::uint64_t{row}, std::uint64_t{pixel}});
  return false;
}

// The kind of a failure to read the file at all; the system's words are what its message
// says after the file's name.
Problem ReadProblem(ReadFault fault, const std::string& file, const std::string& message) {
  switch (fault) {
    case ReadFault::kNotRegular: return MakeProblem(ProblemKind::kPageFileNotRegular, {file});
    case ReadFault::kTooLarge: return MakeProblem(ProblemKind::kPageFileTooLarge, {file});
    case ReadFault::kNone:
    case ReadFault::kSystem: break;
  }
  const std::string prefix = file + ": ";
  const std::size_t at = message.find(prefix);
  return MakeProblem(ProblemKind::kPageFileUnreadable,
                     {file, at == std::string::npos ? message : message.substr(at + prefix.size())});
}

}  // namespace

void KeepBelow2To64(std::uint64_t page, PageImage& image) {
  if (page != kLastPage) return;
  // The last pixel that covers a number below 2^64 covers only 2^64 - 1 of them, no candidate.
  std::fill(image.codes.begin() + (PixelsOn(kLastPage) - 1), image.codes.end(), std::uint8_t{0});
}

bool ReadPageFile(const std::filesystem::path& path, std::uint64_t page, PageImage& image, std::string* error, bool* unstamped,
                  Problem* problem) {
  Problem kind;
  const std::string file = path.string();
  const auto failed = [&] {
    if (problem != nullptr) *problem = std::move(kind);
    return false;
  };
  std::vector<std::uint8_t> bytes;
  ReadFault fault = ReadFault::kNone;
  std::string message;
  if (!ReadWholeFile(path, bytes, kMaxPageFile, &message, &fault)) {
    kind = ReadProblem(fault, file, message);
    *error = std::move(message);
    return failed();
  }
  if (!DecodePageFile(bytes, image)) {
    *error = file + " is not a complete page file (640 x 469, 4 planes)";
    kind = MakeProblem(ProblemKind::kPageFileIncomplete, {file});
    return failed();
  }
  std::string why;
  if (!HoldsPage(bytes, page, image, &why, file, &kind)) {
    *error = file + " " + why;
    return failed();
  }
  if (unstamped) *unstamped = page != 0 && !ReadPageStamp(bytes);
  return true;
}

}  // namespace zemtar
