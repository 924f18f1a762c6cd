// Helpers shared by the tests: a headless platform in a scratch folder, and
// reading texts back from the raster by matching glyph cells.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace zemtar::testing {

// A folder of its own for each test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("zemtar-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct Rig {
  explicit Rig(int screen_height = kScreenHeight) : platform(backend, dir.path(), screen_height) {}
  ScratchDir dir;
  HeadlessBackend backend;
  Platform platform;
};

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The characters of an 8x8 graphic text of `length` cells at (x, y), read back by
// matching the lit pixels of each cell against the glyph set; '~' for no match.
inline std::string GraphicTextAt(const Platform& p, int x, int y, int length) {
  std::string out;
  for (int k = 0; k < length; ++k) {
    std::uint8_t rows[8];
    for (int r = 0; r < 8; ++r) {
      rows[r] = 0;
      for (int c = 0; c < 8; ++c) {
        if (p.ReadPixel(x + 8 * k + c, y + r) != 0) rows[r] = static_cast<std::uint8_t>(rows[r] | (0x80 >> c));
      }
    }
    char found = '~';
    for (int ch = 32; ch < 127; ++ch) {
      if (std::equal(rows, rows + 8, kGlyphs8x8[ch])) {
        found = static_cast<char>(ch);
        break;
      }
    }
    out.push_back(found);
  }
  return out;
}

// The code page 437 bytes of text row `row` (from 1), read back from its 8x16 cells.
inline std::string TextRowAt(const Platform& p, int row) {
  std::string out;
  for (int col = 0; col < kTextColumns; ++col) {
    char found = '~';
    for (int ch = 0; ch < 256; ++ch) {
      bool match = true;
      for (int r = 0; r < 16 && match; ++r) {
        for (int c = 0; c < 8 && match; ++c) {
          const bool lit = p.ReadPixel(8 * col + c, 16 * (row - 1) + r) != 0;
          match = lit == (((kGlyphs8x16[ch][r] >> (7 - c)) & 1) != 0);
        }
      }
      if (match) {
        found = static_cast<char>(ch);
        break;
      }
    }
    out.push_back(found == '\0' ? ' ' : found);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The distinct non-zero colours in a rectangle (ends inclusive).
inline std::set<int> ColoursIn(const Platform& p, int x1, int y1, int x2, int y2) {
  std::set<int> colours;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      if (p.ReadPixel(x, y) != 0) colours.insert(p.ReadPixel(x, y));
    }
  }
  return colours;
}

inline std::string CursorKey(char scan) { return std::string{'\0', scan}; }

}  // namespace zemtar::testing

namespace zemtar::testing {

// Runs fn in a child process, as the unprivileged user "nobody" when the tests run
// as root, and returns the child's exit status (fn's result, 0 to 255).
template <typename Fn>
int RunUnprivileged(Fn fn) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(254);
    ::_exit(fn() & 0xFF);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A raster of random colour codes.
inline Raster RandomRaster(unsigned seed) {
  std::mt19937 gen(seed);
  Raster r;
  for (auto& px : r) px = static_cast<std::uint8_t>(gen() & 0x0F);
  return r;
}

}  // namespace zemtar::testing

#include "shell/painter.h"
#include "pagefile/pcx.h"

namespace zemtar::testing {

// The finished page file, painted once per test program.
inline const std::vector<std::uint8_t>& PageFile() {
  static const std::vector<std::uint8_t> file = [] {
    Rig rig;
    rig.platform.SetGraphicsMode();
    PaintPrimePage(rig.platform, PageTables{});
    return ReadBytes(rig.dir / "PRIME000.pcx");
  }();
  return file;
}

// One column of the readout band: its text and the colours it is drawn in.
struct Column {
  std::string text;
  std::set<int> colours;
};

inline std::vector<Column> Readout(const Platform& p) {
  std::vector<Column> columns;
  for (int i = 0; i < 8; ++i) {
    std::string text = GraphicTextAt(p, 64 * i, 471, 8);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    columns.push_back({text, ColoursIn(p, 64 * i, 469, 64 * i + 63, 479)});
  }
  return columns;
}

inline std::vector<std::string> ReadoutTexts(const Platform& p) {
  std::vector<std::string> texts;
  for (const auto& c : Readout(p)) texts.push_back(c.text);
  return texts;
}

// Colour of each column: 12 or 15 when it is drawn in a single colour, else -1.
inline std::vector<int> ReadoutColours(const Platform& p) {
  std::vector<int> colours;
  for (const auto& c : Readout(p)) colours.push_back(c.colours.size() == 1 ? *c.colours.begin() : -1);
  return colours;
}

inline std::vector<std::string> Numbers(std::int64_t base) {
  std::vector<std::string> texts;
  for (int r : {1, 7, 11, 13, 17, 19, 23, 29}) texts.push_back(" " + std::to_string(base + r));
  return texts;
}

}  // namespace zemtar::testing

#include <cstdio>
#include <cstdlib>

namespace zemtar::testing {

// The standard output of a shell command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// Runs a shell command line in `dir` and returns what it printed on standard output
// and error; *status gets its exit status.
inline std::string RunIn(const std::filesystem::path& dir, const std::string& command, int* status) {
  const std::string out =
      CommandOutput("cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 " + command + " 2>&1; echo \"status=$?\"");
  const std::size_t at = out.rfind("status=");
  *status = std::atoi(out.c_str() + at + 7);
  return out.substr(0, at);
}

// The colours a group's readout columns must have (12 prime, 15 not), found by
// trial division; nothing from the content limit on is marked.
inline std::vector<int> ByTrialDivision(std::int64_t base) {
  std::vector<int> colours;
  for (int r : {1, 7, 11, 13, 17, 19, 23, 29}) {
    const std::int64_t n = base + r;
    bool prime = n > 1 && n < kContentLimit;
    for (std::int64_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
    colours.push_back(prime ? 12 : 15);
  }
  return colours;
}

}  // namespace zemtar::testing
