// End-to-end: the real program in a real X window (Xvfb on a display of its own),
// driven by xdotool, checked from screenshots, from the recorded sound and from its
// exit status.
#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "page/model.h"
#include "pagefile/pcx.h"
#include "support/desktop.h"
#include "support/painted_page_file.h"
#include "support/readout.h"

namespace zemtar {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using testing::ByTrialDivision;
using testing::CommandOutput;

using testing::DesktopTest;
using testing::ExplorerColour;
using testing::kGrey;
using testing::kLightGreen;
using testing::kLightRed;
using testing::kWhite;
using testing::Only;
using testing::Rgb;
using testing::Screen;
using testing::WaitExit;

class EndToEnd : public DesktopTest {
 protected:
  void Start(bool with_audio = true) { StartProgram({ZEMTAR_BINARY}, "^ZEMTAR0$", with_audio); }

  // Waits until the help text is on the screen.
  void WaitForHelp() {
    ShotWhen([&](const Screen& s) { return !s.ColoursIn(0, 80, 639, 95).empty(); });
  }

  // Starts over a stored page and leaves the help: the explorer stands on its start group.
  void StartExploring() {
    testing::WriteBytes(dir_ / "prime000.pcx", testing::PageFile());
    Start();
    WaitForHelp();
    Key("space");
    ReadoutOf(938040);
  }

  // The readout texts in the band of a screenshot.
  static std::vector<std::string> Texts(const Screen& s) { return testing::ReadoutTexts(s.AsCodes()->platform); }
  static std::vector<int> Colours(const Screen& s) { return testing::ReadoutColours(s.AsCodes()->platform); }

  // Waits until the band shows the group's numbers. The pointer is drawn over the
  // picture; a column it covers is not compared.
  Screen ReadoutOf(std::int64_t base, int pointer_x = -100) {
    return ShotWhen([&](const Screen& s) { return SameBut(Texts(s), testing::Numbers(base), pointer_x); });
  }
  static bool SameBut(std::vector<std::string> texts, std::vector<std::string> want, int pointer_x) {
    for (int i = 0; i < 8; ++i) {
      if (pointer_x + 12 >= 64 * i && pointer_x < 64 * i + 64)
        texts[static_cast<std::size_t>(i)] = want[static_cast<std::size_t>(i)];
    }
    return texts == want;
  }
};

TEST_F(EndToEnd, FirstStartShowsTheHelpBuildsThePageAndQuits) {
  Start();
  // The help text in its rows and colours (white, light grey, light green).
  const auto row = [](int r) { return std::pair{16 * (r - 1), 16 * r - 1}; };
  Screen help = ShotWhen([&](const Screen& s) { return s.ColoursIn(0, row(28).first, 639, row(28).second) == Only(kWhite); });
  for (auto [r, colour] :
       {std::pair{6, kWhite}, {13, kWhite}, {15, kGrey}, {18, kGrey}, {20, kLightGreen}, {26, kLightGreen}, {28, kWhite}}) {
    EXPECT_EQ(help.ColoursIn(0, row(r).first, 639, row(r).second), Only(colour)) << "row " << r;
  }
  for (int r : {1, 5, 7, 14, 19, 24, 27, 29, 30}) EXPECT_TRUE(help.ColoursIn(0, row(r).first, 639, row(r).second).empty()) << r;
  {
    auto codes = help.AsCodes();  // white glyphs read back as text
    EXPECT_EQ(testing::TextRowAt(codes->platform, 6).substr(0, 30), "  ZEMTAR0 ist ein Miniprogramm");
  }

  Key("space");
  // The page is painted and saved, then shown under the explorer palette.
  Screen page = ReadoutOf(938040);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "PRIME000.pcx"));
  EXPECT_EQ(testing::ReadBytes(dir_ / "PRIME000.pcx"), testing::PageFile());
  // --help names the file as it was written, letter for letter.
  const std::string usage = CommandOutput(std::string(ZEMTAR_BINARY) + " --help");
  int page_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".pcx") != 0) continue;
    ++page_files;
    EXPECT_NE(usage.find(" " + name + " "), std::string::npos) << name << " is not named in:\n" << usage;
  }
  EXPECT_EQ(page_files, 1);
  EXPECT_EQ(Colours(page), (std::vector<int>{15, 15, 12, 12, 12, 12, 15, 15}));
  EXPECT_EQ(testing::GraphicTextAt(page.AsCodes()->platform, 520, 471, 8), " Q=QUITT");
  EXPECT_EQ(page.ColoursIn(600, 469, 639, 479), Only(kLightRed));
  Raster expected{};
  DecodePcx(testing::PageFile(), expected, 0, 0);
  int wrong = 0;
  for (int y = 0; y < 469; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool under_pointer = x >= 456 && x < 470 && y >= 97 && y < 117;
      if (!under_pointer && !(page.At(x, y) == ExplorerColour(expected[static_cast<std::size_t>(y * 640 + x)]))) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);

  Key("q");
  EXPECT_EQ(ProgramExit(10s), 0);

  // The quadruplet tone at the start, as the disk audio driver recorded it.
  const Bytes audio = testing::ReadBytes(dir_ / "audio.raw");
  std::vector<std::int16_t> samples(audio.size() / 2);
  std::memcpy(samples.data(), audio.data(), samples.size() * 2);
  std::size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  ASSERT_LT(first, samples.size()) << "no sound recorded";
  std::size_t last = first;
  int rises = 0;
  for (std::size_t i = first + 1; i < samples.size() && i < last + 200; ++i) {
    if (samples[i] != 0) last = i;
    if (samples[i - 1] <= 0 && samples[i] > 0) ++rises;
  }
  const double seconds = static_cast<double>(last - first + 1) / 44100.0;
  EXPECT_NEAR(seconds * 1000.0, 108.1, 3.0);
  EXPECT_NEAR((rises + 1) / seconds, 1056.9, 25.0);
}

