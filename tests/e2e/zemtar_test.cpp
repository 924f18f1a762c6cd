// End-to-end: zemtar, the program for many pages, run as a user runs it, checked
// against primesieve's command, netpbm and zemtar0's own page file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <array>
#include <primesieve.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "page/builder.h"
#include "page/model.h"
#include "pagefile/atlas_files.h"
#include "pagefile/pcx.h"
#include "platform/glyphs.h"
#include "support/commands.h"
#include "support/painted_page_file.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CommandOutput;

// The real program in a folder of its own.
class Zemtar : public ::testing::Test {
 protected:
  // Runs zemtar with the arguments (a shell word list) in the folder; returns its
  // standard output and error, and sets status_.
  std::string Run(const std::string& args) {
    return testing::RunIn(dir_.path(), std::string(ZEMTAR_ATLAS_BINARY) + " " + args, &status_);
  }
  std::filesystem::path Page(std::uint64_t p) const { return PageFilePath(dir_.path(), p); }
  std::vector<std::string> Hidden() const {
    std::vector<std::string> hidden;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (e.path().filename().string()[0] == '.') hidden.push_back(e.path().string());
    }
    return hidden;
  }
  testing::ScratchDir dir_;
  int status_ = -1;
};

TEST_F(Zemtar, BuildThenVerifyAndPageZeroIsZemtar0s) {
  const std::string built = Run("build 0-2,999-1001,222222 -q");
  EXPECT_EQ(status_, 0) << built;
  EXPECT_NE(built.find("7 pages built"), std::string::npos) << built;
  EXPECT_EQ(testing::ReadBytes(Page(0)), testing::PageFile());
  for (std::uint64_t p : {1ULL, 2ULL, 999ULL, 1000ULL, 1001ULL, 222'222ULL}) EXPECT_TRUE(std::filesystem::exists(Page(p))) << p;
  const std::string checked = Run("verify 0-2,999-1001,222222 -q");
  EXPECT_EQ(status_, 0) << checked;
  EXPECT_NE(checked.find("7 pages checked: all right"), std::string::npos) << checked;
  // A second build keeps what is there.
  EXPECT_NE(Run("build 0-2 -q").find("0 pages built, 3 already there"), std::string::npos);
  // zemtar0's page file, in its own spelling, is page 0 for zemtar too.
  std::filesystem::rename(Page(0), dir_ / "PRIME000.pcx");
  EXPECT_NE(Run("verify 0 -q").find("all right"), std::string::npos);
  EXPECT_NE(Run("build 0 -q --force").find("1 pages built"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Page(0)));  // rewritten in the spelling that was there
  EXPECT_EQ(testing::ReadBytes(dir_ / "PRIME000.pcx"), testing::PageFile());
  EXPECT_TRUE(Hidden().empty());
}

TEST_F(Zemtar, VerifyNamesTheFirstWrongGroupAndMissingPages) {
  Run("build 222222 -q");
  ASSERT_EQ(status_, 0);
  PageImage image;
  ASSERT_TRUE(DecodePageFile(testing::ReadBytes(Page(222'222)), image));
  // 1,000,000,000,039 is prime: it sits in the right pixel of the pair (108, 109) of row 104.
  image.At(109, 104) = static_cast<std::uint8_t>(image.At(109, 104) ^ 4);
  testing::WriteBytes(Page(222'222), EncodePageFile(image, 222'222));
  const std::string out = Run("verify 222222 -q");
  EXPECT_EQ(status_, 1);
  EXPECT_NE(out.find("wrong at number 1000000000039 (row 104, x 109): not marked, but it is prime"), std::string::npos) << out;
  const std::string file = Run("verify " + Page(222'222).string() + " --page 222222");
  EXPECT_EQ(status_, 1);
  EXPECT_NE(file.find("1000000000039"), std::string::npos) << file;
  EXPECT_NE(Run("verify 5 -q").find("page 5: missing"), std::string::npos);
  EXPECT_EQ(status_, 1);
  testing::WriteBytes(Page(6), {1, 2, 3});
  EXPECT_NE(Run("verify 6 -q").find("not a complete page file"), std::string::npos);
  EXPECT_EQ(status_, 1);
}

TEST_F(Zemtar, InterruptedBuildLeavesWholeFilesAndResumes) {
  constexpr std::uint64_t kFirst = 222'222;
  constexpr std::uint64_t kPages = 120;
  // Ctrl+C ends it with status 130; a kill -9 of the run after it, at once.
  for (const int signal : {SIGINT, SIGKILL}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
      const std::string pages = std::to_string(kFirst) + "-" + std::to_string(kFirst + kPages - 1);
      ::execl(ZEMTAR_ATLAS_BINARY, ZEMTAR_ATLAS_BINARY, "build", pages.c_str(), "-j", "2", "-q", nullptr);
      ::_exit(127);
    }
    // Stop it once some pages (more than the last run left) are there.
    const std::uint64_t wait_for = kFirst + (signal == SIGINT ? 6 : 40);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && !std::filesystem::exists(Page(wait_for))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (signal == SIGINT) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 130);
    }
    EXPECT_TRUE(Hidden().empty()) << signal;
  }
  // Whatever is there is a whole page file.
  std::uint64_t present = 0;
  for (std::uint64_t p = kFirst; p < kFirst + kPages; ++p) {
    if (!std::filesystem::exists(Page(p))) continue;
    ++present;
    PageImage image;
    EXPECT_TRUE(DecodePageFile(testing::ReadBytes(Page(p)), image)) << p;
  }
  EXPECT_GT(present, 0U);
  EXPECT_LT(present, kPages);
  // The next build does the rest.
  const std::string resumed = Run("build " + std::to_string(kFirst) + "-" + std::to_string(kFirst + kPages - 1) + " -q");
  EXPECT_EQ(status_, 0);
  EXPECT_NE(resumed.find(std::to_string(kPages - present) + " pages built, " + std::to_string(present) + " already there"),
            std::string::npos)
      << resumed;
  const std::string checked =
      Run("verify " + std::to_string(kFirst + kPages - 3) + "-" + std::to_string(kFirst + kPages - 1) + " -q");
  EXPECT_NE(checked.find("3 pages checked: all right"), std::string::npos) << checked;
}

// A count of primesieve's command for [a, b].
std::uint64_t Primesieve(std::uint64_t a, std::uint64_t b, const char* option) {
  return std::stoull(CommandOutput("primesieve " + std::to_string(a) + " " + std::to_string(b) + " " + option + " -q"));
}

TEST_F(Zemtar, StatsAgreeWithPrimesieveAndAddUp) {
  if (std::system("command -v primesieve >/dev/null") != 0) GTEST_SKIP() << "primesieve is missing";
  const std::string csv = Run("stats 222222-222224 --csv -q");
  ASSERT_EQ(status_, 0) << csv;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 18), "page,first_number,");
  // Three pages, then the total row with "total" for the page.
  std::vector<std::string> labels;
  std::vector<std::vector<std::uint64_t>> rows;
  while (std::getline(lines, line)) {
    std::vector<std::uint64_t> fields;
    std::istringstream cells(line);
    std::string cell;
    std::getline(cells, cell, ',');
    labels.push_back(cell);
    fields.push_back(0);
    for (; std::getline(cells, cell, ',');) fields.push_back(std::stoull(cell));
    ASSERT_EQ(fields.size(), 15U) << line;
    rows.push_back(fields);
  }
  ASSERT_EQ(rows.size(), 4U) << csv;
  EXPECT_EQ(labels, (std::vector<std::string>{"222222", "222223", "222224", "total"}));
  // Each page and the three together, with the first-prime rule for tuplets:
  // primesieve counts those wholly inside [a, b + 16], less those wholly past b.
  const auto check = [&](std::uint64_t a, std::uint64_t b, const std::vector<std::uint64_t>& got) {
    EXPECT_EQ(got[1], a);
    EXPECT_EQ(got[2], b);
    EXPECT_EQ(got[3], Primesieve(a, b, "-c1"));
    const char* options[] = {"-c2", "-c3", "-c4", "-c5", "-c6"};
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(got[4 + k], Primesieve(a, b + 16, options[k]) - Primesieve(b + 1, b + 16, options[k])) << options[k];
    }
  };
  for (std::size_t r = 0; r < 3; ++r)
    check(222'222 * kNumbersPerAtlasPage + r * kNumbersPerAtlasPage,
          222'223 * kNumbersPerAtlasPage + r * kNumbersPerAtlasPage - 1, rows[r]);
  check(222'222 * kNumbersPerAtlasPage, 222'225 * kNumbersPerAtlasPage - 1, rows[3]);
  // The largest gap of each page and of all three (each gap on the page of its first
  // prime), and the first and last primes, from primesieve's own list of the primes.
  const std::uint64_t last = rows[3][2];
  const std::string printed =
      CommandOutput("primesieve " + std::to_string(rows[0][1]) + " " + std::to_string(last + 2000) + " -p");
  std::istringstream primes(printed);
  std::vector<std::uint64_t> gap(4, 0), start(4, 0), first_prime(4, 0), last_prime(4, 0);
  std::uint64_t previous = 0;
  // Cousin and sexy pairs, p and p + 4 or p + 6 both in primesieve's list, on the page of p.
  std::set<std::uint64_t> listed;
  std::istringstream again(printed);
  for (std::uint64_t p; again >> p;) listed.insert(p);
  std::vector<std::uint64_t> cousins(4, 0), sexy(4, 0);
  for (std::uint64_t p; primes >> p;) {
    for (std::size_t r = 0; r < 4; ++r) {
      if (p < rows[r][1] || p > rows[r][2]) continue;
      cousins[r] += listed.contains(p + 4) ? 1U : 0U;
      sexy[r] += listed.contains(p + 6) ? 1U : 0U;
    }
    for (std::size_t r = 0; r < 4; ++r) {
      if (p >= rows[r][1] && p <= rows[r][2]) {
        if (first_prime[r] == 0) first_prime[r] = p;
        last_prime[r] = p;
      }
      if (previous >= rows[r][1] && previous <= rows[r][2] && p - previous > gap[r]) {
        gap[r] = p - previous;
        start[r] = previous;
      }
    }
    previous = p;
  }
  for (std::size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(rows[r][9], gap[r]) << labels[r];
    EXPECT_EQ(rows[r][10], start[r]) << labels[r];
    EXPECT_EQ(rows[r][11], first_prime[r]) << labels[r];
    EXPECT_EQ(rows[r][12], last_prime[r]) << labels[r];
    EXPECT_EQ(rows[r][13], cousins[r]) << labels[r];
    EXPECT_EQ(rows[r][14], sexy[r]) << labels[r];
    EXPECT_GT(cousins[r], 0U) << labels[r];
  }

  // The total in the table and in JSON, and no total for a single page.
  const std::string pi2 = std::to_string(Primesieve(222'222 * kNumbersPerAtlasPage, 222'224 * kNumbersPerAtlasPage - 1, "-c1"));
  const std::string text = Run("stats 222222-222223 -q");
  EXPECT_EQ(status_, 0);
  std::istringstream table(text);
  std::vector<std::string> total_cells;
  for (std::string row; std::getline(table, row);) {
    std::istringstream words(row);
    std::vector<std::string> cells{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (!cells.empty() && cells[0] == "total") total_cells = cells;
  }
  ASSERT_EQ(total_cells.size(), 12U) << text;
  EXPECT_EQ(total_cells[1], std::to_string(222'222 * kNumbersPerAtlasPage));
  EXPECT_EQ(total_cells[2], pi2);
  const std::string json = Run("stats 222222-222223 --json -q");
  EXPECT_EQ(status_, 0);
  EXPECT_NE(json.find("{\"page\": \"total\", \"first_number\": \"" + std::to_string(222'222 * kNumbersPerAtlasPage) +
                      "\", \"last_number\": \"" + std::to_string(222'224 * kNumbersPerAtlasPage - 1) + "\", \"primes\": \"" +
                      pi2 + "\","),
            std::string::npos)
      << json;
  EXPECT_EQ(json.substr(json.size() - 4), "}\n]\n") << json;
  const std::string one = Run("stats --at 1e12 --json -q");
  EXPECT_EQ(status_, 0);
  EXPECT_NE(one.find("\"page\": \"222222\""), std::string::npos) << one;
  EXPECT_EQ(one.find("total"), std::string::npos) << one;
  EXPECT_EQ(one.front(), '[');
  const std::string zero = Run("stats 0 -q");
  EXPECT_NE(zero.find("315948"), std::string::npos) << zero;  // pi(4.5e6)
  EXPECT_EQ(zero.find("total"), std::string::npos) << zero;
}

// The stats rows of `csv` (after its header), each as numbers.
std::vector<std::vector<std::uint64_t>> CsvRows(const std::string& csv) {
  std::vector<std::vector<std::uint64_t>> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    std::vector<std::uint64_t> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(std::stoull(cell));
    rows.push_back(fields);
  }
  return rows;
}

// Files in the place of page 5 that do not hold page 5 intact: every reader names the
// file and uses page 5 as libprimesieve has it, never the file's bits.
TEST_F(Zemtar, PageFilesThatDoNotHoldTheirPageAreNamedAndNotUsed) {
  if (std::system("command -v primesieve >/dev/null") != 0) GTEST_SKIP() << "primesieve is missing";
  PageImage five;
  PageImage seven;
  BuildPage(5, five);
  BuildPage(7, seven);
  const Bytes good = EncodePageFile(five, 5);
  Bytes flipped = good;
  // A literal byte of the run-length data below 0x80 stays a literal with its low bit flipped.
  for (std::size_t i = kPcxHeaderSize + 500; i < flipped.size(); ++i) {
    if (flipped[i] < 0x80 && flipped[i] != 0) {
      flipped[i] ^= 1;
      break;
    }
  }
  Bytes noise(good.begin(), good.begin() + kPcxHeaderSize);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < good.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    noise.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  struct Case {
    const char* what;
    Bytes file;
    const char* named;  // what the message says of it
  };
  const Case cases[] = {
      {"page 7's file", EncodePageFile(seven, 7), "holds page 7, not page 5"},
      {"page 7's bits without a stamp", EncodePageFile(seven, 0), "holds 259,429 primes, where page 5 has 264,425"},
      {"zemtar0's page 0", testing::PageFile(), "has no checksum"},
      {"one flipped bit", flipped, "is damaged"},
      {"random bytes behind a good header", noise, "prime005.pcx "},
      {"an all-zero picture", EncodePageFile(PageImage{}, 0), "holds 0 primes"},
  };
  const std::uint64_t lo = 5 * kNumbersPerAtlasPage;
  const std::uint64_t primes = Primesieve(lo, lo + kNumbersPerAtlasPage - 1, "-c1");
  const std::string first_twin = CommandOutput("primesieve " + std::to_string(lo) + " " + std::to_string(lo + 100'000) + " -p2");
  const std::string twin = first_twin.substr(1, first_twin.find(',') - 1);  // "(22500089, 22500091)"
  testing::ScratchDir clean;
  const std::string exported_clean =
      testing::RunIn(clean.path(), std::string(ZEMTAR_ATLAS_BINARY) + " export 5 -o clean.png", &status_);
  ASSERT_EQ(status_, 0) << exported_clean;
  const Bytes clean_png = testing::ReadBytes(clean.path() / "clean.png");
  const std::vector<std::vector<std::uint64_t>> clean_rows =
      CsvRows(testing::RunIn(clean.path(), std::string(ZEMTAR_ATLAS_BINARY) + " stats 4-6 --csv -q", &status_));
  ASSERT_EQ(clean_rows.size(), 3U);
  ASSERT_EQ(clean_rows[1][3], primes);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteBytes(Page(5), c.file);
    const std::string stats = Run("stats 4-6 --csv -q");
    EXPECT_EQ(status_, 0) << stats;
    EXPECT_NE(stats.find(c.named), std::string::npos) << stats;
    EXPECT_NE(stats.find("page 5 is built in memory instead"), std::string::npos) << stats;
    EXPECT_EQ(CsvRows(stats), clean_rows) << stats;  // page 4's row looks at page 5 too

    const std::string strict = Run("stats 5 --strict -q");
    EXPECT_EQ(status_, 1) << strict;
    EXPECT_NE(strict.find("prime005.pcx"), std::string::npos) << strict;

    const std::string found = Run("find twin --from " + std::to_string(lo) + " --count 1 -q");
    EXPECT_EQ(status_, 0) << found;
    EXPECT_EQ(found.substr(found.find('\n') + 1, twin.size()), twin) << found;

    std::filesystem::remove(dir_ / "x.sqlite");
    Run("index build 5 --db x.sqlite -q");
    EXPECT_EQ(status_, 0);
    const std::vector<std::vector<std::uint64_t>> row = CsvRows(Run("index show --db x.sqlite --page 5 --csv"));
    ASSERT_EQ(row.size(), 1U);
    EXPECT_EQ(row[0][3], primes);

    const std::string exported = Run("export 5 -o p.png");
    EXPECT_EQ(status_, 0) << exported;
    EXPECT_EQ(testing::ReadBytes(dir_ / "p.png"), clean_png);

    // build puts the right file in its place.
    EXPECT_NE(Run("build 5 -q").find("; rebuilt"), std::string::npos);
    EXPECT_EQ(testing::ReadBytes(Page(5)), good);
  }
}

// A file of page 5 written before files were stamped is read after a count of its
// primes, and build gives it its stamp.
TEST_F(Zemtar, AnUnstampedPageFileIsCheckedByItsCountAndStampedByBuild) {
  PageImage five;
  BuildPage(5, five);
  const Bytes unstamped = EncodePageFile(five, 0);
  ASSERT_FALSE(ReadPageStamp(unstamped));
  testing::WriteBytes(Page(5), unstamped);
  const std::string stats = Run("stats 5 --strict --csv -q");
  EXPECT_EQ(status_, 0) << stats;
  ASSERT_EQ(CsvRows(stats).size(), 1U);
  EXPECT_EQ(CsvRows(stats)[0][3], primesieve::count_primes(5 * kNumbersPerAtlasPage, 6 * kNumbersPerAtlasPage - 1));
  EXPECT_NE(Run("build 5 -q").find("0 pages built, 1 already there"), std::string::npos);
  const auto stamp = ReadPageStamp(testing::ReadBytes(Page(5)));
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->page, 5U);
  EXPECT_EQ(testing::ReadBytes(Page(5)), EncodePageFile(five, 5));
}

// A file of page 5 without a stamp whose bits are page 5's but for one prime moved
// within its group (7 becomes 11, beside the prime 13: as many primes, one twin more)
// is no page 5: every command that reads it says so or builds the page instead, and
// build writes page 5 as it is, never stamping the wrong bits.
TEST_F(Zemtar, AnUnstampedFileWithAPrimeMovedIsRefusedAndNeverStamped) {
  PageImage five;
  BuildPage(5, five);
  PageImage moved = five;
  bool done = false;
  for (int y = 0; y < kPageRows && !done; ++y) {
    for (int x = 0; x + 1 < kContentLimitX && !done; x += 2) {
      // The left pixel's bits 1, 2 and 3 are the candidates 7, 11 and 13.
      const std::uint8_t code = moved.At(x, y);
      if ((code & 0x0E) == 0x0A) {
        moved.codes[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(code ^ 0x06);
        done = true;
      }
    }
  }
  ASSERT_TRUE(done);
  testing::WriteBytes(Page(5), EncodePageFile(moved, 0));
  const std::uint64_t first = 5 * kNumbersPerAtlasPage;
  const std::uint64_t twins = primesieve::count_twins(first, 6 * kNumbersPerAtlasPage + 1);
  const std::string strict = Run("stats 5 --strict --csv -q");
  EXPECT_NE(status_, 0) << strict;
  EXPECT_NE(strict.find("differs from page 5"), std::string::npos) << strict;
  const std::string verify = Run("verify 5 -q");
  EXPECT_NE(status_, 0) << verify;
  // Without --strict the page is built in memory instead, and its figures are right.
  const std::string stats = Run("stats 5 --csv -q");
  EXPECT_EQ(status_, 0) << stats;
  ASSERT_EQ(CsvRows(stats).size(), 1U) << stats;
  EXPECT_EQ(CsvRows(stats)[0][4], twins) << stats;
  Run("build 5 -q");
  EXPECT_EQ(testing::ReadBytes(Page(5)), EncodePageFile(five, 5));
}

TEST_F(Zemtar, ExportDecodesToThePageInEitherPalette) {
  if (std::system("command -v pngtopnm >/dev/null") != 0) GTEST_SKIP() << "netpbm is missing";
  Run("export 0 -o twin.png --scale 2");
  ASSERT_EQ(status_, 0);
  Run("export 0 -o codes.png --palette codes");
  ASSERT_EQ(status_, 0);
  PageImage page;
  ASSERT_TRUE(DecodePageFile(testing::PageFile(), page));
  const auto ppm = [&](const std::string& file) {
    const std::string raw = CommandOutput("pngtopnm '" + (dir_ / file).string() + "' 2>/dev/null");
    // "P6\nW H\n255\n" then the pixels.
    std::istringstream head(raw);
    std::string magic;
    int w = 0, h = 0, max = 0;
    head >> magic >> w >> h >> max;
    return std::tuple(w, h, raw.substr(raw.size() - static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3));
  };
  const auto [tw, th, twin] = ppm("twin.png");
  EXPECT_EQ(tw, 1280);
  EXPECT_EQ(th, 938);
  // "-" writes the same picture to standard output, for a pipe.
  const std::string piped = CommandOutput("cd '" + dir_.path().string() + "' && ASAN_OPTIONS=detect_leaks=0 " +
                                          ZEMTAR_ATLAS_BINARY + " export 0 -o - --palette codes 2>&1 >piped.png; echo status=$?");
  EXPECT_EQ(piped, "page 0 written to standard output (640 x 469)\nstatus=0\n");
  EXPECT_EQ(testing::ReadBytes(dir_ / "piped.png"), testing::ReadBytes(dir_ / "codes.png"));
  const auto [cw, ch, codes] = ppm("codes.png");
  EXPECT_EQ(cw, 640);
  EXPECT_EQ(ch, 469);
  int wrong = 0;
  for (int y = 0; y < 469; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int code = page.At(x, y);
      const auto at = [&](const std::string& rgb, int width, int px, int py) {
        const std::size_t i = 3 * (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px));
        return std::tuple(static_cast<std::uint8_t>(rgb[i]), static_cast<std::uint8_t>(rgb[i + 1]),
                          static_cast<std::uint8_t>(rgb[i + 2]));
      };
      const std::uint8_t v = kDefaultPalette[static_cast<std::size_t>(code)];
      if (at(codes, 640, x, y) != std::tuple(ChannelLevel(v, 2), ChannelLevel(v, 1), ChannelLevel(v, 0))) ++wrong;
      const std::uint8_t t = code >= 12 ? v : 0;  // only twin pairs are bright
      if (at(twin, 1280, 2 * x + 1, 2 * y + 1) != std::tuple(ChannelLevel(t, 2), ChannelLevel(t, 1), ChannelLevel(t, 0))) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  Run("export 0 -o '" + (dir_ / "no-such-folder" / "x.png").string() + "'");
  EXPECT_EQ(status_, 1);
  // What is not a regular file is never replaced, also behind a link.
  std::filesystem::create_symlink("/dev/null", dir_ / "null.png");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  for (const char* target : {"null.png", "pipe.png"}) {
    const std::string out = Run(std::string("export 0 -o ") + target);
    EXPECT_EQ(status_, 1) << out;
    EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "null.png"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "pipe.png"));
  EXPECT_TRUE(Hidden().empty());
}

// A picture as netpbm decodes it: width, height and its RGB bytes.
struct Rgb24 {
  int width = 0;
  int height = 0;
  std::string rgb;
  std::tuple<int, int, int> At(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    return {static_cast<std::uint8_t>(rgb[i]), static_cast<std::uint8_t>(rgb[i + 1]), static_cast<std::uint8_t>(rgb[i + 2])};
  }
  // The 8x8 text from (x, y) rightwards, each lit pixel one that is not black; '~'
  // where a cell is no glyph.
  std::string TextAt(int x, int y, int cells) const {
    std::string out;
    for (int k = 0; k < cells && x + 8 * k + 8 <= width && y + 8 <= height; ++k) {
      std::uint8_t rows[8];
      for (int r = 0; r < 8; ++r) {
        rows[r] = 0;
        for (int c = 0; c < 8; ++c) {
          if (At(x + 8 * k + c, y + r) != std::tuple(0, 0, 0)) rows[r] = static_cast<std::uint8_t>(rows[r] | (0x80 >> c));
        }
      }
      char found = '~';
      for (int ch = 32; ch < 127 && found == '~'; ++ch) {
        if (std::equal(rows, rows + 8, kGlyphs8x8[ch])) found = static_cast<char>(ch);
      }
      out += found;
    }
    return out;
  }
};

Rgb24 ReadPicture(const std::filesystem::path& file) {
  const std::string raw = CommandOutput("pngtopnm '" + file.string() + "' 2>/dev/null");
  std::istringstream head(raw);
  std::string magic;
  Rgb24 p;
  int max = 0;
  head >> magic >> p.width >> p.height >> max;
  const std::size_t size = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3;
  if (magic == "P6" && raw.size() >= size) p.rgb = raw.substr(raw.size() - size);
  return p;
}

// The picture's text chunks as ImageMagick reads them.
std::map<std::string, std::string> PictureTexts(const std::filesystem::path& file) {
  std::map<std::string, std::string> texts;
  std::istringstream in(CommandOutput("identify -verbose '" + file.string() + "' 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(0, key.find_first_not_of(' '));
    texts[key] = line.substr(colon + 2);
  }
  return texts;
}

// Every picture names its page, first and last number and palette; --caption adds a
// band below it that says so, with the palette's key; "primes" lights every prime.
TEST_F(Zemtar, ExportedPicturesCarryTheirPageAndTheEveryPrimePaletteLightsEachPrime) {
  if (std::system("command -v pngtopnm >/dev/null && command -v identify >/dev/null") != 0) {
    GTEST_SKIP() << "netpbm or ImageMagick is missing";
  }
  constexpr std::uint64_t kPage = 222'222;
  const std::uint64_t first = kPage * 4'500'000;
  const std::uint64_t last = first + 4'499'999;
  struct Case {
    const char* palette;
    bool caption;
  };
  for (const Case c : {Case{"twin", false}, Case{"twin", true}, Case{"codes", true}, Case{"primes", true}}) {
    const std::string name = std::string(c.palette) + (c.caption ? "-caption" : "") + ".png";
    const std::string out =
        Run("export " + std::to_string(kPage) + " -o " + name + " --palette " + c.palette + (c.caption ? " --caption" : ""));
    ASSERT_EQ(status_, 0) << out;
    const auto texts = PictureTexts(dir_ / name);
    EXPECT_EQ(texts.count("zemtar:page") ? texts.at("zemtar:page") : "", std::to_string(kPage)) << name;
    EXPECT_EQ(texts.count("zemtar:first") ? texts.at("zemtar:first") : "", std::to_string(first)) << name;
    EXPECT_EQ(texts.count("zemtar:last") ? texts.at("zemtar:last") : "", std::to_string(last)) << name;
    EXPECT_EQ(texts.count("zemtar:palette") ? texts.at("zemtar:palette") : "", c.palette) << name;
    EXPECT_NE(texts.count("Title") ? texts.at("Title").find(std::to_string(kPage)) : std::string::npos, std::string::npos)
        << name;
    EXPECT_NE(texts.count("Software") ? texts.at("Software").find("zemtar") : std::string::npos, std::string::npos) << name;

    const Rgb24 picture = ReadPicture(dir_ / name);
    ASSERT_EQ(picture.width, 640) << name;
    if (!c.caption) {
      EXPECT_EQ(picture.height, 469) << name;
      continue;
    }
    // The page as without a caption, then the band: its first line names the page.
    ASSERT_GT(picture.height, 469 + 8) << name;
    if (std::string(c.palette) == "twin") {
      const Rgb24 plain = ReadPicture(dir_ / "twin.png");
      ASSERT_EQ(plain.height, 469);
      EXPECT_EQ(picture.rgb.substr(0, plain.rgb.size()), plain.rgb);
    }
    std::vector<std::string> lines;
    for (int y = 469; y + 8 <= picture.height; ++y) {
      std::string text = picture.TextAt(0, y, 80);
      if (text.find('~') != std::string::npos || text.find_first_not_of(' ') == std::string::npos) continue;
      text.erase(text.find_last_not_of(' ') + 1);
      lines.push_back(text);
      y += 7;
    }
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_EQ(lines[0], "page " + std::to_string(kPage) + ": " + std::to_string(first) + " to " + std::to_string(last) +
                            "   palette " + c.palette)
        << name;
    EXPECT_GE(lines.size(), 2U) << name;  // and the key below
    std::set<std::tuple<int, int, int>> band;
    for (int y = 469; y < picture.height; ++y) {
      for (int x = 0; x < 640; ++x) band.insert(picture.At(x, y));
    }
    // The key shows the palette's colours: light red, magenta and yellow for twins,
    // light grey and light green for every prime, 15 colours for the codes.
    const std::map<std::string, std::set<std::tuple<int, int, int>>> key = {
        {"twin", {{255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}}},
        {"primes", {{170, 170, 170}, {85, 255, 85}, {255, 255, 255}}},
    };
    if (key.count(c.palette)) {
      for (const auto& colour : key.at(c.palette)) EXPECT_TRUE(band.count(colour)) << name << " lacks a colour of its key";
    } else {
      EXPECT_EQ(band.size(), 16U) << name;
    }
  }

  // Every prime lit: a pixel holding no prime is black, one holding a prime with a
  // prime 2 before or after it light green, the others light grey, as primesieve says.
  std::vector<std::uint64_t> list;
  primesieve::generate_primes(first - 2, last + 2, &list);
  const std::set<std::uint64_t> primes(list.begin(), list.end());
  const Rgb24 lit = ReadPicture(dir_ / "primes-caption.png");
  ASSERT_GE(lit.height, 469);
  int wrong = 0;
  for (std::uint64_t group = first; group <= last; group += 30) {
    const std::uint64_t g = (group - first) / 30;
    for (int half = 0; half < 2; ++half) {
      bool any = false;
      bool twin = false;
      for (const int r : half == 0 ? std::array{1, 7, 11, 13} : std::array{17, 19, 23, 29}) {
        const std::uint64_t n = group + static_cast<std::uint64_t>(r);
        if (!primes.count(n)) continue;
        any = true;
        twin = twin || primes.count(n - 2) || primes.count(n + 2);
      }
      const auto want = !any ? std::tuple(0, 0, 0) : twin ? std::tuple(85, 255, 85) : std::tuple(170, 170, 170);
      const int x = static_cast<int>(2 * (g % 320)) + half;
      const int y = static_cast<int>(g / 320);
      if (y < 469 && lit.At(x, y) != want && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " of group " << group;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A caption longer than the picture is wide wraps and is whole: on the pages at 2^64,
// whose numbers are long, the band's text read back glyph by glyph is the page's line
// and its key, word for word, in every palette. The page that crosses 2^64 is whole and
// ends 4,499,999 past its first number, at 18,446,744,073,712,499,999.
TEST_F(Zemtar, ACaptionWiderThanThePictureWrapsAndIsWhole) {
  if (std::system("command -v pngtopnm >/dev/null") != 0) GTEST_SKIP() << "netpbm is missing";
  constexpr std::uint64_t kLast = 18'446'744'073'709'551'615ULL;
  for (const std::uint64_t page : {kLast / 4'500'000, kLast / 4'500'000 - 1}) {
    const std::uint64_t first = page * 4'500'000;
    const std::string last = page == kLast / 4'500'000 ? "18446744073712499999" : std::to_string(first + 4'499'999);
    for (const char* palette : {"twin", "codes", "primes"}) {
      const std::string name = std::string(palette) + ".png";
      const std::string out = Run("export " + std::to_string(page) + " --caption --palette " + palette + " -o " + name);
      ASSERT_EQ(status_, 0) << out;
      const Rgb24 picture = ReadPicture(dir_ / name);
      ASSERT_EQ(picture.width, 640);
      // A row that reads as glyphs and is not blank is the top of a line of text.
      std::string words;
      int lines = 0;
      for (int y = 469; y + 8 <= picture.height; ++y) {
        const std::string text = picture.TextAt(0, y, 80);
        if (text.find('~') != std::string::npos || text.find_first_not_of(' ') == std::string::npos) continue;
        words += " " + text;
        ++lines;
        y += 7;
      }
      // Every line of the band was read: 10 rows a line, 3 above and below.
      EXPECT_EQ(lines, (picture.height - 469 - 6) / 10) << palette;
      words = std::regex_replace(words, std::regex(" +"), " ");
      const std::string line =
          " page " + std::to_string(page) + ": " + std::to_string(first) + " to " + last + " palette " + palette + " ";
      EXPECT_EQ(words.substr(0, line.size()), line) << palette;
      // The key's last words, at its end.
      const std::map<std::string, std::string> ends = {
          {"twin", " white all four "}, {"codes", " 23:2 29:1 "}, {"primes", " (11/13, 17/19, 29/31) "}};
      EXPECT_TRUE(words.ends_with(ends.at(palette))) << palette << ":" << words;
    }
  }
}

TEST_F(Zemtar, WhereAndTheLimits) {
  const std::string out = Run("where 1000000000039");
  EXPECT_EQ(status_, 0);
  EXPECT_NE(out.find("page   222222"), std::string::npos) << out;
  EXPECT_NE(out.find("row    104"), std::string::npos);
  EXPECT_NE(out.find("x      109"), std::string::npos);
  EXPECT_NE(out.find("group  1000000000020 to 1000000000049"), std::string::npos);
  EXPECT_NE(out.find("prime  yes"), std::string::npos);
  EXPECT_NE(Run("where 18446744073707999999 --no-pi").find("page   4099276460823"), std::string::npos);
  struct Bad {
    const char* args;
    const char* names;
  };
  const Bad bad[] = {
      {"where 1e30", "N: '1e30' is beyond psi13 - 1"},
      {"stats 737120903262197197", "page 737120903262197197 is beyond the last page"},
      {"build abc", "PAGES: 'abc' is not a number"},
      {"build", "PAGES: give either PAGES or --at N"},
      {"build 1 --at 5", "PAGES: give either PAGES or --at N"},
      {"stats 1 -j x", "--jobs"},
      {"export 1", "--output is required"},
      {"export 1 -o a.png --scale 0", "--scale"},
      {"export 1 -o a.png --palette pink", "--palette"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"stats 1 --bogus", "--bogus"},
      {"--bogus", "unknown option '--bogus'"},
      {"export 1 -o a.png --scale 2^5", "--scale: 32 is not 1 to 16"},
      {"stats 1 -j 1e", "--jobs: '1e' is not a number"},
      {"build -1", "PAGES: '-1' is below 0"},
      {"build 1e-3", "PAGES: '1e-3' is neither a page nor a range P-Q"},
      {"stats 3-x", "PAGES: '3-x' is neither a page nor a range P-Q"},
      {"verify prime001.pcx --page 1 --at 5", "give either --page P or --at N"},
      {"index show --page 737120903262197197", "--page: page 737120903262197197 is beyond the last page"},
      {"stats 1 -d ''", "--dir: '' names no folder"},
      {"stats 1 -d file", "--dir: 'file' is not a folder"},
      {"find twin -d missing", "--dir: there is no folder 'missing'"},
      {"export 1 -o a.png -d missing", "--dir: there is no folder 'missing'"},
      {"index show -d missing", "--dir: there is no folder 'missing'"},
      {"where 7 -d missing", "--dir: there is no folder 'missing'"},
      {"explore -d missing", "--dir: there is no folder 'missing'"},
      {"build 1 -d file", "--dir: 'file' is not a folder"},
  };
  testing::WriteBytes(dir_ / "file", {1});
  for (const auto& b : bad) {
    const std::string message = Run(b.args);
    EXPECT_EQ(status_, 2) << b.args;
    EXPECT_NE(message.find(b.names), std::string::npos) << b.args << ": " << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << b.args << ": " << message;
  }
  // Counts of options are numbers as everywhere else.
  EXPECT_NE(Run("stats 1 -j 2^2 --csv -q").find("\n1,4500000,8999999,"), std::string::npos);
  EXPECT_EQ(status_, 0);
  EXPECT_NE(Run("--help").find("build"), std::string::npos);
  EXPECT_EQ(status_, 0);
  EXPECT_NE(Run("stats --help").find("--csv"), std::string::npos);
  EXPECT_NE(Run("--version").find("zemtar "), std::string::npos);
  // A folder that cannot be made: a clear message and status 1.
  const std::string failed = Run("build 1 -d file/atlas -q");
  EXPECT_EQ(status_, 1);
  EXPECT_NE(failed.find("cannot"), std::string::npos) << failed;
  Run("where 5 >/dev/full");
  EXPECT_EQ(status_, 1);
}

// pi from the nearest published count says nothing first; a count that runs in
// primecount says so before its result. The counts against primecount's.
TEST_F(Zemtar, PiSaysWhenPrimecountCounts) {
  if (std::system("command -v primecount >/dev/null") != 0) GTEST_SKIP() << "primecount is missing";
  struct Case {
    const char* args;
    std::uint64_t n;
    bool primecount;  // far from every published count
  };
  const Case cases[] = {
      {"pi 1e12+39", 1'000'000'000'039, false},    {"pi 1e15-7", 999'999'999'999'993, false},
      {"pi 12345678", 12'345'678, false},          {"pi 5e13", 50'000'000'000'000, true},
      {"pi 5e13 -q", 50'000'000'000'000, true},    {"where 5e13", 50'000'000'000'000, true},
      {"where 1e12+39", 1'000'000'000'039, false},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.args);
    ASSERT_EQ(status_, 0) << c.args << ": " << out;
    const std::string pi = std::to_string(std::stoull(CommandOutput("primecount " + std::to_string(c.n))));
    const bool where = std::string(c.args).starts_with("where");
    const std::size_t result = out.find(where ? "pi     " + pi + " (" : pi + "\n");
    EXPECT_NE(result, std::string::npos) << c.args << ": " << out;
    const std::size_t told = out.find("counting with primecount");
    const bool quiet = std::string(c.args).ends_with("-q");
    EXPECT_EQ(told != std::string::npos, c.primecount && !quiet) << c.args << ": " << out;
    if (told != std::string::npos) {
      EXPECT_LT(told, result) << c.args << ": " << out;
    }
  }
}

// The k-th prime beside a published count is walked to from it, also where primecount
// cannot go (past pi(2^63)): against primesieve's primes beside 10^18, 10^19 and 2^64
// and the published counts there (OEIS A006880, A007053).
TEST_F(Zemtar, NthPrimeBesideAPublishedCount) {
  if (std::system("command -v primesieve >/dev/null") != 0) GTEST_SKIP() << "primesieve is missing";
  std::vector<std::uint64_t> powers;  // pi(10^0), pi(10^1) ...
  std::uint64_t top = 0;              // pi(2^64)
  {
    std::ifstream in(std::string(ZEMTAR_SOURCE_DIR) + "/data/oeis-a006880.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("A006880: ", 0) == 0) {
        std::istringstream terms(line.substr(9));
        for (std::string t; std::getline(terms, t, ',');) {
          if (t.size() < 21) powers.push_back(std::stoull(t));  // those below 2^64
        }
      }
      if (line.rfind("A007053(64): ", 0) == 0) top = std::stoull(line.substr(13));
    }
  }
  ASSERT_GE(powers.size(), 20U);
  ASSERT_NE(top, 0U);
  // primesieve's primes of lo..hi.
  const auto listed = [](std::uint64_t lo, std::uint64_t hi) {
    std::istringstream in(CommandOutput("primesieve " + std::to_string(lo) + " " + std::to_string(hi) + " -p"));
    std::vector<std::uint64_t> primes;
    for (std::uint64_t p; in >> p;) primes.push_back(p);
    return primes;
  };
  constexpr std::uint64_t kE18 = 1'000'000'000'000'000'000ULL;
  constexpr std::uint64_t kE19 = 10'000'000'000'000'000'000ULL;
  const std::vector<std::uint64_t> above18 = listed(kE18 + 1, kE18 + 1'000'000);
  const std::vector<std::uint64_t> below18 = listed(kE18 - 1'000'000, kE18);
  const std::vector<std::uint64_t> above19 = listed(kE19 + 1, kE19 + 10'000);
  const std::vector<std::uint64_t> below_top = listed(kLastNumber - 10'000, kLastNumber);
  ASSERT_GT(above18.size(), 20'000U);
  ASSERT_GT(below18.size(), 20'001U);
  const std::uint64_t pi18 = powers[18];
  struct Case {
    std::uint64_t k;
    std::uint64_t prime;
  };
  const Case cases[] = {
      {pi18 + 1, above18[0]},
      {pi18 + 20'000, above18[19'999]},  // past the walk of tested numbers: libprimesieve's iterator
      {pi18, below18.back()},
      {pi18 - 1, below18[below18.size() - 2]},
      {pi18 - 20'000, below18[below18.size() - 20'001]},
      {powers[19] + 3, above19[2]},
      {top, below_top.back()},
      {top - 2, below_top[below_top.size() - 3]},
  };
  for (const Case& c : cases) {
    const std::string out = Run("nth " + std::to_string(c.k) + " --json");
    ASSERT_EQ(status_, 0) << c.k << ": " << out;
    EXPECT_NE(out.find("\"prime\": \"" + std::to_string(c.prime) + "\""), std::string::npos) << c.k << ": " << out;
  }
}

// What `where` prints, line by line: the first word and the rest of the line.
std::map<std::string, std::string> WhereLines(const std::string& out) {
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    lines[line.substr(0, space)] = line.substr(line.find_first_not_of(' ', space));
  }
  return lines;
}

TEST_F(Zemtar, WhereAgreesWithPrimecountAndPrimesieve) {
  if (std::system("command -v primesieve >/dev/null && command -v primecount >/dev/null") != 0) {
    GTEST_SKIP() << "primesieve or primecount is missing";
  }
  constexpr std::uint64_t kTop = ~0ULL;  // 2^64 - 1, the end of the last page
  const std::uint64_t numbers[] = {0,
                                   1,
                                   2,
                                   3,
                                   4,
                                   5,
                                   7,
                                   29,
                                   31,
                                   4'499'999,
                                   4'500'000,
                                   5'000'000'000,
                                   1'000'000'000'000,
                                   1'000'000'000'039,
                                   123'456'789'012'345,
                                   18'446'744'073'707'999'999ULL,  // the end of the last whole page
                                   18'446'744'073'708'000'000ULL,  // the start of the last page, which ends at 2^64 - 1
                                   kTop - 2'000'000,
                                   kTop - 58,
                                   kTop};
  // pi(2^64) as published (OEIS A007053): near 2^64 pi is that less primesieve's count
  // of the primes above n, where primecount would take minutes.
  std::string top_pi;
  {
    std::ifstream in(std::string(ZEMTAR_SOURCE_DIR) + "/data/oeis-a006880.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("A007053(64): ", 0) == 0) top_pi = line.substr(13);
    }
  }
  ASSERT_FALSE(top_pi.empty());
  for (const std::uint64_t n : numbers) {
    const bool count = n < 1'000'000'000'000'000 || kTop - n < 10'000'000;
    const std::string out = Run("where " + std::to_string(n) + (count ? "" : " --no-pi"));
    ASSERT_EQ(status_, 0) << out;
    const auto lines = WhereLines(out);
    // primesieve's primes around n.
    std::istringstream listed(CommandOutput("primesieve " + std::to_string(n < 2000 ? 0 : n - 2000) + " " +
                                            std::to_string(kTop - n < 2000 ? kTop : n + 2000) + " -p"));
    std::uint64_t prev = 0;
    std::uint64_t next = 0;
    bool prime = false;
    for (std::uint64_t p; listed >> p;) {
      if (p < n) prev = p;
      if (p == n) prime = true;
      if (p > n && next == 0) next = p;
    }
    // Only above the largest prime below 2^64 has it none after it.
    ASSERT_TRUE(next != 0 || kTop - n < 2000) << n;
    EXPECT_EQ(lines.at("prev"), prev == 0 ? "none (no prime lies below 2)" : std::to_string(prev)) << n;
    EXPECT_EQ(lines.at("next"), next == 0 ? "none (no next prime below 2^64)" : std::to_string(next)) << n;
    EXPECT_EQ(lines.at("prime").substr(0, 3), prime ? "yes" : "no ") << n << ": " << lines.at("prime");
    if (count) {
      const std::string pi =
          n < 1'000'000'000'000'000
              ? std::to_string(std::stoull(CommandOutput("primecount " + std::to_string(n))))
              : std::to_string(std::stoull(top_pi) - (n == kTop
                                                          ? 0
                                                          : std::stoull(CommandOutput("primesieve " + std::to_string(n + 1) +
                                                                                      " " + std::to_string(kTop) + " -c1 -q"))));
      EXPECT_EQ(lines.at("pi"), pi + " (primes up to " + std::to_string(n) + ")") << n;
    } else {
      EXPECT_FALSE(lines.contains("pi")) << out;
    }
  }
  // 2, 3 and 5 are prime without a bit; 1 has the bit page 0 sets for them.
  for (const char* n : {"2", "3", "5"}) {
    EXPECT_EQ(WhereLines(Run(std::string("where ") + n + " --no-pi"))["prime"],
              "yes, without a bit of its own (page 0 marks 1 in the place of 2, 3 and 5)");
  }
  EXPECT_EQ(WhereLines(Run("where 1 --no-pi"))["prime"], "no (bit 0 of its pixel, which page 0 sets for 2, 3 and 5)");
}

TEST_F(Zemtar, WhereNamesThePageFileInTheAtlas) {
  struct Case {
    const char* args;
    const char* file;
  };
  const Case missing[] = {
      {"where 5e9 --no-pi", "pages/000/000/000/001/prime1111.pcx (missing)"},
      {"where 5e9 -d atlas --no-pi", "atlas/pages/000/000/000/001/prime1111.pcx (missing)"},
      {"where 1e12 -d atlas/ --no-pi", "atlas/pages/000/000/000/222/prime222222.pcx (missing)"},
      {"where 4495500000 -d atlas --no-pi", "atlas/prime999.pcx (missing)"},
      {"where 7 -d atlas --no-pi", "atlas/prime000.pcx (missing)"},
  };
  std::filesystem::create_directory(dir_ / "atlas");  // a folder -d names must be there
  for (const auto& c : missing) {
    EXPECT_EQ(WhereLines(Run(c.args))["file"], c.file) << c.args;
    EXPECT_EQ(status_, 0) << c.args;
  }
  Run("build 1111 -d atlas -q");
  ASSERT_EQ(status_, 0);
  ASSERT_TRUE(std::filesystem::is_regular_file(dir_ / "atlas/pages/000/000/000/001/prime1111.pcx"));
  EXPECT_EQ(WhereLines(Run("where 5e9 -d atlas --no-pi"))["file"], "atlas/pages/000/000/000/001/prime1111.pcx (exists)");
  // zemtar0's own spelling of page 0.
  testing::WriteBytes(dir_ / "atlas" / "PRIME000.pcx", testing::PageFile());
  EXPECT_EQ(WhereLines(Run("where 7 -d atlas --no-pi"))["file"], "atlas/PRIME000.pcx (exists)");
  const std::string absolute = (dir_ / "atlas").string();
  EXPECT_EQ(WhereLines(Run("where 5000000000 -d '" + absolute + "' --no-pi"))["file"],
            absolute + "/pages/000/000/000/001/prime1111.pcx (exists)");
}

TEST_F(Zemtar, VerifyTakesThePageFromTheFileName) {
  Run("build 1111 -d atlas -q");
  ASSERT_EQ(status_, 0);
  const std::string built = "atlas/pages/000/000/000/001/prime1111.pcx";
  std::filesystem::copy_file(dir_ / built, dir_ / "prime1112.pcx");
  std::filesystem::copy_file(dir_ / built, dir_ / "notes.pcx");
  testing::WriteBytes(dir_ / "PRIME000.pcx", testing::PageFile());
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"verify " + built, 0, built + " as page 1111: all right"},
      {"verify ./" + built + " -q", 0, "as page 1111: all right"},
      {"verify PRIME000.pcx", 0, "PRIME000.pcx as page 0: all right"},
      {"verify prime1112.pcx", 1, "prime1112.pcx as page 1112: prime1112.pcx holds page 1111, not page 1112"},
      {"verify notes.pcx --page 1111", 0, "notes.pcx as page 1111: all right"},
      {"verify prime1113.pcx", 1, "cannot read prime1113.pcx"},
      {"verify notes.pcx", 2, "FILE: 'notes.pcx' is no page file name"},
      {"verify prime0007.pcx", 2, "FILE: 'prime0007.pcx' is no page file name"},
      {"verify prime4099276460825.pcx", 2, "FILE: 'prime4099276460825.pcx' is no page file name"},
      {"verify atlas/prime.pcx", 2, "FILE: 'prime.pcx' is no page file name"},
      {"verify atlas/readme", 2, "FILE: 'readme' is no page file name"},
      {"verify abc", 2, "PAGES: 'abc' is not a number"},
  };
  for (const auto& c : cases) {
    const std::string out = Run(c.args);
    EXPECT_EQ(status_, c.status) << c.args << ": " << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
  }
}

TEST_F(Zemtar, ExportWantsOnePageAndAPngName) {
  struct Case {
    const char* args;
    const char* says;  // nullptr: written
  };
  const Case cases[] = {
      {"export 0 -o x.jpg", "--output: 'x.jpg' does not end in .png"},
      {"export 0 -o x.png.txt", "--output: 'x.png.txt' does not end in .png"},
      {"export 0 -o .png", "--output: '.png' does not end in .png"},
      {"export 0 -o png", "--output: 'png' does not end in .png"},
      {"export -o x.png", "PAGE: give either PAGE or --at N"},
      {"export 1 --at 5 -o x.png", "PAGE: give either PAGE or --at N"},
      {"export 1-2 -o x.png", "PAGE: export takes a single page"},
      {"export abc -o x.png", "PAGE: 'abc' is not a number"},
      {"export 0 -o Shot.PNG", nullptr},
      {"export --at 7 -o y.png", nullptr},
  };
  for (const auto& c : cases) {
    const std::string out = Run(c.args);
    if (c.says == nullptr) {
      EXPECT_EQ(status_, 0) << c.args << ": " << out;
      continue;
    }
    EXPECT_EQ(status_, 2) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << ": " << out;
  }
  // Only the two pictures asked for are there.
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"Shot.PNG", "y.png"}));
}

// Mistyped words and the other spellings, as the program answers them.
TEST_F(Zemtar, MistypedWordsGetASuggestion) {
  struct Case {
    const char* args;
    const char* says;
  };
  const Case cases[] = {
      {"biuld 1", "zemtar: unknown command 'biuld'; did you mean 'build'?\n"},
      {"stast 1", "zemtar: unknown command 'stast'; did you mean 'stats'?\n"},
      {"Where 7", "zemtar: unknown command 'Where'; did you mean 'where'?\n"},
      {"frobnicate", "zemtar: unknown command 'frobnicate' (try --help)\n"},
      {"index biuld 1", "zemtar index: unknown command 'biuld'; did you mean 'build'?\n"},
      {"index shwo", "zemtar index: unknown command 'shwo'; did you mean 'show'?\n"},
      {"find twni", "zemtar: PATTERN: unknown pattern 'twni'; did you mean 'twin'? (try --help)\n"},
      {"find quadz", "zemtar: PATTERN: unknown pattern 'quadz'; did you mean 'quadruplet'? (try --help)\n"},
      {"find tripelts", "zemtar: PATTERN: unknown pattern 'tripelts'; did you mean 'triplet'? (try --help)\n"},
      {"find recrods", "zemtar: PATTERN: unknown pattern 'recrods'; did you mean 'records'? (try --help)\n"},
      {"find xyz",
       "zemtar: PATTERN: unknown pattern 'xyz' (twin, triplet, quadruplet, quintuplet, sextuplet, cousin, sexy, gap K or "
       "records)"},
      {"index show --top twns", "zemtar: --top: 'twns' is none of gaps, twins, quadruplets; did you mean 'twins'?"},
  };
  for (const auto& c : cases) {
    const std::string out = Run(c.args);
    EXPECT_EQ(status_, 2) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << ": " << out;
  }
}

TEST_F(Zemtar, PatternSpellingsFindWhatPrimesieveFinds) {
  if (std::system("command -v primesieve >/dev/null") != 0) GTEST_SKIP() << "primesieve is missing";
  struct Case {
    std::vector<const char*> spellings;
    const char* option;  // primesieve's print option for the same tuplets
  };
  const Case cases[] = {
      {{"twin", "twins", "Twins"}, "-p2"},
      {{"quadruplet", "quad", "quads", "QUADRUPLETS"}, "-p4"},
  };
  for (const auto& c : cases) {
    // The first three members' lists from primesieve: "(a, b, ...)" lines.
    std::istringstream printed(CommandOutput("primesieve 1e12 1e12+1000000 " + std::string(c.option)));
    std::vector<std::string> want;
    for (std::string line; want.size() < 3 && std::getline(printed, line);) {
      line.erase(std::remove_if(line.begin(), line.end(), [](char ch) { return ch == '(' || ch == ')' || ch == ','; }),
                 line.end());
      want.push_back(line);
    }
    ASSERT_EQ(want.size(), 3U) << c.option;
    for (const char* spelling : c.spellings) {
      const std::string out = Run(std::string("find ") + spelling + " --from 1e12 --count 3 --csv -q");
      ASSERT_EQ(status_, 0) << spelling << ": " << out;
      std::istringstream lines(out);
      std::string line;
      std::getline(lines, line);  // the header
      std::vector<std::string> got;
      // The members, one column each, before page, row and x.
      while (std::getline(lines, line)) {
        for (int i = 0; i < 3; ++i) line.erase(line.rfind(','));
        std::replace(line.begin(), line.end(), ',', ' ');
        got.push_back(line);
      }
      EXPECT_EQ(got, want) << spelling;
    }
  }
}

TEST_F(Zemtar, ThreadsAndTimeEverywhere) {
  // -t and --threads wherever -j is.
  for (const char* args : {"build 1 -t 2 -q", "build 2 --threads 1 -q", "verify 1-2 -t 2 -q", "stats 1 --threads=2 -q",
                           "find twin --count 1 -t 2 -q", "index build 1-2 -t 2 -q"}) {
    const std::string out = Run(args);
    EXPECT_EQ(status_, 0) << args << ": " << out;
  }
  EXPECT_NE(Run("stats 1 -t x").find("--jobs"), std::string::npos);
  EXPECT_EQ(status_, 2);
  // --time: the same standard output, and one "Seconds: " line on standard error.
  const auto run = [&](const std::string& args, std::string* err) {
    const std::string out = CommandOutput("cd '" + dir_.path().string() + "' && ASAN_OPTIONS=detect_leaks=0 " +
                                          ZEMTAR_ATLAS_BINARY + " " + args + " 2>err.txt");
    std::ifstream in(dir_ / "err.txt");
    *err = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
  };
  const std::regex seconds("Seconds: [0-9]+\\.[0-9]{3}\n");
  for (const char* args : {"stats 1-2 --csv -q", "stats 1 --json -q", "verify 1 -q", "where 1e12 --no-pi",
                           "find twin --count 2 -q", "export 1 -o p.png", "index show -d .", "build 3 -q"}) {
    std::string err;
    const std::string plain = run(args, &err);
    EXPECT_EQ(err, "") << args;
    const std::string timed = run(std::string(args) + " --time", &err);
    EXPECT_TRUE(std::regex_match(err, seconds)) << args << ": " << err;
    // build says how many it built, which differs the second time.
    if (std::string(args).starts_with("build")) continue;
    EXPECT_EQ(timed, plain) << args;
  }
  // A command that did not run has no time: only its one line of usage error.
  std::string err;
  run("stats --time", &err);
  EXPECT_EQ(err, "zemtar: PAGES: give either PAGES or --at N (try --help)\n");
}

// A writer killed between naming its temporary and renaming it over the page leaves
// the temporary; the next writer into the folder removes it.
TEST_F(Zemtar, AWriterKilledAtItsRenameLeavesATemporaryTheNextWriterRemoves) {
  if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is missing";
  Run("build 1 -q");
  ASSERT_EQ(status_, 0);
  const Bytes page = testing::ReadBytes(Page(1));
  int status = 0;
  testing::RunIn(dir_.path(),
                 "strace -f -o /dev/null -e inject=rename,renameat2:signal=SIGKILL " + std::string(ZEMTAR_ATLAS_BINARY) +
                     " build 1 --force -q -j 1",
                 &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(testing::ReadBytes(Page(1)), page);
  ASSERT_EQ(Hidden().size(), 1U);  // the way rename is cut short
  Run("build 2 -q");
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(Hidden().empty());
  Run("export 1 -o p.png");
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(Hidden().empty());
}

// A writer has exchanged its finished file with the old one, which now has the
// temporary's name, and another process's sweep of the folder takes that old file before
// the writer looks at it: the new file is in place, and the writer says it succeeded.
TEST_F(Zemtar, AWriteThatLandedSucceedsThoughASweepTookTheOldFile) {
  Run("export 5 -o p.png");
  ASSERT_EQ(status_, 0);
  Run("export 6 -o six.png");
  ASSERT_EQ(status_, 0);
  const std::filesystem::path marker = dir_ / "held";
  // The writer, held after its exchange until the old file's name is gone.
  std::system(("cd '" + dir_.path().string() + "' && (HOLD_MARKER='" + marker.string() + "' LD_PRELOAD=" +
               std::string(HOLD_AFTER_EXCHANGE_SHIM) + " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " +
               ZEMTAR_ATLAS_BINARY + " export 6 -o p.png > writer.txt 2>&1; echo $? > writer.status) &")
                  .c_str());
  const auto wait_for = [](const std::filesystem::path& file) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::filesystem::exists(file);
  };
  ASSERT_TRUE(wait_for(marker));
  // Another process writes in the folder: its first write there sweeps it.
  Run("export 7 -o q.png");
  EXPECT_EQ(status_, 0);
  ASSERT_TRUE(wait_for(dir_ / "writer.status"));
  std::string written;
  for (int i = 0; i < 1000 && written.find('\n') == std::string::npos; ++i) {  // the status line, whole
    std::ifstream in(dir_ / "writer.status");
    written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (written.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream said(dir_ / "writer.txt");
  const std::string words((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "0\n") << words;
  EXPECT_EQ(testing::ReadBytes(dir_ / "p.png"), testing::ReadBytes(dir_ / "six.png"));
  EXPECT_TRUE(Hidden().empty());
}

// Where the file system has no unnamed temporaries, writers of the same page at the
// same time all succeed and the file is whole.
TEST_F(Zemtar, WritersOfOnePageAtOnceWithoutUnnamedTemporaries) {
  const std::string build = "LD_PRELOAD=" + std::string(NO_TMPFILE_SHIM) +
                            " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " + std::string(ZEMTAR_ATLAS_BINARY) +
                            " build 7 --force -q -j 1";
  for (int round = 0; round < 5; ++round) {
    const std::string out = CommandOutput("cd '" + dir_.path().string() + "' && for j in 1 2 3 4; do (" + build +
                                          " || echo failed) & done; wait 2>&1");
    EXPECT_EQ(out.find("failed"), std::string::npos) << "round " << round << ": " << out;
    EXPECT_EQ(out.find("cannot"), std::string::npos) << "round " << round << ": " << out;
  }
  PageImage seven;
  BuildPage(7, seven);
  EXPECT_EQ(testing::ReadBytes(Page(7)), EncodePageFile(seven, 7));
  EXPECT_TRUE(Hidden().empty());
}

}  // namespace
}  // namespace zemtar
