// End-to-end: zemtar explore in a real X window, driven by xdotool and checked from
// screenshots against primesieve and primecount, netpbm and the page core.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "explorer/atlas_view.h"
#include "page/builder.h"
#include "page/model.h"
#include "pagefile/atlas_files.h"
#include "pagefile/pcx.h"
#include "support/desktop.h"
#include "support/gp_primes.h"

namespace zemtar {
namespace {

using namespace std::chrono_literals;
using testing::CommandOutput;
using testing::Digits;
using testing::ExplorerColour;
using testing::FromDigits;
using testing::GpPrimes;
using testing::Screen;
using testing::Wide128;

std::string Grouped(std::uint64_t n, char separator = '.') {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), 1, separator);
  return digits;
}

// "the 1,000,000th prime": an English ordinal.
std::string EnglishIndex(std::uint64_t n) {
  const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th"
                       : n % 10 == 1                    ? "st"
                       : n % 10 == 2                    ? "nd"
                       : n % 10 == 3                    ? "rd"
                                                        : "th";
  return "the " + Grouped(n, ',') + suffix + " prime";
}

// The primes from a to b, as primesieve lists them.
std::set<std::uint64_t> PrimesBetween(std::uint64_t a, std::uint64_t b) {
  std::istringstream in(CommandOutput("primesieve " + std::to_string(a) + " " + std::to_string(b) + " -p"));
  std::set<std::uint64_t> primes;
  for (std::uint64_t p; in >> p;) primes.insert(p);
  return primes;
}

std::uint64_t Pi(std::uint64_t n) { return std::stoull(CommandOutput("primecount " + std::to_string(n))); }

// The first prime quadruplet from n on, as primesieve finds it.
std::vector<std::uint64_t> QuadrupletFrom(std::uint64_t n) {
  const std::string out =
      CommandOutput("primesieve " + std::to_string(n) + " " + std::to_string(n + 100'000'000) + " -p4 | head -1");
  std::vector<std::uint64_t> members;
  const std::regex number("[0-9]+");
  for (std::sregex_iterator it(out.begin(), out.end(), number), end; it != end; ++it) {
    members.push_back(std::stoull(it->str()));
  }
  return members;
}

std::string GroupedWide(Wide128 n, char separator = '.') {
  std::string digits = Digits(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), 1, separator);
  return digits;
}
// psi13 = 3,317,044,064,679,887,385,961,981, where the atlas ends.
const Wide128 kPsi13Number = FromDigits("3317044064679887385961981");

long long MillisecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// The codes of page `page` from PARI's primes below psi13: each prime's bit in its pixel.
PageImage GpPage(std::uint64_t page) {
  const Wide128 first = static_cast<Wide128>(page) * kNumbersPerAtlasPage;
  PageImage image;
  for (const Wide128 p : GpPrimes(first, std::min(first + kNumbersPerAtlasPage - 1, kPsi13Number - 1))) {
    const auto offset = static_cast<int>(p - first);
    const int group = offset / 30;
    const int candidate =
        static_cast<int>(std::find(kCandidateOffsets.begin(), kCandidateOffsets.end(), offset % 30) - kCandidateOffsets.begin());
    const int x = 2 * (group % 320) + (candidate >= 4 ? 1 : 0);
    image.At(x, group / 320) =
        static_cast<std::uint8_t>(image.At(x, group / 320) | (1 << (candidate < 4 ? candidate : 7 - candidate)));
  }
  return image;
}

struct Line {
  std::string text;
  std::set<int> colours;
};

class ExploreEndToEnd : public testing::DesktopTest {
 protected:
  // The panel in German unless args name a language.
  void Explore(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZEMTAR_ATLAS_BINARY, "explore"};
    const bool english = std::find(args.begin(), args.end(), "en") != args.end();
    if (std::find(args.begin(), args.end(), "--lang") == args.end()) argv.insert(argv.end(), {"--lang", "de"});
    argv.insert(argv.end(), args.begin(), args.end());
    StartProgram(argv, english ? "^ZEMTAR0 - page" : "^ZEMTAR0 - Seite");
  }
  Screen Shot() { return DesktopTest::Shot(kExploreScreenWidth); }
  // How long a test waits for a state it expects: long enough for a machine loaded far
  // beyond its cores, where a count by primecount or a page near 2^64 takes a minute;
  // ctest's TIMEOUT bounds the test as a whole.
  static constexpr std::chrono::milliseconds kStateWait = 120s;
  template <typename Pred>
  Screen ShotWhen(Pred ok, std::chrono::milliseconds timeout = kStateWait) {
    return DesktopTest::ShotWhen(ok, timeout, kExploreScreenWidth);
  }

  // Text row k of the panel, read back glyph by glyph, and the colours it is drawn in.
  static Line PanelLine(const Screen& s, int k) {
    const auto rig = s.AsCodes();
    Line line{testing::GraphicTextAt(rig->platform, kPanelLeft, PanelLineTop(k), kPanelColumns), {}};
    while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
    while (!line.text.empty() && line.text.front() == ' ') line.text.erase(0, 1);
    for (int y = PanelLineTop(k); y < PanelLineTop(k) + 8; ++y) {
      for (int x = kScreenWidth; x < kExploreScreenWidth; ++x) {
        if (const int c = rig->platform.ReadPixel(x, y); c != 0) line.colours.insert(c);
      }
    }
    return line;
  }
  // The rows of a panel block, each trimmed, the rows with text joined by one blank.
  static std::string PanelText(const Screen& s, PanelBlock b) {
    std::string text;
    for (int k = b.first; k < b.first + b.rows; ++k) {
      const std::string row = PanelLine(s, k).text;
      if (!row.empty()) text += (text.empty() ? "" : " ") + row;
    }
    return text;
  }
  // The head with a blank after it, so that "Seite 1 " is found in it and not in "Seite 12".
  static std::string Head(const Screen& s) { return PanelText(s, kHeadBlock) + " "; }
  // Candidate i: its number, and after two blanks what its row below says of it.
  static Line Candidate(const Screen& s, int i) {
    Line line = PanelLine(s, kCandidateLine + 2 * i);
    const Line index = PanelLine(s, kCandidateLine + 2 * i + 1);
    if (!index.text.empty()) line.text += "  " + index.text;
    line.colours.insert(index.colours.begin(), index.colours.end());
    return line;
  }
  // Types `text` into the go-to field a few keys at a time, each few waited for in the
  // field: the program keeps 16 keys typed ahead, as a PC's keyboard buffer, and drops
  // the rest while it is busy (building a page, or slowed by a sanitizer).
  void TypeIntoField(const std::string& text) {
    constexpr std::size_t kKeysAtATime = 8;
    const auto unspaced = [](std::string t) {
      std::erase(t, ' ');
      return t;
    };
    for (std::size_t i = 0; i < text.size(); i += kKeysAtATime) {
      X("xdotool type " + text.substr(i, kKeysAtATime));
      const std::string typed = unspaced(text.substr(0, i + kKeysAtATime)) + "_";
      const Screen s =
          ShotWhen([&](const Screen& shot) { return unspaced(PanelText(shot, kMessageBlock)).find(typed) != std::string::npos; });
      ASSERT_NE(unspaced(PanelText(s, kMessageBlock)).find(typed), std::string::npos) << PanelText(s, kMessageBlock);
    }
  }
  Screen PanelShows(PanelBlock b, const std::string& text) {
    Screen s = ShotWhen([&](const Screen& shot) { return (PanelText(shot, b) + " ").find(text) != std::string::npos; });
    EXPECT_NE((PanelText(s, b) + " ").find(text), std::string::npos) << "panel rows from " << b.first << ": " << PanelText(s, b);
    return s;
  }

  // The eight candidate lines of the group that starts at `base` must name its
  // numbers, primes in light red with their index from primecount, the others in white.
  void ExpectCandidates(const Screen& s, std::uint64_t base, bool english = false) {
    const std::set<std::uint64_t> primes = PrimesBetween(base, base + 29);
    int i = 0;
    for (const int r : kCandidateOffsets) {
      const std::uint64_t n = base + static_cast<std::uint64_t>(r);
      const Line line = Candidate(s, i++);
      const bool prime = primes.contains(n);
      std::string want = Grouped(n, english ? ',' : '.');
      if (prime) want += "  " + (english ? EnglishIndex(Pi(n)) : "die " + Grouped(Pi(n)) + ". Primzahl");
      EXPECT_EQ(line.text, want) << n;
      EXPECT_EQ(line.colours, std::set<int>{prime ? 12 : 15}) << n;
    }
  }
  // Waits until the candidates show the group of `base` on a page that is built, with
  // all indices known: no candidate unknown ("?") or counted ("...").
  Screen GroupShown(std::uint64_t base, char separator = '.') {
    return ShotWhen([&](const Screen& s) {
      const std::string head = Head(s);
      if (head.find("wird berechnet") != std::string::npos || head.find("being built") != std::string::npos) return false;
      const std::string first = Candidate(s, 0).text;
      if (first.rfind(Grouped(base + 1, separator), 0) != 0) return false;
      for (int i = 0; i < 8; ++i) {
        const std::string text = Candidate(s, i).text;
        if (text.find("...") != std::string::npos || text.find('?') != std::string::npos) return false;
      }
      return true;
    });
  }

  // Whether (x, y) lies under the pointer's arrow at (px, py) or, at 1x, under the ring
  // around the group whose left pixel is px (four pixels around its two).
  static bool UnderPointer(int x, int y, int px, int py) {
    const bool arrow = x >= px && x < px + 12 && y >= py && y < py + 18;
    const int gx = px & ~1;
    return arrow || (x >= gx - 4 && x <= gx + 5 && y >= py - 4 && y <= py + 4);
  }
  // Pixels of rows 0..468 that differ from the page under the explorer palette,
  // apart from the pointer's box and ring at (px, py).
  static int PageDifferences(const Screen& s, const PageImage& page, int px, int py) {
    int wrong = 0;
    for (int y = 0; y < kPageRows; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (!UnderPointer(x, y, px, py) && !(s.At(x, y) == ExplorerColour(page.At(x, y)))) ++wrong;
      }
    }
    return wrong;
  }

  // Pixels of the saved picture `name` that differ from the page under the explorer
  // palette, as netpbm decodes it; -1 when it is not a picture of the page's size.
  int SavedDifferences(const std::string& name, const PageImage& page) {
    std::istringstream in(CommandOutput("pngtopnm '" + (dir_ / name).string() + "' | pnmnoraw"));
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    if (magic != "P3" || w != kScreenWidth || h != kPageRows) return -1;
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int r = 0, g = 0, b = 0;
        in >> r >> g >> b;
        const testing::Rgb want = ExplorerColour(page.At(x, y));
        wrong += r == want.r && g == want.g && b == want.b ? 0 : 1;
      }
    }
    return wrong;
  }

  // S, and the file it saved under the name the message gives, read back.
  testing::Bytes SaveAndRead(std::string* name) {
    Key("s");
    const Screen shot = PanelShows(kMessageBlock, "Gespeichert: ");
    const std::string line = PanelText(shot, kMessageBlock);
    *name = line.substr(line.find(": ") + 2);
    const testing::Bytes bytes = testing::ReadBytes(dir_ / *name);
    Key("g Escape");  // clears the message for the next save
    ShotWhen([&](const Screen& t) { return PanelText(t, kMessageBlock).empty(); });
    return bytes;
  }

  // docs/NAME.png, the window as it is, only when ZEMTAR_SCREENSHOT=1 (so that ctest
  // never rewrites it).
  void ScreenshotForReadme(const std::string& name) {
    const char* wanted = std::getenv("ZEMTAR_SCREENSHOT");
    if (wanted == nullptr || std::string(wanted) != "1") return;
    const std::filesystem::path target = std::filesystem::path(ZEMTAR_SOURCE_DIR) / "docs" / (name + ".png");
    X("import -window " + window_ + " -depth 8 -colors 16 png:'" + target.string() + "'");
    EXPECT_TRUE(std::filesystem::exists(target)) << target;
  }

  // Q ends the program at once; the time allowed is for a machine loaded far beyond its cores.
  void Quit() {
    Key("q");
    EXPECT_EQ(ProgramExit(60s), 0);
  }
};