TEST_F(EndToEnd, ExploresAStoredPageWithMouseKeysAndLineMode) {
  testing::WriteBytes(dir_ / "prime000.pcx", testing::PageFile());
  Start();
  WaitForHelp();
  Key("Right");  // an extended key leaves the help and does nothing more
  Screen start = ReadoutOf(938040);
  EXPECT_EQ(Colours(start), (std::vector<int>{15, 15, 12, 12, 12, 12, 15, 15}));

  // Waiting for input keeps no core busy.
  const double before = CpuSeconds();
  std::this_thread::sleep_for(10s);
  EXPECT_LT(CpuSeconds() - before, 1.0);

  MoveTo(0, 0);
  Screen top = ShotWhen([&](const Screen& s) { return Texts(s)[0] == "2  3  5"; });
  EXPECT_EQ(Texts(top), (std::vector<std::string>{"2  3  5", " 7", " 11", " 13", " 17", " 19", " 23", " 29"}));
  EXPECT_EQ(Colours(top), std::vector<int>(8, 12));

  MoveTo(301, 200);
  Screen mid = ReadoutOf(ScreenGroupBase(300, 200));
  EXPECT_EQ(Colours(mid), ByTrialDivision(ScreenGroupBase(300, 200)));

  MoveTo(478, 468);
  Screen end = ReadoutOf(4499970, 478);
  EXPECT_TRUE(SameBut(Texts(end), testing::Numbers(4499970), 478));
  EXPECT_EQ(Colours(end), std::vector<int>(8, 15));
  Key("Right");  // pushed back from the blank end of the last row
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(SameBut(Texts(ReadoutOf(4499970, 478)), testing::Numbers(4499970), 478));

  // Line mode: the pointer cannot leave its row; a click ends it again.
  MoveTo(100, 50);
  ReadoutOf(ScreenGroupBase(100, 50));
  Key("Escape");
  std::this_thread::sleep_for(300ms);
  MoveTo(300, 300);
  EXPECT_EQ(Texts(ReadoutOf(ScreenGroupBase(300, 50))), testing::Numbers(ScreenGroupBase(300, 50)));
  Key("Down");
  ReadoutOf(ScreenGroupBase(300, 51));
  MoveTo(200, 10);
  EXPECT_EQ(Texts(ReadoutOf(ScreenGroupBase(200, 51))), testing::Numbers(ScreenGroupBase(200, 51)));
  X("xdotool click 1");
  std::this_thread::sleep_for(300ms);
  MoveTo(200, 10);
  EXPECT_EQ(Texts(ReadoutOf(ScreenGroupBase(200, 10))), testing::Numbers(ScreenGroupBase(200, 10)));

  Key("q");
  EXPECT_EQ(ProgramExit(10s), 0);
}

TEST_F(EndToEnd, WithoutSoundItExploresTheSameAndClosingTheWindowEndsIt) {
  testing::WriteBytes(dir_ / "prime000.pcx", testing::PageFile());
  Start(false);
  WaitForHelp();
  Key("Return");
  EXPECT_EQ(Colours(ReadoutOf(938040)), (std::vector<int>{15, 15, 12, 12, 12, 12, 15, 15}));
  MoveTo(0, 0);
  EXPECT_EQ(Texts(ShotWhen([&](const Screen& s) { return Texts(s)[0] == "2  3  5"; }))[0], "2  3  5");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "audio.raw"));
  X(std::string(X11_CLOSE) + " " + window_);
  EXPECT_EQ(ProgramExit(10s), 0);
  // One line of its own says there is no sound; the sound library's complaints are not shown.
  const std::string said = ProgramStderr();
  EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("zemtar0: no sound"), std::string::npos) << said;
}

