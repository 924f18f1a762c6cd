// A page file that cannot be used is told as its kind of failure, with the file and the
// numbers that say what is wrong, beside the command line's English words: each way a
// file can be wrong made on purpose, the page's count of primes from the primesieve
// program (page 7, 31,500,000 to 35,999,999, holds 259,429 primes).
#include "pagefile/page_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "page/builder.h"
#include "pagefile/pcx.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

using testing::ScratchDir;
using testing::WriteBytes;

constexpr std::uint64_t kPage = 7;
constexpr std::uint64_t kPrimesOfPage7 = 259'429;  // primesieve 31500000 35999999 -c

TEST(PageFileProblems, EachWayAFileIsWrongHasItsKind) {
  const ScratchDir dir;
  PageImage built;
  BuildPage(kPage, built);
  const std::vector<std::uint8_t> good = EncodePageFile(built, kPage);
  // An unstamped file of `image`: the stamp's magic gone.
  const auto unstamped = [&](const PageImage& image) {
    std::vector<std::uint8_t> bytes = EncodePageFile(image, kPage);
    std::memset(bytes.data() + kPageStampOffset, 0, 4);
    return bytes;
  };
  // One candidate more or less, at the first pixel: another count of primes.
  PageImage one_off = built;
  const bool had = (one_off.codes[0] & 1) != 0;
  one_off.codes[0] ^= 1;
  // Two candidates of one pixel swapped (one prime less, one more): the same count.
  PageImage swapped = built;
  std::size_t at = 1000;
  while (at < swapped.codes.size() && ((swapped.codes[at] ^ (swapped.codes[at] >> 1)) & 1) == 0) ++at;
  ASSERT_LT(at, swapped.codes.size());
  swapped.codes[at] ^= 3;

  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::uint64_t read_as;
    ProblemKind kind;
    std::vector<std::string> args_after_file;
  };
  const std::vector<Case> cases = {
      {"missing", [](const auto&) {}, kPage, ProblemKind::kPageFileUnreadable, {std::strerror(ENOENT)}},
      {"folder", [](const auto& f) { std::filesystem::create_directory(f); }, kPage, ProblemKind::kPageFileNotRegular, {}},
      {"too large",
       [&](const auto& f) { WriteBytes(f, std::vector<std::uint8_t>(4 << 20, 0)); },
       kPage,
       ProblemKind::kPageFileTooLarge,
       {}},
      {"truncated",
       [&](const auto& f) { WriteBytes(f, std::vector<std::uint8_t>(good.begin(), good.begin() + 200)); },
       kPage,
       ProblemKind::kPageFileIncomplete,
       {}},
      {"another page's",
       [&](const auto& f) { WriteBytes(f, good); },
       kPage + 1,
       ProblemKind::kPageFileOtherPage,
       {std::to_string(kPage), std::to_string(kPage + 1)}},
      {"damaged",  // a byte of the image's data changed: it still decodes, but not to the stamp's hash
       [&](const auto& f) {
         std::vector<std::uint8_t> bytes = good;
         bytes[5000] ^= 0x55;
         WriteBytes(f, bytes);
       },
       kPage,
       ProblemKind::kPageFileDamaged,
       {}},
      {"page 0 of another page",
       [&](const auto& f) { WriteBytes(f, unstamped(built)); },
       0,
       ProblemKind::kPageFileNotPageZero,
       {}},
      {"unstamped, another count",
       [&](const auto& f) { WriteBytes(f, unstamped(one_off)); },
       kPage,
       ProblemKind::kPageFileOtherPrimes,
       {std::to_string(had ? kPrimesOfPage7 - 1 : kPrimesOfPage7 + 1), std::to_string(kPage), std::to_string(kPrimesOfPage7)}},
      {"unstamped, the same count",
       [&](const auto& f) { WriteBytes(f, unstamped(swapped)); },
       kPage,
       ProblemKind::kPageFileDiffers,
       {std::to_string(kPage), std::to_string(at / 640), std::to_string(at % 640)}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::filesystem::path file = dir / ("case" + std::to_string(n++) + ".pcx");
    c.make(file);
    PageImage image;
    std::string error;
    Problem problem;
    EXPECT_FALSE(ReadPageFile(file, c.read_as, image, &error, nullptr, &problem)) << c.name;
    std::vector<std::string> args = {file.string()};
    args.insert(args.end(), c.args_after_file.begin(), c.args_after_file.end());
    EXPECT_EQ(problem.kind, c.kind) << c.name << ": " << error;
    EXPECT_EQ(problem.args, args) << c.name << ": " << error;
    // The English words name the file too, for the command line.
    EXPECT_NE(error.find(file.string()), std::string::npos) << c.name << ": " << error;
  }
  // The good file is read, and names no problem.
  WriteBytes(dir / "good.pcx", good);
  PageImage image;
  std::string error;
  Problem problem;
  EXPECT_TRUE(ReadPageFile(dir / "good.pcx", kPage, image, &error, nullptr, &problem)) << error;
  EXPECT_EQ(image.codes, built.codes);
}

}  // namespace
}  // namespace zemtar
