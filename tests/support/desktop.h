// End-to-end tests in a real X window: an Xvfb display of the test's own, programs
// started on it, xdotool for input and ImageMagick's import for screenshots.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/commands.h"
#include "support/headless.h"
#include "support/scratch.h"

namespace zemtar::testing {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
                   int stdout_fd = -1, int stderr_fd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
  for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
  if (stdout_fd >= 0) ::dup2(stdout_fd, 1);
  if (stderr_fd >= 0) ::dup2(stderr_fd, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Waits for a child; -1 if it is still running after the timeout.
inline int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kGrey{170, 170, 170};
inline constexpr Rgb kLightGreen{85, 255, 85};
inline constexpr Rgb kLightRed{255, 85, 85};

// The colours of the explorer palette: black, and the four bright ones of 12..15.
inline Rgb ExplorerColour(int code) {
  switch (code) {
    case 12: return kLightRed;
    case 13: return {255, 85, 255};
    case 14: return {255, 255, 85};
    case 15: return kWhite;
    default: return kBlack;
  }
}

// A screenshot of a window of 480 rows, 640 pixels wide (or `width`).
class Screen {
 public:
  Rgb At(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // The screen as explorer colour codes (black 0, the four bright colours 12..15),
  // in a headless platform so that the text helpers can read it.
  std::unique_ptr<Rig> AsCodes() const {
    auto rig = std::make_unique<Rig>(width);
    for (int y = 0; y < 480; ++y) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) {
        for (int code : {12, 13, 14, 15}) {
          if (At(x, y) == ExplorerColour(code)) row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(code);
        }
      }
      rig->platform.PutPixelRow(0, y, row);
    }
    return rig;
  }
  std::set<std::tuple<int, int, int>> ColoursIn(int x1, int y1, int x2, int y2) const {
    std::set<std::tuple<int, int, int>> out;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        const Rgb c = At(x, y);
        if (!(c == kBlack)) out.insert({c.r, c.g, c.b});
      }
    }
    return out;
  }
  Bytes rgb;
  int width = 640;
};

inline std::set<std::tuple<int, int, int>> Only(Rgb c) { return {{c.r, c.g, c.b}}; }

// An X display for one test, and the program under test on it.
class DesktopTest : public ::testing::Test {
 protected:
  // The X screen's size and depth, as Xvfb takes it.
  virtual std::string ScreenSize() const { return "1024x768x24"; }
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null") != 0) {
      GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", ScreenSize(), "-nolisten", "tcp", "-noreset"},
                  {}, "", -1, ::open("/dev/null", O_WRONLY));
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }

  void TearDown() override {
    // A failed test shows what the program said on standard error, which otherwise
    // goes with the scratch folder.
    if (HasFailure()) {
      const std::string said = ProgramStderr();
      ADD_FAILURE() << "the program's standard error:\n" << (said.empty() ? "(nothing)" : said);
    }
    if (program_ > 0) {  // still running: the test failed before it ended
      // Where each of its threads is, for a program that did not end when asked.
      if (HasFailure() && std::system("command -v gdb >/dev/null 2>&1") == 0) {
        ADD_FAILURE() << "the program's threads:\n"
                      << CommandOutput("timeout 60 gdb -p " + std::to_string(program_) +
                                       " -batch -ex 'thread apply all bt 12' 2>&1 | grep -E '^(Thread|#)' | head -120");
      }
      ::kill(program_, SIGKILL);
      WaitExit(program_, 5s);
    }
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      WaitExit(xvfb_, 5s);
    }
  }

  std::string X(const std::string& command) { return CommandOutput("DISPLAY=" + display_ + " " + command + " 2>/dev/null"); }

  // Starts the program in the test's folder and waits for its window (whose name
  // matches `window_name`); its sound goes to audio.raw, or, without a device, to an
  // ALSA that has no configuration and complains about it on standard error.
  void StartProgram(const std::vector<std::string>& argv, const std::string& window_name, bool with_audio = true) {
    const int err = ::open((dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string audio = with_audio ? "SDL_AUDIODRIVER=disk" : "SDL_AUDIODRIVER=alsa";
    program_ = Spawn(argv,
                     {"DISPLAY=" + display_, audio, "SDL_DISKAUDIOFILE=" + (dir_ / "audio.raw").string(),
                      "ALSA_CONFIG_PATH=" + (dir_ / "no-such-alsa.conf").string(), "ASAN_OPTIONS=detect_leaks=0"},
                     dir_.path().string(), -1, err);
    ::close(err);
    // The window may take long to open on a machine loaded far beyond its cores.
    for (const auto end = std::chrono::steady_clock::now() + 120s; window_.empty() && std::chrono::steady_clock::now() < end;) {
      std::istringstream ids(X("xdotool search --name '" + window_name + "'"));
      ids >> window_;
      if (window_.empty()) std::this_thread::sleep_for(40ms);
    }
    ASSERT_FALSE(window_.empty()) << "no window appeared";
    X("xdotool windowfocus --sync " + window_);
  }

  // What the program has written to standard error so far.
  std::string ProgramStderr() {
    std::ifstream in(dir_ / "stderr.txt");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The window at 1x, `width` pixels across; anything else (a window at another scale,
  // or none) is all black.
  Screen Shot(int width = 640) {
    Screen s;
    s.width = width;
    const std::string raw = X("import -window " + window_ + " -depth 8 rgb:-");
    s.rgb.assign(raw.begin(), raw.end());
    const std::size_t size = static_cast<std::size_t>(width) * 480U * 3U;
    if (s.rgb.size() != size) s.rgb.assign(size, 0);
    return s;
  }

  // Takes screenshots until `ok` holds for one (or the time is up) and returns it.
  template <typename Pred>
  Screen ShotWhen(Pred ok, std::chrono::milliseconds timeout = 15s, int width = 640) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    Screen s = Shot(width);
    while (!ok(s) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
      s = Shot(width);
    }
    return s;
  }

  void Key(const std::string& key) { X("xdotool key " + key); }
  void MoveTo(int x, int y) { X("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y)); }

  // The program's exit status once it has ended, or -1 if it still runs.
  int ProgramExit(std::chrono::milliseconds timeout) {
    const int status = WaitExit(program_, timeout);
    if (status != -1) program_ = -1;
    return status;
  }

  double CpuSeconds() {
    std::ifstream in("/proc/" + std::to_string(program_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(f);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  ScratchDir dir_;
  std::string display_;
  std::string window_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
};

}  // namespace zemtar::testing