constexpr std::uint64_t kNumber = 1'000'000'000'061;  // prime, on page 222,222
constexpr std::uint64_t kNumberGroup = 1'000'000'000'050;

TEST_F(ExploreEndToEnd, AtANumberShowsItsGroupWithIndicesAndPageDownShowsTheNextPage) {
  Explore({"--at", std::to_string(kNumber)});
  const AtlasPlace place = AtlasPlaceOf(kNumber);
  const Screen s = GroupShown(kNumberGroup);
  ExpectCandidates(s, kNumberGroup);
  ScreenshotForReadme("explorer-de");
  EXPECT_EQ(Head(s), "Seite 222.222 ");
  EXPECT_EQ(PanelLine(s, kLegendLine).text, "Q=QUITT  PRIM");
  EXPECT_EQ(PanelText(s, kNumbersBlock), "Zahlen 999.999.000.000 bis 1.000.003.499.999");
  EXPECT_NE(PanelText(s, kFiguresBlock).find("Primzahlen " + Grouped(Pi(1'000'003'499'999) - Pi(999'998'999'999))),
            std::string::npos);
  PageImage page;
  BuildPage(222'222, page);
  EXPECT_EQ(PageDifferences(s, page, place.x, place.row), 0);

  Key("Next");
  const Screen next = PanelShows(kHeadBlock, "Seite 222.223");
  BuildPage(222'223, page);
  EXPECT_EQ(PageDifferences(ShotWhen([&](const Screen& shot) { return PageDifferences(shot, page, place.x, place.row) == 0; }),
                            page, place.x, place.row),
            0);
  ExpectCandidates(GroupShown(kNumberGroup + kNumbersPerAtlasPage), kNumberGroup + kNumbersPerAtlasPage);
  EXPECT_NE(X("xdotool getwindowname " + window_).find("ZEMTAR0 - Seite 222.223"), std::string::npos);
  Key("Prior");
  GroupShown(kNumberGroup);
  Quit();
}

TEST_F(ExploreEndToEnd, GoesToATypedNumberAndRejectsBadText) {
  Explore({"5"});
  PanelShows(kHeadBlock, "Seite 5");
  Key("g");
  PanelShows(kMessageBlock, "Gehe zu Zahl: _");
  X("xdotool type 12x");
  Key("Return");
  PanelShows(kMessageBlock, "Keine Zahl: 12x");
  Key("g");
  TypeIntoField("3317044064679887385961981");
  Key("Return");
  Screen s = PanelShows(kMessageBlock, "3317044064679887385961981 liegt hinter psi13 - 1, dem Ende des Atlas");
  EXPECT_EQ(Head(s).substr(0, 8), "Seite 5 ");
  Key("g");
  X("xdotool type 4500000+3");
  Key("BackSpace BackSpace");
  X("xdotool type 123");
  Key("Return");
  const std::uint64_t n = 4'500'000'123;
  s = GroupShown(n - n % 30);
  ExpectCandidates(s, n - n % 30);
  EXPECT_EQ(Head(s).substr(0, 11), "Seite 1.000");
  EXPECT_NE(PanelText(s, kMessageBlock).find("Zahl 4.500.000.123"), std::string::npos);
  // The message lasts until the next key.
  Key("Right");
  s = ShotWhen([&](const Screen& shot) { return PanelText(shot, kMessageBlock).empty(); });
  EXPECT_EQ(PanelText(s, kMessageBlock), "");
  // The panel's own way of writing a number.
  Key("g");
  X("xdotool type 1.000.000.000.039");
  Key("Return");
  s = GroupShown(1'000'000'000'020);
  ExpectCandidates(s, 1'000'000'000'020);
  EXPECT_EQ(PanelText(s, kMessageBlock), "Zahl 1.000.000.000.039");
  EXPECT_EQ(Head(s).substr(0, 14), "Seite 222.222 ");
  Key("g");
  X("xdotool type 4.500.000.123");
  Key("Return");
  GroupShown(n - n % 30);
  // ESC ends typing and changes nothing.
  Key("g");
  X("xdotool type 77");
  Key("Escape");
  s = ShotWhen([&](const Screen& shot) { return PanelText(shot, kMessageBlock).find("Gehe") == std::string::npos; });
  EXPECT_EQ(Head(s).substr(0, 11), "Seite 1.000");
  Key("Home");
  const Screen home = ShotWhen([&](const Screen& shot) { return Head(shot).rfind("Seite 0 ", 0) == 0; });
  EXPECT_EQ(PanelText(home, kNumbersBlock), "Zahlen 0 bis 4.499.999");
  Quit();
}

// The last page ends at psi13 - 1: its last group names only the numbers up to there,
// the places past it name no number, and the primes shown are PARI's. A search from
// there is told that searches reach only to 2^64 - 1.
TEST_F(ExploreEndToEnd, TheLastPageEndsAtPsi13) {
  const Wide128 top = kPsi13Number - 1;
  Explore({"--lang", "de", "5"});
  Key("g");
  TypeIntoField(Digits(top - 4));
  Key("Return");
  PanelShows(kMessageBlock, "Zahl " + GroupedWide(top - 4));
  const std::string past = "jenseits von psi13 - 1";
  // The group of each shown place, once the page is built: its candidates up to psi13 - 1
  // as numbers (primes in light red), the rest "jenseits von psi13 - 1".
  const auto expect_group = [&](Wide128 base, int candidates) {
    const Screen s = ShotWhen([&](const Screen& shot) {
      if (Head(shot).find("wird berechnet") != std::string::npos) return false;
      const std::string first = Candidate(shot, 0).text;
      return candidates == 0 ? first == past : first.rfind(GroupedWide(base + 1), 0) == 0;
    });
    const std::set<Wide128> primes = candidates == 0 ? std::set<Wide128>{} : GpPrimes(base, std::min(top, base + 29));
    for (int i = 0; i < 8; ++i) {
      const Line line = Candidate(s, i);
      if (i >= candidates) {
        EXPECT_EQ(line.text, past) << Digits(base) << " " << i;
        continue;
      }
      const Wide128 n = base + static_cast<Wide128>(kCandidateOffsets[static_cast<std::size_t>(i)]);
      EXPECT_EQ(line.text.rfind(GroupedWide(n), 0), 0U) << line.text;
      EXPECT_EQ(line.colours, std::set<int>{primes.contains(n) ? 12 : 15}) << Digits(n);
    }
    return s;
  };
  // psi13 - 1 begins the last group, 30 * 110,568,135,489,329,579,532,066: none of its
  // candidates is a number; all of those of the group before are.
  ASSERT_EQ(static_cast<int>(top % 30), 0);
  const Wide128 group = top - 30;
  const Screen s = expect_group(group, 8);
  const std::uint64_t last_page = static_cast<std::uint64_t>(top / 4'500'000);
  EXPECT_EQ(Head(s).rfind("Seite " + Grouped(last_page), 0), 0U) << Head(s);
  EXPECT_EQ(PanelText(s, kNumbersBlock),
            "Zahlen " + GroupedWide(static_cast<Wide128>(last_page) * 4'500'000) + " bis " + GroupedWide(top));
  Key("Left");
  expect_group(group - 30, 8);
  Key("Right Right");
  expect_group(0, 0);
  Key("Right");
  expect_group(0, 0);
  Key("Down");
  expect_group(0, 0);
  // PgDn goes no further.
  Key("Next");
  EXPECT_EQ(Head(PanelShows(kHeadBlock, "Seite " + Grouped(last_page))).rfind("Seite " + Grouped(last_page), 0), 0U);
  // Searches run on primes below 2^64 alone.
  Key("t");
  PanelShows(kMessageBlock, "Suchen reichen nur bis 2^64 - 1");
  Quit();
}

// The places past psi13 - 1 are hatched on the screen, so that they are not taken for
// places without primes, and the note says so in both languages. The places with
// numbers show the page as PARI's primes draw it, and S saves the page's own pixels,
// black past the end.
TEST_F(ExploreEndToEnd, ThePlacesPastTheEndAreHatchedOnTheScreenOnly) {
  const Wide128 top = kPsi13Number - 1;
  const std::uint64_t last_page = static_cast<std::uint64_t>(top / 4'500'000);
  Explore({std::to_string(last_page)});
  const PageImage last = GpPage(last_page);
  const Wide128 groups = (top - static_cast<Wide128>(last_page) * kNumbersPerAtlasPage) / 30 + 1;  // those holding a number
  const auto holds_numbers = [&](int x, int y) { return static_cast<Wide128>(y) * 320 + static_cast<Wide128>(x / 2) < groups; };
  const auto wrong_pixels = [&](const Screen& shot) {
    int wrong = 0;
    for (int y = 0; y < kPageRows; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (holds_numbers(x, y) && !UnderPointer(x, y, 600, 440) && !(shot.At(x, y) == ExplorerColour(last.At(x, y)))) ++wrong;
      }
    }
    return wrong;
  };
  MoveTo(600, 440);
  const std::string note = "Hinter dem Atlasende (psi13 - 1): hier keine Zahlen, schraffiert";
  const Screen past = ShotWhen([&](const Screen& shot) {
    const bool shown = (PanelText(shot, kNoteBlock) + " ").find(note) != std::string::npos && wrong_pixels(shot) == 0;
    // The explorer puts the pointer on its start once it runs, which may come after the
    // move above on a slow machine: until the note is seen, the pointer is moved again.
    if (!shown) MoveTo(600, 440);
    return shown;
  });
  EXPECT_EQ(PanelText(past, kNoteBlock), note);
  const int wrong = wrong_pixels(past);
  int blank_squares = 0;
  // Every square of 6 x 6 past the end (and away from the pointer) shows the hatching.
  for (int y = 0; y + 6 <= kPageRows; y += 6) {
    for (int x = 0; x + 6 <= kScreenWidth; x += 6) {
      bool lit = false;
      bool inside = true;
      for (int dy = 0; dy < 6; ++dy) {
        for (int dx = 0; dx < 6; ++dx) {
          inside = inside && !holds_numbers(x + dx, y + dy) && !UnderPointer(x + dx, y + dy, 600, 440);
          lit = lit || !(past.At(x + dx, y + dy) == testing::kBlack);
        }
      }
      if (inside && !lit) ++blank_squares;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(blank_squares, 0);
  EXPECT_EQ(static_cast<std::uint64_t>(groups), 412U * 320 + 227);  // the place of psi13 - 1: row 412, the group at pixel 452
  Key("e");
  PanelShows(kNoteBlock, "Past the atlas's end (psi13 - 1): no numbers here, drawn hatched");
  Key("e");
  PanelShows(kNoteBlock, "Hinter dem Atlasende");
  std::string name;
  SaveAndRead(&name);
  EXPECT_EQ(SavedDifferences(name, last), 0);
  Quit();
}

// Past 2^64 - 1: --at a prime near 10^20 shows its page and group as PARI has them, its
// numbers in full; PgDn shows the next page, its numbers the test's own arithmetic; the
// page that crosses 2^64 goes on past it; psi13 is refused in words.
TEST_F(ExploreEndToEnd, PagesPastTwoToThe64) {
  const Wide128 n = FromDigits("100000000000000000039");  // prime
  const std::uint64_t page = static_cast<std::uint64_t>(n / 4'500'000);
  const auto started = std::chrono::steady_clock::now();
  Explore({"--at", Digits(n)});
  const Wide128 base = n - n % 30;
  const auto group_shown = [&](Wide128 start) {
    return ShotWhen([&](const Screen& shot) {
      return Head(shot).find("wird berechnet") == std::string::npos &&
             Candidate(shot, 0).text.rfind(GroupedWide(start + 1), 0) == 0;
    });
  };
  // The panel's letters are read back in ASCII: "gezählt" as "gez~hlt".
  const auto expect_candidates = [&](const Screen& s, Wide128 start, const std::string& index) {
    const std::set<Wide128> primes = GpPrimes(start, start + 29);
    for (int i = 0; i < 8; ++i) {
      const Wide128 c = start + static_cast<Wide128>(kCandidateOffsets[static_cast<std::size_t>(i)]);
      const Line line = Candidate(s, i);
      EXPECT_EQ(line.text, GroupedWide(c) + (primes.contains(c) ? "  " + index : "")) << Digits(c);
      EXPECT_EQ(line.colours, std::set<int>{primes.contains(c) ? 12 : 15}) << Digits(c);
    }
  };
  // No prime count is known past 2^64 - 1: a prime says so.
  const std::string not_counted = "die ... Primzahl (nicht gez~hlt)";
  Screen s = group_shown(base);
  // The times are printed, measures and no conditions (they include the screenshots').
  std::printf("first page past 2^64 shown %lld ms after the start\n", static_cast<long long>(MillisecondsSince(started)));
  expect_candidates(s, base, not_counted);
  EXPECT_EQ(Head(s), "Seite " + Grouped(page) + " ");
  const Wide128 first = static_cast<Wide128>(page) * 4'500'000;
  EXPECT_EQ(PanelText(s, kNumbersBlock), "Zahlen " + GroupedWide(first) + " bis " + GroupedWide(first + 4'499'999));
  EXPECT_NE(PanelText(s, kFiguresBlock).find("Primzahlen " + Grouped(GpPrimes(first, first + 4'499'999).size())),
            std::string::npos)
      << PanelText(s, kFiguresBlock);
  // The next page is built ahead while this one is shown: PgDn shows it without a build.
  const auto paged = std::chrono::steady_clock::now();
  Key("Next");
  s = ShotWhen([&](const Screen& shot) {
    return Head(shot) == "Seite " + Grouped(page + 1) + " " &&
           Candidate(shot, 0).text.rfind(GroupedWide(base + 4'500'001), 0) == 0;
  });
  std::printf("PgDn past 2^64 shown after %lld ms\n", static_cast<long long>(MillisecondsSince(paged)));
  EXPECT_EQ(PanelText(s, kNumbersBlock),
            "Zahlen " + GroupedWide(first + 4'500'000) + " bis " + GroupedWide(first + 2 * 4'500'000 - 1));
  expect_candidates(s, base + 4'500'000, not_counted);
  // The page that crosses 2^64: the group of 2^64 holds numbers past it.
  const Wide128 two_to_64 = static_cast<Wide128>(1) << 64;
  Key("g");
  X("xdotool type 2^64");
  Key("Return");
  // The primes below this page are counted for minutes from pi(2^64 - 1): not waited for here.
  const Wide128 crossing = two_to_64 - two_to_64 % 30;
  s = ShotWhen([&](const Screen& shot) {
    return Head(shot).find("wird berechnet") == std::string::npos &&
           Candidate(shot, 0).text.rfind(GroupedWide(crossing + 1), 0) == 0 &&
           Candidate(shot, 7).text.find("Primzahl") != std::string::npos;
  });
  const std::set<Wide128> crossing_primes = GpPrimes(crossing, crossing + 29);
  for (int i = 0; i < 8; ++i) {
    const Wide128 c = crossing + static_cast<Wide128>(kCandidateOffsets[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Candidate(s, i).text.rfind(GroupedWide(c), 0), 0U) << Candidate(s, i).text;
    EXPECT_EQ(Candidate(s, i).colours, std::set<int>{crossing_primes.contains(c) ? 12 : 15}) << Digits(c);
  }
  Key("g");
  TypeIntoField(Digits(kPsi13Number));
  Key("Return");
  s = PanelShows(kMessageBlock, Digits(kPsi13Number) + " liegt hinter psi13 - 1, dem Ende des Atlas");
  EXPECT_EQ(Head(s).rfind("Seite 4.099.276.460.824", 0), 0U) << Head(s);
  // L from page 0 for a gap of 1552, longer than any below 2^64: the first one is the
  // published maximal gap after 18,470,057,946,260,698,231 (OEIS A002386), which PARI
  // finds to be a gap between consecutive primes.
  const Wide128 record = FromDigits("18470057946260698231");
  ASSERT_EQ(CommandOutput(
                "echo 'print(nextprime(18470057946260698232) - 18470057946260698231, isprime(18470057946260698231))' | gp -q"),
            "15521\n");
  Key("Home");
  PanelShows(kHeadBlock, "Seite 0 ");
  Key("l");
  X("xdotool type 1552");
  Key("Return");
  s = PanelShows(kMessageBlock, " 1.552: " + GroupedWide(record) + " bis " + GroupedWide(record + 1552));
  EXPECT_EQ(Head(s).rfind("Seite " + Grouped(static_cast<std::uint64_t>(record / 4'500'000)) + " ", 0), 0U) << Head(s);
  Quit();
}

// --lang en: the panel in English, numbers grouped by commas and read so, the German
// grouping refused in words; E switches to German and back.
TEST_F(ExploreEndToEnd, SpeaksEnglishWithLangEnAndSwitchesWithE) {
  Explore({"--lang", "en", "--at", std::to_string(kNumber)});
  Screen s = GroupShown(kNumberGroup, ',');
  ExpectCandidates(s, kNumberGroup, true);
  ScreenshotForReadme("explorer-en");
  EXPECT_EQ(Head(s), "Page 222,222 ");
  EXPECT_EQ(PanelLine(s, kLegendLine).text, "Q=QUIT   PRIME");
  EXPECT_EQ(PanelText(s, kNumbersBlock), "Numbers 999,999,000,000 to 1,000,003,499,999");
  EXPECT_NE(PanelText(s, kFiguresBlock).find("primes " + Grouped(Pi(1'000'003'499'999) - Pi(999'998'999'999), ',')),
            std::string::npos)
      << PanelText(s, kFiguresBlock);
  EXPECT_EQ(PanelText(s, kKeysBlock).rfind("PgUp PgDn page  Home page 0  G number ", 0), 0U) << PanelText(s, kKeysBlock);
  EXPECT_NE(PanelText(s, kKeysBlock).find(" N quadruplet  T twin "), std::string::npos);
  EXPECT_NE(PanelText(s, kKeysBlock).find("E Deutsch"), std::string::npos);
  EXPECT_EQ(PanelText(s, kColourKeyBlock).substr(0, 17), "P colours: twins ");

  Key("g");
  PanelShows(kMessageBlock, "Go to number: _");
  X("xdotool type 4.500.000.123");
  Key("Return");
  PanelShows(kMessageBlock, "4.500.000.123: in English ',' groups digits (1,000)");
  Key("g");
  X("xdotool type 4,500,000,123");
  Key("Return");
  const std::uint64_t n = 4'500'000'123;
  s = GroupShown(n - n % 30, ',');
  ExpectCandidates(s, n - n % 30, true);
  EXPECT_EQ(PanelText(s, kMessageBlock), "Number 4,500,000,123");
  EXPECT_EQ(Head(s).substr(0, 11), "Page 1,000 ");

  Key("e");
  s = PanelShows(kHeadBlock, "Seite 1.000 ");
  EXPECT_EQ(PanelText(s, kNumbersBlock), "Zahlen 4.500.000.000 bis 4.504.499.999");
  EXPECT_EQ(PanelLine(s, kLegendLine).text, "Q=QUITT  PRIM");
  EXPECT_NE(PanelText(s, kKeysBlock).find("E English"), std::string::npos);
  ExpectCandidates(GroupShown(n - n % 30), n - n % 30);
  Key("E");
  PanelShows(kHeadBlock, "Page 1,000 ");
  Quit();
}

TEST_F(ExploreEndToEnd, PatternJumpsMatchPrimesieve) {
  Explore({"--at", std::to_string(kNumber)});
  GroupShown(kNumberGroup);
  const std::vector<std::uint64_t> next = QuadrupletFrom(kNumberGroup + 30);
  ASSERT_EQ(next.size(), 4U);
  Key("n");
  std::string hit = "Vierling " + Grouped(next[0]) + " +2 +6 +8";
  Screen s = PanelShows(kMessageBlock, hit);
  ExpectCandidates(GroupShown(next[0] - 11), next[0] - 11);
  // And the one after it, then back.
  const std::vector<std::uint64_t> after = QuadrupletFrom(next[0] + 1);
  Key("n");
  PanelShows(kMessageBlock, "Vierling " + Grouped(after[0]) + " ");
  Key("shift+n");
  s = PanelShows(kMessageBlock, hit);
  // The hit is marked: a yellow frame around its group.
  const AtlasPlace place = AtlasPlaceOf(next[0]);
  EXPECT_TRUE(s.At(place.x - 1, place.row - 1) == ExplorerColour(14));
  EXPECT_TRUE(s.At(place.x + 2, place.row + 1) == ExplorerColour(14));
  // A quadruplet under the pointer sounds its tone.
  const testing::Bytes audio = testing::ReadBytes(dir_ / "audio.raw");
  EXPECT_TRUE(std::any_of(audio.begin(), audio.end(), [](std::uint8_t b) { return b != 0; }));

  // The next twin pair after the quadruplet's group, and the next gap of at least 300.
  const std::uint64_t group = next[0] - 11;
  const std::vector<std::uint64_t> primes = [&] {
    std::istringstream in(
        CommandOutput("primesieve " + std::to_string(group + 30) + " " + std::to_string(group + 100'000'000) + " -p"));
    std::vector<std::uint64_t> list;
    for (std::uint64_t q; in >> q;) list.push_back(q);
    return list;
  }();
  std::size_t twin = 0;
  while (primes[twin + 1] != primes[twin] + 2) ++twin;
  Key("t");
  PanelShows(kMessageBlock, "Primzahlzwilling " + Grouped(primes[twin]) + " +2");
  std::size_t gap = twin;
  while (primes[gap + 1] - primes[gap] < 300) ++gap;
  Key("l");
  PanelShows(kMessageBlock, "L~cke mindestens: _");
  X("xdotool type 300");
  Key("Return");
  const std::string first_gap =
      "L~cke " + std::to_string(primes[gap + 1] - primes[gap]) + ": " + Grouped(primes[gap]) + " bis " + Grouped(primes[gap + 1]);
  PanelShows(kMessageBlock, first_gap);
  // L asks again, the last gap offered for Enter; Shift searches backwards.
  std::size_t second = gap + 1;
  while (primes[second + 1] - primes[second] < 300) ++second;
  Key("l");
  PanelShows(kMessageBlock, "L~cke mindestens (300): _");
  Key("Return");
  PanelShows(kMessageBlock, "L~cke " + std::to_string(primes[second + 1] - primes[second]) + ": " + Grouped(primes[second]) +
                                " bis " + Grouped(primes[second + 1]));
  Key("shift+l");
  PanelShows(kMessageBlock, "L~cke mindestens (300): _");
  Key("Return");
  PanelShows(kMessageBlock, first_gap);
  // A gap of 1000 backward from near 10^12 is told at once: the first such gap begins at
  // 1,693,182,318,746,371. One longer than every gap below 2^64 (the published maximal
  // gaps below it end at 1550) is the first published past it, gone to at once.
  Key("shift+l");
  X("xdotool type 1000");
  Key("Return");
  PanelShows(kMessageBlock, "Keine L~cke von 1.000 oder mehr beginnt bei oder");
  Key("l");
  X("xdotool type 1552");
  Key("Return");
  PanelShows(kMessageBlock, "L~cke 1.552: 18.470.057.946.260.698.231 bis 18.470.057.946.260.699.783");
  Quit();
}

TEST_F(ExploreEndToEnd, PansWithShiftCursorKeysAndARightDrag) {
  Explore({"--at", std::to_string(kNumber)});
  GroupShown(kNumberGroup);
  Key("plus plus");
  PanelShows(kHeadBlock, "Zoom 4x");
  MoveTo(320, 240);
  // The saved view's name tells where the view lies on the page.
  const auto origin = [&] {
    Key("s");
    const Screen shot = PanelShows(kMessageBlock, "Gespeichert: seite-222222-4x-");
    const std::string line = PanelText(shot, kMessageBlock);
    const std::regex pattern("4x-([0-9]+)-([0-9]+)\\.png");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, pattern)) << line;
    Key("g Escape");  // clears the message for the next save
    ShotWhen([&](const Screen& t) { return PanelText(t, kMessageBlock).find("Gespeichert") == std::string::npos; });
    return std::pair{std::stoi(m[1].str()), std::stoi(m[2].str())};
  };
  const auto [x0, y0] = origin();
  Key("shift+Right");
  EXPECT_EQ(origin(), (std::pair{x0 + 40, y0}));
  Key("shift+Down");
  EXPECT_EQ(origin(), (std::pair{x0 + 40, y0 + 29}));
  // Dragging with the right button moves the page with the pointer.
  X("xdotool mousedown 3");
  std::this_thread::sleep_for(400ms);
  X("xdotool mousemove_relative -- -80 0");
  std::this_thread::sleep_for(400ms);
  X("xdotool mouseup 3");
  EXPECT_EQ(origin(), (std::pair{x0 + 60, y0 + 29}));
  // Also when the motion comes with the press, before the explorer has seen it.
  X("xdotool mousedown 3 mousemove_relative -- 80 0 sleep 0.4 mouseup 3");
  EXPECT_EQ(origin(), (std::pair{x0 + 40, y0 + 29}));
  Quit();
}

TEST_F(ExploreEndToEnd, ZoomsAroundThePointerAndShowsCandidateCells) {
  Explore({"--at", std::to_string(kNumber)});
  GroupShown(kNumberGroup);
  const AtlasPlace place = AtlasPlaceOf(kNumber);
  Key("plus");
  X("xdotool click 4");  // the wheel zooms as well
  Key("plus");
  Screen s = PanelShows(kHeadBlock, "Zoom 8x");
  // The group under the pointer is still the one of the number.
  ExpectCandidates(GroupShown(kNumberGroup), kNumberGroup);
  // Its left pixel as four cells, a prime's cell white, the middle of each cell tested.
  const std::set<std::uint64_t> primes = PrimesBetween(kNumberGroup, kNumberGroup + 29);
  s = Shot();
  // Find the view's origin from where the cells of the pointed group lie: the pointer
  // sits at the middle of the group, 8 screen pixels right of its left edge.
  std::istringstream mouse(X("xdotool getmouselocation --shell"));
  std::istringstream geometry(X("xdotool getwindowgeometry --shell " + window_));
  std::map<std::string, int> at;
  for (std::istringstream* in : {&mouse, &geometry}) {
    for (std::string l; std::getline(*in, l);) {
      const auto eq = l.find('=');
      if (eq != std::string::npos) at[(in == &mouse ? "m" : "w") + l.substr(0, eq)] = std::atoi(l.c_str() + eq + 1);
    }
  }
  const int left = at["mX"] - at["wX"] - 8;
  const int top = (at["mY"] - at["wY"]) / 8 * 8;
  for (int k = 0; k < 4; ++k) {
    const int cx = left + (k % 2) * 4 + 2;
    const int cy = top + (k / 2) * 4 + 2;
    const bool prime = primes.contains(kNumberGroup + static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(k)]));
    EXPECT_EQ(s.At(cx, cy) == testing::kWhite, prime) << "cell " << k;
  }
  Key("minus");
  PanelShows(kHeadBlock, "Zoom 4x");
  Key("0");
  s = ShotWhen([&](const Screen& shot) { return Head(shot).find("Zoom") == std::string::npos; });
  PageImage page;
  BuildPage(222'222, page);
  EXPECT_EQ(PageDifferences(s, page, place.x, place.row), 0);
  Quit();
}

// At 1x the pointed group has a ring: black next to its two pixels, two pixels of
// white, black again. It follows the pointer, the pixels it leaves show the page again,
// and S saves the page without it, the same bytes wherever the pointer is.
TEST_F(ExploreEndToEnd, ARingMarksThePointedGroupOnTheScreenOnly) {
  Explore({"--at", std::to_string(kNumber)});
  GroupShown(kNumberGroup);
  PageImage page;
  BuildPage(222'222, page);
  // The ring's top and left sides, which the arrow (right of and below its tip) leaves
  // in view, and the group's right pixel in its own colour (the arrow's tip is on its left one).
  const auto ringed = [&](const Screen& s, int px, int py) {
    for (int d = 1; d <= 4; ++d) {
      const testing::Rgb want = d == 1 || d == 4 ? testing::kBlack : testing::kWhite;
      for (int x = px - d; x <= px + 1 + d; ++x) {
        if (!(s.At(x, py - d) == want)) return false;
      }
      for (int y = py - d; y <= py + d; ++y) {
        if (!(s.At(px - d, y) == want)) return false;
      }
    }
    return s.At(px + 1, py) == ExplorerColour(page.At(px + 1, py));
  };
  const AtlasPlace place = AtlasPlaceOf(kNumber);
  const int gx = place.x & ~1;
  Screen s = ShotWhen([&](const Screen& shot) { return ringed(shot, gx, place.row); });
  EXPECT_TRUE(ringed(s, gx, place.row));
  EXPECT_EQ(PageDifferences(s, page, gx, place.row), 0);
  std::string name;
  const testing::Bytes first = SaveAndRead(&name);
  EXPECT_EQ(SavedDifferences(name, page), 0);
  // Moved, the ring goes with the pointer; where it was the page shows again.
  for (const auto& [x, y] : {std::pair{100, 100}, std::pair{420, 300}}) {
    MoveTo(x, y);
    s = ShotWhen([&](const Screen& shot) { return ringed(shot, x, y) && PageDifferences(shot, page, x, y) == 0; });
    EXPECT_TRUE(ringed(s, x, y)) << x << "," << y;
    EXPECT_EQ(PageDifferences(s, page, x, y), 0) << x << "," << y;
    std::string again;
    EXPECT_TRUE(SaveAndRead(&again) == first) << x << "," << y;
    EXPECT_EQ(again, name);
  }
  // Zoomed in, the group is large enough: no ring.
  Key("plus");
  s = PanelShows(kHeadBlock, "Zoom 2x");
  EXPECT_FALSE(ringed(ShotWhen([&](const Screen& shot) { return !ringed(shot, 420, 300); }), 420, 300));
  Quit();
}

TEST_F(ExploreEndToEnd, SavesTheViewAsAPng) {
  Explore({"--at", std::to_string(kNumber)});
  GroupShown(kNumberGroup);
  Key("plus");
  PanelShows(kHeadBlock, "Zoom 2x");
  MoveTo(600, 400);  // the pointer out of the way of the comparison
  Key("s");
  const Screen s = PanelShows(kMessageBlock, "Gespeichert: seite-222222-2x-");
  const std::string line = PanelText(s, kMessageBlock);
  const std::string name = line.substr(line.find("seite-"));
  ASSERT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  // netpbm decodes it to the pixels on the screen.
  const std::string ppm = CommandOutput("pngtopnm '" + (dir_ / name).string() + "' | pnmnoraw");
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  ASSERT_EQ(magic, "P3");
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, kPageRows);
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int r = 0, g = 0, b = 0;
      in >> r >> g >> b;
      const bool under_pointer = x >= 600 && x < 612 && y >= 400 && y < 418;
      if (!under_pointer && !(s.At(x, y) == testing::Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                         static_cast<std::uint8_t>(b)})) {
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  Quit();
}

TEST_F(ExploreEndToEnd, CursorKeysWalkOnToTheNeighbouringPage) {
  Explore({"--at", "4499999"});  // in the last group of page 0
  Screen s = PanelShows(kHeadBlock, "Seite 0 ");
  Key("Right");
  s = PanelShows(kHeadBlock, "Seite 1 ");
  ExpectCandidates(GroupShown(4'500'000), 4'500'000);
  Key("Left");
  PanelShows(kHeadBlock, "Seite 0 ");
  Key("Home");
  MoveTo(0, 0);
  s = ShotWhen([&](const Screen& shot) { return Candidate(shot, 0).text.rfind("2  3  5", 0) == 0; });
  EXPECT_EQ(Candidate(s, 0).text, "2  3  5  die 1. bis 3. Primzahl");
  Quit();
}

// The figures of the page from `first` on, as primesieve lists its primes, each where
// the figures block shows it: the primes, the twins and the largest gap with its start
// ("größte" and "Lücke" read as "gr~~te" and "L~cke").
// The letters of text that lie outside every [...] (brackets may nest).
std::string Unbracketed(std::string text) {
  std::string out;
  int depth = 0;
  for (const char c : text) {
    depth += c == '[' ? 1 : c == ']' && depth > 0 ? -1 : 0;
    if (depth == 0 && std::isalpha(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// In the pseudo-language of the tests' builds (the table of words with every English
// word in brackets) no letter of the panel lies outside brackets: no word of the panel
// bypasses the table. The head, the numbers, the candidates and their indices, the
// figures, the colour key, the keys, the legend, and the messages of a search and of a
// number that is none.
TEST_F(ExploreEndToEnd, EveryWordOfThePanelIsTheTables) {
  if (!LanguageOfCode("xx")) GTEST_SKIP() << "a build without the pseudo-language";
  // --lang offers the languages a person chooses; the locale names the pseudo-language.
  StartProgram({"/usr/bin/env", "LC_ALL=xx", ZEMTAR_ATLAS_BINARY, "explore", "--at", std::to_string(kNumber)},
               "^\\[ZEMTAR0 - page");
  const auto outside = [](const Screen& s) {
    std::string found;
    for (const PanelBlock b :
         {kHeadBlock, kNumbersBlock, kFiguresBlock, kMessageBlock, kNoteBlock, kColourKeyBlock, kCellKeyBlock, kKeysBlock}) {
      found += Unbracketed(PanelText(s, b));
    }
    for (int i = 0; i < 8; ++i) found += Unbracketed(Candidate(s, i).text);
    return found + Unbracketed(PanelLine(s, kLegendLine).text);
  };
  Screen s = GroupShown(kNumberGroup, ',');
  EXPECT_EQ(Head(s), "[Page 222,222] ");
  EXPECT_NE(Candidate(s, 2).text.find("[the ["), std::string::npos) << Candidate(s, 2).text;
  EXPECT_EQ(outside(s), "") << PanelText(s, kFiguresBlock) << " | " << PanelText(s, kKeysBlock);
  Key("t");
  s = PanelShows(kMessageBlock, "[twin] ");
  EXPECT_EQ(outside(s), "") << PanelText(s, kMessageBlock);
  Key("g");
  X("xdotool type nonsense");
  Key("Return");
  s = PanelShows(kMessageBlock, "nonsense");
  EXPECT_EQ(Unbracketed(PanelText(s, kMessageBlock)), "") << PanelText(s, kMessageBlock);
  Quit();
}

void ExpectFigures(const std::string& shown, std::uint64_t first, bool english) {
  const std::set<std::uint64_t> primes = PrimesBetween(first, first + kNumbersPerAtlasPage - 1);
  std::uint64_t twins = 0;
  std::uint64_t gap = 0;
  std::uint64_t gap_start = 0;
  for (auto p = primes.begin(); std::next(p) != primes.end(); ++p) {
    if (*std::next(p) == *p + 2) ++twins;
    if (*std::next(p) - *p > gap) {
      gap = *std::next(p) - *p;
      gap_start = *p;
    }
  }
  const char separator = english ? ',' : '.';
  const auto in = [english](const char* en, const char* de) { return std::string(english ? en : de); };
  const std::vector<std::string> parts = {
      in("primes ", "Primzahlen ") + Grouped(primes.size(), separator),
      in("twins ", "Zwillinge ") + Grouped(twins, separator),
      in("triplets ", "Drillinge "),
      in("quadruplets ", "Vierlinge "),
      in("quintuplets ", "F~nflinge "),
      in("sextuplets ", "Sechslinge "),
      in("largest gap ", "gr~~te L~cke ") + Grouped(gap, separator) + in(" after ", " ab ") + Grouped(gap_start, separator),
  };
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = shown.find(part, at);
    EXPECT_NE(found, std::string::npos) << "'" << part << "' after column " << at << " of: " << shown;
    if (found != std::string::npos) at = found + part.size();
  }
}

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// A page file that is not used is named in the note's rows below the message, a path
// too long for them losing its start to "...", and the figures keep all their rows.
TEST_F(ExploreEndToEnd, ABrokenPageFileIsNamedAndTheRestWorks) {
  const std::string folder = "atlas-in-a-folder-whose-name-is-longer-than-the-note-" + std::string(80, 'x');
  std::filesystem::create_directories(dir_ / folder);
  testing::WriteBytes(dir_ / folder / "prime000.pcx", {10, 5, 1, 4, 0, 0});
  Explore({"-d", folder});
  // The file is not used: the page is built and shown, and the note names the file.
  const std::string why = "/prime000.pcx ist keine vollst~ndige Seitendatei (640 x 469, 4 Ebenen)";
  Screen s = ShotWhen([&](const Screen& shot) {
    const std::string note = WithoutBlanks(PanelText(shot, kNoteBlock));
    return note.size() >= WithoutBlanks(why).size() && note.ends_with(WithoutBlanks(why)) &&
           PanelText(shot, kFiguresBlock).find(" ab ") != std::string::npos;
  });
  const std::string note = PanelText(s, kNoteBlock);
  EXPECT_TRUE(WithoutBlanks(note).ends_with(WithoutBlanks(why))) << note;
  EXPECT_EQ(note.rfind("...", 0), 0U) << note;
  EXPECT_NE(WithoutBlanks(note).find("xxxxx/prime000"), std::string::npos) << note;
  ExpectFigures(PanelText(s, kFiguresBlock), 0, false);
  EXPECT_EQ(PanelText(s, kMessageBlock), "");
  ExpectCandidates(GroupShown(AtlasGroupStart(0, kStartX, kStartY)), AtlasGroupStart(0, kStartX, kStartY));
  // A message takes its own rows: the note and the figures stay.
  Key("g");
  s = PanelShows(kMessageBlock, "Gehe zu Zahl: _");
  EXPECT_TRUE(WithoutBlanks(PanelText(s, kNoteBlock)).ends_with(WithoutBlanks(why))) << PanelText(s, kNoteBlock);
  ExpectFigures(PanelText(s, kFiguresBlock), 0, false);
  Key("Escape");
  Key("Next");
  ExpectCandidates(GroupShown(AtlasGroupStart(1, kStartX, kStartY)), AtlasGroupStart(1, kStartX, kStartY));
  EXPECT_EQ(PanelText(ShotWhen([&](const Screen& shot) { return PanelText(shot, kNoteBlock).empty(); }), kNoteBlock), "");
  Quit();
}

TEST_F(ExploreEndToEnd, AnotherPagesFileIsNamedAndThePageBuilt) {
  PageImage seven;
  BuildPage(7, seven);
  testing::WriteBytes(dir_ / "prime001.pcx", EncodePageFile(seven, 7));
  Explore({"1"});
  PanelShows(kNoteBlock, "prime001.pcx enth~lt Seite 7, nicht Seite 1");
  ExpectCandidates(GroupShown(AtlasGroupStart(1, kStartX, kStartY)), AtlasGroupStart(1, kStartX, kStartY));
  Quit();
}

// A file that holds another page and one whose bits do not match its checksum are named in
// the panel's language, German and after E English, their pages grouped as each language
// groups numbers. (The panel is read glyph by glyph; letters beyond ASCII, ä and ü, read as ~.)
TEST_F(ExploreEndToEnd, BadPageFilesAreNamedInGermanAndInEnglish) {
  PageImage other;
  BuildPage(7777, other);
  const std::filesystem::path copied = PageFilePath(dir_.path(), 1001);
  std::filesystem::create_directories(copied.parent_path());
  testing::WriteBytes(copied, EncodePageFile(other, 7777));
  // Page 1002 with one pixel changed under the stamp of the page as it is.
  PageImage page;
  BuildPage(1002, page);
  const std::vector<std::uint8_t> good = EncodePageFile(page, 1002);
  page.codes[5000] ^= 4;
  std::vector<std::uint8_t> damaged = EncodePageFile(page, 1002);
  std::copy(good.begin() + kPageStampOffset, good.begin() + kPageStampOffset + 20, damaged.begin() + kPageStampOffset);
  testing::WriteBytes(PageFilePath(dir_.path(), 1002), damaged);

  Explore({"1001"});
  PanelShows(kNoteBlock, "prime1001.pcx enth~lt Seite 7.777, nicht Seite 1.001");
  Key("e");
  PanelShows(kNoteBlock, "prime1001.pcx holds page 7,777, not page 1,001");
  Key("Next");
  Screen s = PanelShows(kNoteBlock, "prime1002.pcx is damaged: its bits do not match its checksum");
  ExpectCandidates(GroupShown(AtlasGroupStart(1002, kStartX, kStartY), ','), AtlasGroupStart(1002, kStartX, kStartY), true);
  s = ShotWhen([&](const Screen& shot) { return PanelText(shot, kFiguresBlock).find(" after ") != std::string::npos; });
  ExpectFigures(PanelText(s, kFiguresBlock), 1002 * kNumbersPerAtlasPage, true);
  Key("e");
  s = PanelShows(kNoteBlock, "prime1002.pcx ist besch~digt: die Bits passen nicht zur Pr~fsumme");
  ExpectFigures(PanelText(s, kFiguresBlock), 1002 * kNumbersPerAtlasPage, false);
  Quit();
}

TEST_F(ExploreEndToEnd, QuitsAtOnceWhilePagesAreBuiltAndCounted) {
  // Near 10^18 a page takes a third of a second to build and its count many seconds.
  Explore({"222222222222"});
  PanelShows(kHeadBlock, "Seite 222.222.222.222 ");
  Key("Next Next Next");
  Key("q");
  // Quitting waits for no build and no count; the time allowed is for a machine loaded
  // far beyond its cores.
  EXPECT_EQ(ProgramExit(60s), 0);
}

// The 16 colours of the EGA, as every PC showed them.
testing::Rgb EgaColour(int code) {
  static constexpr std::array<testing::Rgb, 16> kEga = {{{0, 0, 0},
                                                         {0, 0, 170},
                                                         {0, 170, 0},
                                                         {0, 170, 170},
                                                         {170, 0, 0},
                                                         {170, 0, 170},
                                                         {170, 85, 0},
                                                         {170, 170, 170},
                                                         {85, 85, 85},
                                                         {85, 85, 255},
                                                         {85, 255, 85},
                                                         {85, 255, 255},
                                                         {255, 85, 85},
                                                         {255, 85, 255},
                                                         {255, 255, 85},
                                                         {255, 255, 255}}};
  return kEga[static_cast<std::size_t>(code)];
}

TEST_F(ExploreEndToEnd, PaletteKeyCyclesTheColoursAndTheKeyNamesThem) {
  Explore({"--at", std::to_string(kNumber)});
  Screen s = GroupShown(kNumberGroup);
  MoveTo(600, 440);  // the pointer out of the way of the comparisons
  const AtlasPlace place{0, 440, 600, -1};
  PageImage page;
  BuildPage(222'222, page);
  // Every prime lit, from primesieve: grey for a pixel with primes, light green when
  // one of them has a prime 2 away.
  const std::uint64_t first = 222'222 * kNumbersPerAtlasPage;
  const std::set<std::uint64_t> primes = PrimesBetween(first - 2, first + kNumbersPerAtlasPage + 2);
  const auto lit = [&](int x, int y) {
    testing::Rgb colour = testing::kBlack;
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t n = AtlasGroupStart(222'222, x & ~1, y) +
                              static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(4 * (x % 2) + i)]);
      if (n >= first + kNumbersPerAtlasPage || !primes.contains(n)) continue;
      if (primes.contains(n - 2) || primes.contains(n + 2)) return testing::kLightGreen;
      colour = testing::kGrey;
    }
    return colour;
  };
  struct Step {
    std::string name;
    std::function<testing::Rgb(int, int)> colour;
  };
  const std::vector<Step> steps = {
      {"alle 16 Codes", [&](int x, int y) { return EgaColour(page.At(x, y)); }},
      {"jede Primzahl", lit},
      {"Zwillinge", [&](int x, int y) { return ExplorerColour(page.At(x, y)); }},
  };
  const auto differences = [&](const Screen& shot, const Step& step) {
    int wrong = 0;
    for (int y = 0; y < kPageRows; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (!UnderPointer(x, y, place.x, place.row) && !(shot.At(x, y) == step.colour(x, y))) ++wrong;
      }
    }
    return wrong;
  };
  EXPECT_NE(PanelText(s, kColourKeyBlock).find("P Farben: Zwillinge"), std::string::npos);
  EXPECT_EQ(differences(ShotWhen([&](const Screen& shot) { return differences(shot, steps.back()) == 0; }), steps.back()), 0);
  for (const Step& step : steps) {
    Key("p");
    s = PanelShows(kColourKeyBlock, "P Farben: " + step.name);
    EXPECT_EQ(differences(ShotWhen([&](const Screen& shot) { return differences(shot, step) == 0; }), step), 0) << step.name;
  }
  EXPECT_NE(PanelText(s, kKeysBlock).find("mit Shift der vorige"), std::string::npos);
  Quit();
}

// Near 2^64 a page takes a second or more to build. Until it is built no candidate is
// drawn as prime or as not prime; then each is, as primesieve says.
TEST_F(ExploreEndToEnd, CandidatesOfAPageBeingBuiltAreUnknownUntilItIsBuilt) {
  constexpr std::uint64_t kTarget = 18'446'744'073'707'000'000ULL;  // on the last page
  const std::uint64_t base = kTarget - kTarget % 30;
  const std::set<std::uint64_t> primes = PrimesBetween(base, base + 29);
  Explore({});
  PanelShows(kHeadBlock, "Seite 0 ");
  Key("g");
  X("xdotool type " + std::to_string(kTarget));
  Key("Return");
  int building = 0;
  int wrong = 0;
  const Screen known = ShotWhen([&](const Screen& shot) {
    if (Candidate(shot, 0).text.rfind(Grouped(base + 1), 0) != 0) return false;  // not yet the group
    const bool built = Head(shot).find("wird berechnet") == std::string::npos;
    building += built ? 0 : 1;
    int settled = 0;
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t n = base + static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(i)]);
      const Line line = Candidate(shot, i);
      const bool unknown = line.text == Grouped(n) + "  ?" && line.colours == std::set<int>{kPanelUnknownColour};
      // Known only on a built page, and then in the right colour.
      const bool right = built && line.text.rfind(Grouped(n), 0) == 0 &&
                         line.colours == std::set<int>{primes.contains(n) ? kPanelPrimeColour : kPanelPlainColour};
      if (!unknown && !right && ++wrong <= 3) ADD_FAILURE() << "candidate " << n << " drawn as '" << line.text << "'";
      settled += right ? 1 : 0;
    }
    return settled == 8;
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(building, 0);  // the build was seen
  EXPECT_EQ(Head(known).substr(0, 24), "Seite 4.099.276.460.823 ");
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t n = base + static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Candidate(known, i).colours, std::set<int>{primes.contains(n) ? kPanelPrimeColour : kPanelPlainColour}) << n;
  }
  Quit();
}

// Near 1.8 * 10^19 a page takes seconds to build, and the window has long been under
// the mouse when it is shown: the pointer still lands on the group of the number.
TEST_F(ExploreEndToEnd, AtANumberOnASlowPageLandsOnItsGroupOnceThePageIsBuilt) {
  constexpr std::uint64_t kSlow = 18'000'000'000'001'234'567ULL;
  const std::uint64_t base = kSlow - kSlow % 30;
  const std::set<std::uint64_t> primes = PrimesBetween(base, base + 29);
  Explore({"--at", std::to_string(kSlow)});
  const Screen built = ShotWhen([&](const Screen& shot) {
    const std::string top = Head(shot);
    if (top.rfind("Seite ", 0) != 0 || top.find("wird berechnet") != std::string::npos) return false;
    for (int i = 0; i < 8; ++i) {
      const std::string text = Candidate(shot, i).text;
      if (text.empty() || text.find('?') != std::string::npos) return false;
    }
    return true;
  });
  const std::string head = "Seite " + Grouped(kSlow / kNumbersPerAtlasPage) + " ";
  EXPECT_EQ(Head(built).substr(0, head.size()), head);
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t n = base + static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(i)]);
    const Line line = Candidate(built, i);
    EXPECT_EQ(line.text.rfind(Grouped(n), 0), 0U) << "candidate " << i << ": " << line.text;
    EXPECT_EQ(line.colours, std::set<int>{primes.contains(n) ? kPanelPrimeColour : kPanelPlainColour}) << n;
  }
  Quit();
}

// A desktop's size, and the whole scale the window of the explorer's 960 x 480 screen
// opens at there: the largest that fits. On 1920 x 1080 that is twice (1,920 x 960,
// 120 rows left for a title bar and a taskbar), on 1366 x 768 once.
struct Desktop {
  const char* size;
  int width;
  int height;
  int scale;
};

class ExploreOnADesktop : public ExploreEndToEnd {
 protected:
  explicit ExploreOnADesktop(Desktop desktop) : desktop_(desktop) {}
  std::string ScreenSize() const override { return desktop_.size; }
  void OpensAtTheLargestWholeScaleThatFits();
  Desktop desktop_;
};

class ExploreOnAWideDesktop : public ExploreOnADesktop {
 protected:
  ExploreOnAWideDesktop() : ExploreOnADesktop({"1920x1080x24", 1920, 960, 2}) {}
};

class ExploreOnALaptopDesktop : public ExploreOnADesktop {
 protected:
  ExploreOnALaptopDesktop() : ExploreOnADesktop({"1366x768x24", 960, 480, 1}) {}
};

TEST_F(ExploreOnAWideDesktop, TheWindowOpensAtTheLargestWholeScaleThatFits) { OpensAtTheLargestWholeScaleThatFits(); }
TEST_F(ExploreOnALaptopDesktop, TheWindowOpensAtTheLargestWholeScaleThatFits) { OpensAtTheLargestWholeScaleThatFits(); }

void ExploreOnADesktop::OpensAtTheLargestWholeScaleThatFits() {
  const Desktop& desktop = desktop_;
  Explore({"--at", std::to_string(kNumber)});
  const AtlasPlace place = AtlasPlaceOf(kNumber);
  const auto geometry = [&] {
    std::istringstream in(X("xdotool getwindowgeometry --shell " + window_));
    std::map<std::string, int> at;
    for (std::string line; std::getline(in, line);) {
      if (const auto eq = line.find('='); eq != std::string::npos) at[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    return at;
  };
  std::map<std::string, int> at = geometry();
  EXPECT_EQ(at["WIDTH"], desktop.width);
  EXPECT_EQ(at["HEIGHT"], desktop.height);
  // ImageMagick samples the window down by its scale: the page is where it belongs, as
  // the page core builds it, and the panel's text lies beside it, its first column
  // eight pixels after the page's last, every row of text inside the window.
  const std::string sample = "import -window " + window_ + " -depth 8 ppm:- | convert ppm:- -sample " +
                             std::to_string(100 / desktop.scale) + "% -depth 8 rgb:-";
  const auto shot = [&] {
    testing::Screen s;
    s.width = kExploreScreenWidth;
    const std::string raw = X(sample);
    s.rgb.assign(raw.begin(), raw.end());
    if (s.rgb.size() != static_cast<std::size_t>(kExploreScreenWidth) * kScreenHeight * 3) s.rgb.assign(s.rgb.size(), 0);
    return s;
  };
  PageImage page;
  BuildPage(222'222, page);
  const auto settled = [&](const testing::Screen& s) {
    return s.rgb.size() == static_cast<std::size_t>(kExploreScreenWidth) * kScreenHeight * 3 &&
           PanelLine(s, kLegendLine).text == "Q=QUITT  PRIM" && PageDifferences(s, page, place.x, place.row) == 0 &&
           Candidate(s, 2).text.rfind(Grouped(kNumber), 0) == 0;
  };
  testing::Screen s = shot();
  for (const auto end = std::chrono::steady_clock::now() + kStateWait; !settled(s) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(50ms);
    s = shot();
  }
  ASSERT_EQ(s.rgb.size(), static_cast<std::size_t>(kExploreScreenWidth) * kScreenHeight * 3);
  EXPECT_EQ(PageDifferences(s, page, place.x, place.row), 0);
  EXPECT_EQ(Head(s), "Seite 222.222 ");
  EXPECT_EQ(PanelText(s, kNumbersBlock), "Zahlen 999.999.000.000 bis 1.000.003.499.999");
  EXPECT_EQ(PanelLine(s, kLegendLine).text, "Q=QUITT  PRIM");
  EXPECT_EQ(s.ColoursIn(kScreenWidth, 0, kPanelLeft - 1, kScreenHeight - 1), (std::set<std::tuple<int, int, int>>{}));
  EXPECT_EQ(s.ColoursIn(kPanelLeft + 8 * kPanelColumns, 0, kExploreScreenWidth - 1, kScreenHeight - 1),
            (std::set<std::tuple<int, int, int>>{}));
  EXPECT_FALSE(s.ColoursIn(kPanelLeft, PanelLineTop(kKeysBlock.first), kExploreScreenWidth - 1, kScreenHeight - 1).empty());
  // The panel follows the pointer at this scale too: the mouse on the group two to the
  // right names that group's numbers.
  MoveTo((place.x + 2) * desktop.scale + desktop.scale / 2, place.row * desktop.scale + desktop.scale / 2);
  const std::uint64_t right = kNumberGroup + 30;
  // Shown once its indices are known: nothing counted ("...") or unknown ("?") any more.
  const auto right_shown = [&](const testing::Screen& t) {
    if (Candidate(t, 0).text.rfind(Grouped(right + 1), 0) != 0) return false;
    for (int i = 0; i < 8; ++i) {
      const std::string text = Candidate(t, i).text;
      if (text.find("...") != std::string::npos || text.find('?') != std::string::npos) return false;
    }
    return true;
  };
  for (const auto end = std::chrono::steady_clock::now() + kStateWait;
       !right_shown(s) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(50ms);
    s = shot();
  }
  EXPECT_TRUE(right_shown(s)) << Candidate(s, 0).text;
  // Resized to 1280 x 640 (at its left top, so that all of it lies on the desktop) the
  // window shows the screen once, black around it: the same screen as before.
  const int grown_w = 1280;
  const int grown_h = 640;
  X("xdotool windowmove " + window_ + " 0 0 windowsize " + window_ + " " + std::to_string(grown_w) + " " +
    std::to_string(grown_h));
  const int ox = (grown_w - kExploreScreenWidth) / 2;
  const int oy = (grown_h - kScreenHeight) / 2;
  MoveTo(ox + place.x + 2, oy + place.row);  // the pointer where it was on the screen
  const std::string crop = "import -window " + window_ + " -depth 8 ppm:- | convert ppm:- -crop " +
                           std::to_string(kExploreScreenWidth) + "x" + std::to_string(kScreenHeight) + "+" + std::to_string(ox) +
                           "+" + std::to_string(oy) + " -depth 8 rgb:-";
  testing::Screen grown;
  grown.width = kExploreScreenWidth;
  for (const auto end = std::chrono::steady_clock::now() + kStateWait; std::chrono::steady_clock::now() < end;) {
    const std::string raw = X(crop);
    grown.rgb.assign(raw.begin(), raw.end());
    if (geometry()["WIDTH"] == grown_w && grown.rgb == s.rgb) break;
    std::this_thread::sleep_for(50ms);
  }
  at = geometry();
  EXPECT_EQ(at["WIDTH"], grown_w);
  EXPECT_EQ(at["HEIGHT"], grown_h);
  int differing = 0;
  for (std::size_t i = 0; i < std::min(grown.rgb.size(), s.rgb.size()); ++i) differing += grown.rgb[i] != s.rgb[i] ? 1 : 0;
  EXPECT_TRUE(grown.rgb == s.rgb) << "the resized window shows another screen: " << grown.rgb.size() << " bytes, " << differing
                                  << " differ; its first candidate " << Candidate(grown, 0).text;
  Quit();
}

TEST(ExploreCommandLine, BadArgumentsAndNoDisplay) {
  int status = 0;
  const std::string both = testing::RunIn(".", std::string(ZEMTAR_ATLAS_BINARY) + " explore 3 --at 7", &status);
  EXPECT_EQ(status, 2) << both;
  const std::string bad = testing::RunIn(".", std::string(ZEMTAR_ATLAS_BINARY) + " explore --at 1e12+", &status);
  EXPECT_EQ(status, 2) << bad;
  EXPECT_NE(bad.find("'1e12+' is not a number"), std::string::npos) << bad;
  const std::string beyond = testing::RunIn(".", std::string(ZEMTAR_ATLAS_BINARY) + " explore 737120903262197197", &status);
  EXPECT_EQ(status, 2) << beyond;
  EXPECT_NE(beyond.find("beyond the last page"), std::string::npos) << beyond;
  // Only the program's own line, not the Wayland client library's words about a
  // missing XDG_RUNTIME_DIR.
  const std::string none = testing::RunIn(
      ".", "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR " + std::string(ZEMTAR_ATLAS_BINARY) + " explore", &status);
  EXPECT_EQ(status, 1) << none;
  EXPECT_EQ(none.rfind("zemtar explore: cannot open a window: no display found", 0), 0U) << none;
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 1) << none;
}

}  // namespace
}  // namespace zemtar