TEST_F(EndToEnd, ClosingTheWindowOnTheHelpScreenEndsTheProgram) {
  Start();
  WaitForHelp();
  X(std::string(X11_CLOSE) + " " + window_);
  EXPECT_EQ(ProgramExit(10s), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "PRIME000.pcx"));
}

// A folder on a file system too small for the page file (a tmpfs of 64 KiB, mounted as
// root), unmounted when the test ends, however it ends.
class TinyFileSystem {
 public:
  explicit TinyFileSystem(const std::filesystem::path& dir) : dir_(dir) {
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~TinyFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  TinyFileSystem(const TinyFileSystem&) = delete;
  TinyFileSystem& operator=(const TinyFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

// On a full disk the page is painted and explored as ever, standard error says it was
// not saved and why, no file is left, and the program ends with status 1.
TEST_F(EndToEnd, APageThatCannotBeSavedIsSaidAndEndsWithStatusOne) {
  const TinyFileSystem tiny(dir_.path());
  if (!tiny.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
  Start(false);
  WaitForHelp();
  Key("space");
  EXPECT_EQ(Colours(ReadoutOf(938040)), (std::vector<int>{15, 15, 12, 12, 12, 12, 15, 15}));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename(), "stderr.txt");
  }
  Key("q");
  EXPECT_EQ(ProgramExit(10s), 1);
  const std::string said = ProgramStderr();
  EXPECT_NE(said.find("zemtar0: the page was not saved (cannot write "), std::string::npos) << said;
  EXPECT_NE(said.find("PRIME000.pcx: " + std::string(std::strerror(ENOSPC)) + "); it is built again at the next start\n"),
            std::string::npos)
      << said;
}

TEST(CommandLine, HelpVersionAndBadArguments) {
  EXPECT_EQ(std::system((std::string(ZEMTAR_BINARY) + " --help >/dev/null").c_str()), 0);
  EXPECT_NE(CommandOutput(std::string(ZEMTAR_BINARY) + " --version").find("zemtar0 "), std::string::npos);
  const int bad = std::system((std::string(ZEMTAR_BINARY) + " --paint 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(bad), 2);
}

TEST_F(EndToEnd, AClickOnTheHelpScreenChangesNothingAndKeysStillWork) {
  Start();
  WaitForHelp();
  MoveTo(200, 200);
  X("xdotool click 1");
  X("xdotool click 3");
  Key("space");
  ReadoutOf(938040);
  // Normal mode: the pointer goes anywhere on the page.
  MoveTo(300, 300);
  EXPECT_EQ(Texts(ReadoutOf(ScreenGroupBase(300, 300))), testing::Numbers(ScreenGroupBase(300, 300)));
  EXPECT_EQ(testing::ReadBytes(dir_ / "PRIME000.pcx"), testing::PageFile());
  Key("q");
  EXPECT_EQ(ProgramExit(10s), 0);
}

TEST_F(EndToEnd, AClickThenATerminateSignalEndsIt) {
  Start();
  WaitForHelp();
  X("xdotool click 1");
  std::this_thread::sleep_for(200ms);
  const double before = CpuSeconds();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(CpuSeconds() - before, 0.2);  // waiting, not spinning
  ::kill(program_, SIGTERM);
  EXPECT_EQ(ProgramExit(10s), 0);
}

TEST_F(EndToEnd, LineModeKeepsTheMouseOnItsRowAndFollowsItSideways) {
  StartExploring();
  MoveTo(100, 50);
  ReadoutOf(ScreenGroupBase(100, 50));
  Key("Escape");
  std::this_thread::sleep_for(300ms);
  // Far down (past the bottom of the window), then sideways.
  X("xdotool mousemove_relative -- 0 600");
  std::this_thread::sleep_for(300ms);
  X("xdotool mousemove_relative -- 120 0");
  EXPECT_EQ(Texts(ReadoutOf(ScreenGroupBase(220, 50))), testing::Numbers(ScreenGroupBase(220, 50)));
  X("xdotool mousemove_relative -- -20 -300");
  std::this_thread::sleep_for(300ms);
  X("xdotool mousemove_relative -- -60 0");
  EXPECT_EQ(Texts(ReadoutOf(ScreenGroupBase(140, 50))), testing::Numbers(ScreenGroupBase(140, 50)));
  // The real mouse is on the row, inside the window.
  std::istringstream geometry(X("xdotool getwindowgeometry --shell " + window_));
  std::istringstream mouse(X("xdotool getmouselocation --shell"));
  std::map<std::string, int> at;
  for (std::istringstream* in : {&geometry, &mouse}) {
    for (std::string line; std::getline(*in, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos && line.find("WINDOW") != 0) {
        at[(in == &geometry ? "w" : "m") + line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
      }
    }
  }
  EXPECT_EQ(at["mY"] - at["wY"], 50);
  EXPECT_NEAR(at["mX"] - at["wX"], 140, 1);
  Key("q");
  EXPECT_EQ(ProgramExit(10s), 0);
}

TEST_F(EndToEnd, ASmallWindowShowsTheWholeScreenScaledDown) {
  StartExploring();
  X("xdotool windowsize " + window_ + " 500 400");
  // 500 x 375 at (0, 12): the band's rows 469..479 lie at 378..387, the legend's
  // "PRIM" (x 600..631) at 468..493 and " Q=QUITT" at 406..461.
  const auto count = [](const Bytes& rgb, int x1, int y1, int x2, int y2, Rgb colour) {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * 500 + static_cast<std::size_t>(x));
        if (Rgb{rgb[i], rgb[i + 1], rgb[i + 2]} == colour) ++n;
      }
    }
    return n;
  };
  Bytes rgb;
  const auto end = std::chrono::steady_clock::now() + 10s;
  do {
    std::this_thread::sleep_for(100ms);
    const std::string raw = X("import -window " + window_ + " -depth 8 rgb:-");
    rgb.assign(raw.begin(), raw.end());
  } while ((rgb.size() != 500U * 400U * 3U || count(rgb, 466, 376, 499, 389, kLightRed) < 20) &&
           std::chrono::steady_clock::now() < end);
  ASSERT_EQ(rgb.size(), 500U * 400U * 3U);
  EXPECT_GT(count(rgb, 466, 376, 499, 389, kLightRed), 20);                                      // PRIM
  EXPECT_GT(count(rgb, 404, 376, 463, 389, kWhite), 20);                                         // Q=QUITT
  EXPECT_EQ(count(rgb, 0, 388, 499, 399, kWhite) + count(rgb, 0, 388, 499, 399, kLightRed), 0);  // border below
  Key("q");
  EXPECT_EQ(ProgramExit(10s), 0);
}

TEST(CommandLine, ExtraArgumentsAndAFullOutputAreErrors) {
  const std::string both = CommandOutput(std::string(ZEMTAR_BINARY) + " --help --version 2>&1; echo \"status=$?\"");
  EXPECT_NE(both.find("'--version'"), std::string::npos) << both;
  EXPECT_NE(both.find("status=2"), std::string::npos) << both;
  for (const char* arg : {"--help", "--version"}) {
    const std::string full = CommandOutput(std::string(ZEMTAR_BINARY) + " " + arg + " >/dev/full 2>&1; echo \"status=$?\"");
    EXPECT_NE(full.find("status=1"), std::string::npos) << arg << ": " << full;
  }
}

TEST(CommandLine, NoDisplayGivesAMessageAndStatusOne) {
  struct Case {
    const char* env;
    const char* message;
  };
  // An empty driver name is no driver name; a display that does not answer is named.
  // Without XDG_RUNTIME_DIR the Wayland client library has words of its own; only the
  // program's one line reaches standard error.
  const Case cases[] = {
      {"-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "no display found"},
      {"-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR", "no display found"},
      {"-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=", "no display found"},
      {"-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR DISPLAY=:59999", "':59999' cannot be reached"},
  };
  for (const auto& c : cases) {
    const std::string err = CommandOutput("timeout 20 env " + std::string(c.env) + " ASAN_OPTIONS=detect_leaks=0 " +
                                          std::string(ZEMTAR_BINARY) + " 2>&1 >/dev/null; echo \"status=$?\"");
    const std::string said = err.substr(0, err.rfind("status="));
    EXPECT_EQ(said.rfind("zemtar0: cannot open a window: ", 0), 0U) << c.env << ": " << err;
    EXPECT_NE(said.find(c.message), std::string::npos) << c.env << ": " << err;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.env << ": " << err;
    EXPECT_NE(err.find("status=1"), std::string::npos) << c.env << ": " << err;
  }
}

}  // namespace
}  // namespace zemtar
