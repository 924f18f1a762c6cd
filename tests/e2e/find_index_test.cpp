// zemtar find and zemtar index, run as a user runs them, against the public table
// of maximal prime gaps, primesieve's printed tuplets and a plain search.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <primesieve.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "atlas/index.h"
#include "page/builder.h"
#include "page/figures.h"
#include "page/model.h"
#include "page/primality.h"
#include "pagefile/atlas_files.h"
#include "pagefile/pcx.h"
#include "support/commands.h"
#include "support/scratch.h"
#include "words/words.h"

namespace zemtar {
namespace {

// A failure of the library in the words the command line prints.
std::string Words(const Problem& problem) { return ProblemSentence(Language::kEnglish, problem); }

using testing::CommandOutput;

struct Gap {
  std::uint64_t length;
  std::uint64_t first;  // its first prime
};
// The maximal prime gaps below 2.1 * 10^10, as tabulated (OEIS A005250 and A002386).
constexpr Gap kMaximalGaps[] = {
    {1, 2},
    {2, 3},
    {4, 7},
    {6, 23},
    {8, 89},
    {14, 113},
    {18, 523},
    {20, 887},
    {22, 1129},
    {34, 1327},
    {36, 9551},
    {44, 15683},
    {52, 19609},
    {72, 31397},
    {86, 155921},
    {96, 360653},
    {112, 370261},
    {114, 492113},
    {118, 1349533},
    {132, 1357201},
    {148, 2010733},
    {154, 4652353},
    {180, 17051707},
    {210, 20831323},
    {220, 47326693},
    {222, 122164747},
    {234, 189695659},
    {248, 191912783},
    {250, 387096133},
    {282, 436273009},
    {288, 1294268491},
    {292, 1453168141},
    {320, 2300942549},
    {336, 3842610773},
    {354, 4302407359},
    {382, 10726904659},
    {384, 20678048297},
};
// Those of them whose first prime lies in from..to.
std::vector<Gap> MaximalGapsIn(std::uint64_t from, std::uint64_t to) {
  std::vector<Gap> gaps;
  for (const Gap& g : kMaximalGaps) {
    if (g.first >= from && g.first <= to) gaps.push_back(g);
  }
  return gaps;
}

// The gaps of find's text lines "first end gap length  page ...", in order.
std::vector<Gap> GapLines(const std::string& text) {
  std::istringstream lines(text);
  std::vector<Gap> gaps;
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long long first = 0;
    unsigned long long end = 0;
    unsigned long long length = 0;
    if (std::sscanf(line.c_str(), "%llu %llu gap %llu ", &first, &end, &length) == 3 && end - first == length) {
      gaps.push_back({length, first});
    }
  }
  return gaps;
}

bool operator==(const Gap& a, const Gap& b) { return a.length == b.length && a.first == b.first; }
std::ostream& operator<<(std::ostream& out, const Gap& g) { return out << g.length << " after " << g.first; }

class Atlas : public ::testing::Test {
 protected:
  std::string Run(const std::string& args) {
    return testing::RunIn(dir_.path(), std::string(ZEMTAR_ATLAS_BINARY) + " " + args, &status_);
  }
  // The lines of a CSV answer without its header, each as its numbers; a field of
  // several members gives them all.
  std::vector<std::vector<std::uint64_t>> Csv(const std::string& args) {
    std::istringstream lines(Run(args));
    std::vector<std::vector<std::uint64_t>> rows;
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      // A message on standard error (which Run takes in too) is no row.
      if (line.starts_with("zemtar ")) continue;
      std::vector<std::uint64_t> row;
      for (char& c : line) c = c == ',' ? ' ' : c;
      std::istringstream cells(line);
      for (std::uint64_t v; cells >> v;) row.push_back(v);
      rows.push_back(row);
    }
    return rows;
  }
  // Every row of an index, in page order.
  static std::vector<PageStats> Rows(const std::filesystem::path& db) {
    std::vector<PageStats> rows;
    const auto index = PageIndex::Open(db, PageIndex::Mode::kRead);
    EXPECT_TRUE(index) << (index ? "" : Words(index.error()));
    if (index) {
      (void)index->ForEachRow([&](const PageStats& r) {
        rows.push_back(r);
        return true;
      });
    }
    return rows;
  }
  testing::ScratchDir dir_;
  int status_ = -1;
};

// Tuplets from primesieve's printed list "(a, b, ...)", first primes from..to.
std::vector<std::vector<std::uint64_t>> Printed(std::uint64_t from, std::uint64_t to, int k) {
  std::istringstream lines(
      CommandOutput("primesieve " + std::to_string(from) + " " + std::to_string(to + 16) + " -p" + std::to_string(k)));
  std::vector<std::vector<std::uint64_t>> tuplets;
  std::string line;
  while (std::getline(lines, line)) {
    for (char& c : line) c = std::isdigit(static_cast<unsigned char>(c)) ? c : ' ';
    std::istringstream numbers(line);
    std::vector<std::uint64_t> t;
    for (std::uint64_t v; numbers >> v;) t.push_back(v);
    if (!t.empty() && t.front() <= to) tuplets.push_back(t);
  }
  return tuplets;
}

TEST_F(Atlas, MaximalGapsFromZeroAreThePublishedTable) {
  const auto table = MaximalGapsIn(0, 20'000'000);
  const auto rows = Csv("find records --to 2e7 --csv -q");
  EXPECT_EQ(status_, 0);
  ASSERT_EQ(rows.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(rows[i][2], table[i].length) << i;
    EXPECT_EQ(rows[i][0], table[i].first) << i;
    EXPECT_EQ(rows[i][1], table[i].first + table[i].length) << i;
  }
  // Each hit names where its first prime sits: 492113 is in row 51, x 167 of page 0.
  EXPECT_EQ(rows[17][3], 0U);
  EXPECT_EQ(rows[17][4], 51U);
  EXPECT_EQ(rows[17][5], 167U);
  // With a count the same records come, however many each page holds.
  const auto first_twenty = Csv("find records --count 20 --csv");
  ASSERT_EQ(first_twenty.size(), 20U);
  EXPECT_EQ(first_twenty[19][0], 1357201U);
  // The first gap of at least 114 is that one too; without --to, the first 10 hits.
  EXPECT_EQ(Csv("find gap 114 --count 1 --csv")[0][0], 492113U);
  EXPECT_EQ(Csv("find twin --csv").size(), 10U);
}

TEST_F(Atlas, RecordsFromNAreTheMaximalGapsWhenThePagesBelowNAreIndexed) {
  Run("index build 0-40 -q");
  ASSERT_EQ(status_, 0);
  struct Case {
    std::uint64_t from;
    const char* more;
  };
  const Case cases[] = {
      {1000, " --no-index"},  // on page 0 there are no pages below to index
      {4'652'353, ""},        // from the first prime of a maximal gap: that one is the first record
      {17'100'000, ""},       // above 180 after 17051707, on the same page
      {184'500'000, ""},      // the first number of page 41
      {185'000'000, ""},
  };
  for (const Case& c : cases) {
    const std::string out = Run("find records --from " + std::to_string(c.from) + " --to 5e8 -q" + c.more);
    EXPECT_EQ(status_, 0) << out;
    EXPECT_EQ(out.rfind("records from " + std::to_string(c.from) + ": the maximal prime gaps", 0), 0U) << out;
    EXPECT_EQ(GapLines(out), MaximalGapsIn(c.from, 500'000'000)) << c.from;
  }
  // Without the index, or with a page missing from it, records start at --from, and
  // the first line says so.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "atlas.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM pages WHERE page = 20", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const std::string holed = Run("find records --from 185000000 --count 3 -q");
  EXPECT_EQ(holed.rfind("records from 185000000: each gap larger than all from 185000000 on", 0), 0U) << holed;
  EXPECT_NE(holed.find("(the index holds 40 of those 41)"), std::string::npos) << holed;
  // A plain walk: the first gap from there is the first record.
  primesieve::iterator it(185'000'000);
  const std::uint64_t p = it.next_prime();
  const auto got = GapLines(holed);
  ASSERT_EQ(got.size(), 3U) << holed;
  EXPECT_EQ(got[0], (Gap{it.next_prime() - p, p}));
  // Tables stay tables: the word goes to standard error.
  const std::string args = " find records --from 185000000 --count 3 --csv -q";
  EXPECT_NE(Run(args).find("zemtar find: records from 185000000: each gap larger"), std::string::npos);
  const std::string csv =
      testing::RunIn(dir_.path(), std::string("sh -c '") + ZEMTAR_ATLAS_BINARY + args + " 2>/dev/null'", &status_);
  EXPECT_EQ(csv.rfind("first,end,gap,page,row,x,merit,cramer\n", 0), 0U) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;
}

// A tmux server of its own with one window 60 rows high, whose screen is read
// back as text and everything written to it kept in a file; the window stays when its
// command ends. The server goes when this does.
class Terminal {
 public:
  Terminal(const std::filesystem::path& dir, int columns)
      : columns_(columns),
        socket_("zemtar-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)),
        dir_(dir),
        config_(dir / "tmux.conf") {
    std::ofstream(config_) << "set -g remain-on-exit on\n";
  }
  ~Terminal() { Tmux("kill-server >/dev/null 2>&1"); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // Runs a shell command line in the window, its status echoed after it as
  // "status=N"; what tmux said when it did not start. The command waits until every
  // byte written to the window goes to Written() too.
  std::string Start(const std::string& command) {
    const std::filesystem::path script = dir_ / (socket_ + ".sh");
    std::ofstream(script) << "tmux wait-for " << socket_ << "\n" << command << "\necho status=$?\n";
    const std::string said = Tmux("new-session -d -x " + std::to_string(columns_) + " -y 60 'sh " + script.string() +
                                  "' 2>&1 && " + TmuxCommand("pipe-pane -o 'cat >>" + Log().string() + "'") + " 2>&1 && " +
                                  TmuxCommand("wait-for -S " + socket_) + " 2>&1 || echo failed");
    return said.find("failed") == std::string::npos ? "" : said;
  }
  // The screen and the lines scrolled off it.
  std::string Screen() const { return Tmux("capture-pane -p -S - 2>&1"); }
  bool Running() const { return Tmux("has-session 2>/dev/null && echo yes") == "yes\n"; }
  // Every byte the window was given so far, as the terminal got it.
  std::string Written() const {
    std::ifstream in(Log(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path Log() const { return dir_ / (socket_ + ".log"); }
  std::string TmuxCommand(const std::string& args) const {
    return "TERM=xterm tmux -L " + socket_ + " -f '" + config_.string() + "' " + args;
  }
  std::string Tmux(const std::string& args) const { return CommandOutput(TmuxCommand(args)); }
  static inline int count_ = 0;
  int columns_;
  std::string socket_;
  std::filesystem::path dir_;
  std::filesystem::path config_;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a terminal shows of the bar, played back from every byte written to it: each
// text written, on a line that holds only what the carriage returns, line feeds and
// erasures to the end of the line ("\033[K") before it left there.
struct BarPlayback {
  std::vector<std::string> bars;  // every bar drawn, in order
  std::string fault;              // the first time the bar shared a line, or is empty
};

BarPlayback PlayBack(const std::string& written, bool (*is_bar)(const std::string&)) {
  BarPlayback played;
  std::string line;  // the cursor's line
  std::size_t column = 0;
  const auto fault = [&](const std::string& what) {
    if (played.fault.empty()) played.fault = what + " on the line \"" + line + "\"";
  };
  for (std::size_t at = 0; at < written.size();) {
    const char c = written[at];
    if (c == '\r') {
      column = 0;
      ++at;
    } else if (c == '\n') {
      if (is_bar(line)) fault("the bar was left behind a line feed");
      line.clear();
      column = 0;
      ++at;
    } else if (written.compare(at, 3, "\033[K") == 0) {
      line.resize(std::min(line.size(), column));
      at += 3;
    } else {
      std::size_t end = at;
      while (end < written.size() && written[end] != '\r' && written[end] != '\n' && written[end] != '\033') ++end;
      if (end == at) ++end;  // another escape: a byte like any
      const std::string text = written.substr(at, end - at);
      if (is_bar(text)) {
        if (column != 0) fault("the bar was drawn after " + std::to_string(column) + " columns");
        played.bars.push_back(text);
      } else if (is_bar(line)) {
        fault("\"" + text + "\" was written beside the bar");
      }
      line.resize(std::max(line.size(), column + text.size()), ' ');
      line.replace(column, text.size(), text);
      column += text.size();
      at = end;
    }
  }
  return played;
}

TEST_F(Atlas, TheBarOnATerminalSaysWhereTheSearchIsAndIsGoneAtTheEnd) {
  if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is missing";
  // The records up to 384 after 20678048297 (page 4595), on two threads: long enough
  // for the bar, which comes after half a second, on a fast machine too.
  struct Case {
    const char* args;
    bool bounded;
    int columns;
  };
  const Case cases[] = {
      {"find records --count 37 -j 2", false, 200},
      {"find records --to 2.1e10 -j 2", true, 200},
      {"find records --to 2.1e10 -j 2", true, 60},  // the line cut to fit, or clearing it would leave rows
  };
  const std::regex bar_line(R"(^find .*page ([0-9]+), at ([0-9]+) .*pages/s(  [0-9:]+ left)?$)");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " on " + std::to_string(c.columns) + " columns");
    Terminal terminal(dir_.path(), c.columns);
    const std::string said = terminal.Start("cd '" + dir_.path().string() + "' && " + ZEMTAR_ATLAS_BINARY + " " + c.args);
    ASSERT_EQ(said, "");
    // Until the command has ended and its end is on the screen: then every byte
    // written before it is in the terminal's record too.
    const std::regex end_line(R"((^|\n)status=[0-9]+\r?\n)");
    std::string written;
    std::string screen;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (int i = 0; i < 24'000 && !ended && std::chrono::steady_clock::now() < deadline; ++i) {
      written = terminal.Written();
      screen = terminal.Screen();
      ASSERT_TRUE(terminal.Running()) << "the terminal went away: " << screen;
      ended = std::regex_search(written, end_line) && std::regex_search(screen, end_line);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // between looks, not a wait for a state
    }
    ASSERT_TRUE(ended) << "no end within four minutes:\n" << screen;

    // Every bar drawn on a line of its own, never beside a result, and within the line.
    const BarPlayback played = PlayBack(written, [](const std::string& text) { return text.rfind("find ", 0) == 0; });
    EXPECT_EQ(played.fault, "") << written;
    ASSERT_FALSE(played.bars.empty()) << "no bar was drawn:\n" << written;
    for (const std::string& bar : played.bars) {
      if (c.columns < 100) {
        EXPECT_EQ(bar.rfind("find [", 0), 0U) << bar;
        EXPECT_LT(bar.size(), static_cast<std::size_t>(c.columns)) << bar;
      } else {
        EXPECT_TRUE(std::regex_search(bar, bar_line)) << bar;
      }
    }

    // The last bar names a page and a number on it, a time left only with --to.
    if (c.columns >= 100) {
      const std::string& bar = played.bars.back();
      std::smatch where;
      ASSERT_TRUE(std::regex_search(bar, where, bar_line)) << bar;
      const std::uint64_t page = std::stoull(where[1]);
      const std::uint64_t number = std::stoull(where[2]);
      EXPECT_EQ(number / kNumbersPerAtlasPage, page) << bar;
      EXPECT_LE(page, c.bounded ? 4666U : 4595U) << bar;  // the page of --to, or that of the last hit
      EXPECT_EQ(bar.find(" left") != std::string::npos, c.bounded) << bar;
      EXPECT_EQ(bar.find("/4667 pages") != std::string::npos, c.bounded) << bar;
    }

    // The last screen: the header, the records and the status, nothing of the bar.
    const std::vector<std::string> lines = LinesOf(screen);
    EXPECT_EQ(lines.front(), "records from 0: the maximal prime gaps") << screen;
    EXPECT_EQ(GapLines(screen), MaximalGapsIn(0, 21'000'000'000)) << screen;
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.find("pages") != std::string::npos || line.rfind("find ", 0) == 0; }),
              0)
        << screen;
    EXPECT_NE(screen.find("\nstatus=0\n"), std::string::npos) << screen;
  }
}

TEST_F(Atlas, RecordsDownwardsAreTheGapsLargerThanAllAbove) {
  // Downwards from 2 * 10^7 to 10^7, by a plain walk over primesieve's primes.
  const std::uint64_t top = 20'000'000;
  const std::uint64_t bottom = 10'000'000;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;  // (first, end), first in bottom..top
  primesieve::iterator it(bottom);
  for (std::uint64_t p = it.next_prime(), q = it.next_prime(); p <= top; p = q, q = it.next_prime()) gaps.push_back({p, q});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> records;
  std::uint64_t best = 0;
  for (auto g = gaps.rbegin(); g != gaps.rend(); ++g) {
    if (g->second - g->first > best) {
      best = g->second - g->first;
      records.push_back(*g);
    }
  }
  const auto found =
      Csv("find records --from " + std::to_string(top) + " --to " + std::to_string(bottom) + " --backward --csv -q");
  ASSERT_EQ(found.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(found[i][0], records[i].first) << i;
    EXPECT_EQ(found[i][1], records[i].second) << i;
  }
  EXPECT_EQ(Csv("find records --from " + std::to_string(top) + " --backward --count 4 --csv").size(), 4U);

  // Gaps of at least 30 (found a group at a time) and of at least 6 (prime by prime),
  // from 10^7, against the same walk.
  for (const std::uint64_t k : {30ULL, 6ULL}) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
    for (const auto& g : gaps) {
      if (g.second - g.first >= k && want.size() < 300) want.push_back(g);
    }
    const auto got = Csv("find gap " + std::to_string(k) + " --from " + std::to_string(bottom) + " --count 300 --csv");
    ASSERT_EQ(got.size(), want.size()) << k;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i][0], want[i].first) << k << " " << i;
      EXPECT_EQ(got[i][1], want[i].second) << k << " " << i;
    }
  }
}

// Where a number lies, as the page geometry has it: 9600 numbers a row, 15 a pixel.
std::string PlaceJson(std::uint64_t n) {
  const std::uint64_t within = n % kNumbersPerAtlasPage;
  return "\"page\": \"" + std::to_string(n / kNumbersPerAtlasPage) + "\", \"row\": \"" + std::to_string(within / 9600) +
         "\", \"x\": \"" + std::to_string(within % 9600 / 15) + "\"";
}

// The JSON of find and index show, byte for byte: one object a line, the keys in
// their order, the numbers from primesieve and the page geometry, every integer a
// decimal string.
TEST_F(Atlas, TheJsonOfFindAndIndexShowByteForByte) {
  const auto twins = Printed(1'000'000'000'000, 1'000'000'001'000, 2);
  ASSERT_GE(twins.size(), 3U);
  std::string want = "[";
  for (std::size_t i = 0; i < 3; ++i) {
    want += std::string(i == 0 ? "" : ",") + "\n  {\"members\": [\"" + std::to_string(twins[i][0]) + "\", \"" +
            std::to_string(twins[i][1]) + "\"], " + PlaceJson(twins[i][0]) + "}";
  }
  EXPECT_EQ(Run("find twin --from 1e12 --count 3 --json -q"), want + "\n]\n");

  std::vector<std::uint64_t> primes;
  primesieve::generate_primes(1'000'000'000'000, 1'000'000'100'000, &primes);
  want = "[";
  int gaps = 0;
  for (std::size_t i = 0; i + 1 < primes.size() && gaps < 2; ++i) {
    const std::uint64_t gap = primes[i + 1] - primes[i];
    if (gap < 100) continue;
    // Then its merit g / ln p and g / (ln p)^2, to four and six places.
    const long double ln = std::log(static_cast<long double>(primes[i]));
    char measures[96];
    std::snprintf(measures, sizeof measures, ", \"merit\": %.4Lf, \"cramer\": %.6Lf", gap / ln, gap / (ln * ln));
    want += std::string(gaps++ == 0 ? "" : ",") + "\n  {\"first\": \"" + std::to_string(primes[i]) + "\", \"end\": \"" +
            std::to_string(primes[i + 1]) + "\", \"gap\": \"" + std::to_string(gap) + "\", " + PlaceJson(primes[i]) + measures +
            "}";
  }
  ASSERT_EQ(gaps, 2);
  EXPECT_EQ(Run("find gap 100 --from 1e12 --count 2 --json -q"), want + "\n]\n");
  EXPECT_EQ(Run("find twin --from 1e12 --count 0 --json -q"), "[]\n");

  Run("index build 7 -q");
  const auto row = Csv("index show --page 7 --csv");
  ASSERT_EQ(row.size(), 1U);
  ASSERT_EQ(row[0].size(), 13U);
  EXPECT_EQ(row[0][3], primesieve::count_primes(7 * kNumbersPerAtlasPage, 8 * kNumbersPerAtlasPage - 1));
  const char* const keys[] = {"page",          "first_number", "last_number", "primes",     "twins",
                              "triplets",      "quadruplets",  "quintuplets", "sextuplets", "max_gap",
                              "max_gap_start", "first_prime",  "last_prime"};
  want = "[\n  {";
  for (std::size_t i = 0; i < 13; ++i)
    want += std::string(i == 0 ? "" : ", ") + "\"" + keys[i] + "\": \"" + std::to_string(row[0][i]) + "\"";
  EXPECT_EQ(Run("index show --page 7 --json"), want + "}\n]\n");
}

TEST_F(Atlas, TwinsAndQuadrupletsNearTenToTheTwelveArePrimesievesTuplets) {
  if (std::system("command -v primesieve >/dev/null") != 0) GTEST_SKIP() << "primesieve is missing";
  const std::uint64_t from = 1'000'000'000'000;
  const std::uint64_t to = from + 3'000'000;  // across the border of pages 222222 and 222223
  for (const auto& [name, k] : {std::pair{"twin", 2}, {"quadruplet", 4}}) {
    const auto ours =
        Csv(std::string("find ") + name + " --from " + std::to_string(from) + " --to " + std::to_string(to) + " --csv -q");
    const auto theirs = Printed(from, to, k);
    ASSERT_EQ(ours.size(), theirs.size()) << name;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(std::vector<std::uint64_t>(ours[i].begin(), ours[i].begin() + k), theirs[i]) << name << " " << i;
      const AtlasPlace place = AtlasPlaceOf(theirs[i][0]);
      EXPECT_EQ(ours[i][static_cast<std::size_t>(k)], place.page);
      EXPECT_EQ(ours[i][static_cast<std::size_t>(k) + 1], static_cast<std::uint64_t>(place.row));
    }
  }
}

TEST_F(Atlas, PatternsAndGapsAcrossAPageBorderAndBackwards) {
  // The first twin pair around a page border above 10^12: B-1 on one page, B+1 on the next.
  std::uint64_t border = 222'223 * kNumbersPerAtlasPage;
  while (!(IsPrime(border - 1) && IsPrime(border + 1))) border += kNumbersPerAtlasPage;
  const auto twin = Csv("find twin --from " + std::to_string(border - 1) + " --count 1 --csv");
  ASSERT_EQ(twin.size(), 1U);
  EXPECT_EQ(twin[0][0], border - 1);
  EXPECT_EQ(twin[0][1], border + 1);
  EXPECT_EQ(twin[0][2], border / kNumbersPerAtlasPage - 1);  // on the page of its first prime
  EXPECT_EQ(twin[0][3], 468U);
  EXPECT_EQ(twin[0][4], 479U);
  // The gap that holds a page border, by a plain search.
  const std::uint64_t next_border = (border / kNumbersPerAtlasPage + 1) * kNumbersPerAtlasPage;
  std::uint64_t below = next_border - 1;
  while (!IsPrime(below)) --below;
  std::uint64_t above = next_border;
  while (!IsPrime(above)) ++above;
  const auto gap = Csv("find gap " + std::to_string(above - below) + " --from " + std::to_string(below) + " --count 1 --csv");
  ASSERT_EQ(gap.size(), 1U);
  EXPECT_EQ(gap[0][0], below);
  EXPECT_EQ(gap[0][1], above);
  // Backwards from inside a page: the last three twins up to a number, highest first.
  const std::uint64_t inside = 222'222 * kNumbersPerAtlasPage + 1'234'567;
  const auto back = Csv("find twin --from " + std::to_string(inside) + " --backward --count 3 --csv");
  const auto listed = Printed(inside - 100'000, inside, 2);
  ASSERT_EQ(back.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back[i][0], listed[listed.size() - 1 - i][0]) << i;
}

// The primes from a to b, as primesieve prints them.
std::vector<std::uint64_t> PrimesFromTo(std::uint64_t a, std::uint64_t b) {
  std::istringstream in(CommandOutput("primesieve " + std::to_string(a) + " " + std::to_string(b) + " -p"));
  std::vector<std::uint64_t> primes;
  for (std::uint64_t p; in >> p;) primes.push_back(p);
  return primes;
}

// primesieve's counts of primes and of twins ... sextuplets whose first prime lies in a..b.
std::vector<std::uint64_t> CountsFromTo(std::uint64_t a, std::uint64_t b) {
  std::istringstream in(CommandOutput("primesieve " + std::to_string(a) + " " + std::to_string(b) + " -c1 -c2 -c3 -c4 -c5 -c6"));
  std::vector<std::uint64_t> counts;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Primes:") || line.starts_with("Twin primes:") || line.starts_with("Prime ")) {
      counts.push_back(std::stoull(line.substr(line.find(':') + 1)));
    }
  }
  return counts;
}

// The page that crosses 2^64, from 4,099,276,460,824 * 4,500,000 on, against
// primesieve's primes and counts up to 2^64 - 1: stats counts it whole (its numbers past
// 2^64 too, checked against PARI/GP in wide_pages_test.py), from the same first prime
// and with more primes than lie below 2^64; its page file verifies; the index row holds
// its numbers up to 2^64 - 1, as primesieve counts them.
TEST_F(Atlas, TheCrossingPageAtTwoToThe64) {
  constexpr std::uint64_t kTop = ~0ULL;
  const std::uint64_t page = kTop / 4'500'000;
  const std::uint64_t first = page * 4'500'000;
  const std::vector<std::uint64_t> primes = PrimesFromTo(first, kTop);
  ASSERT_GT(primes.size(), 1U);
  std::uint64_t gap = 0;
  for (std::size_t i = 0; i + 1 < primes.size(); ++i) gap = std::max(gap, primes[i + 1] - primes[i]);
  const std::vector<std::uint64_t> counts = CountsFromTo(first, kTop);
  ASSERT_EQ(counts.size(), 6U);
  const std::string page_text = std::to_string(page);
  const std::string row = Run("stats " + page_text + " --csv -q");
  ASSERT_EQ(status_, 0) << row;
  // page, first_number, last_number, primes, ..., first_prime: the whole page's.
  const std::string head = page_text + "," + std::to_string(first) + ",18446744073712499999,";
  ASSERT_EQ(row.find("\n" + head), row.find('\n')) << row;
  const std::uint64_t primes_on_page = std::stoull(row.substr(row.find('\n') + 1 + head.size()));
  EXPECT_GT(primes_on_page, counts[0]);
  EXPECT_NE(row.find("," + std::to_string(primes.front()) + ","), std::string::npos) << row;
  Run("build " + page_text + " -q");
  ASSERT_EQ(status_, 0);
  EXPECT_NE(Run("verify " + page_text).find("all right"), std::string::npos);
  EXPECT_EQ(status_, 0);
  Run("index build " + std::to_string(page - 1) + "-" + page_text + " -q");
  ASSERT_EQ(status_, 0);
  const auto rows = Rows(dir_ / "atlas.sqlite");
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].primes, counts[0]);
  EXPECT_EQ(rows[1].last_prime, primes.back());
  EXPECT_EQ(rows[1].max_gap, gap);
}

// The file of the crossing page as it was written when the atlas ended at 2^64 - 1
// (libprimesieve's page, cut there, stamped): verify refuses it in words, stats does not
// read it, build rebuilds it whole, and verify then finds it all right.
TEST_F(Atlas, TheCrossingPageCutFileIsRefusedAndRebuilt) {
  const std::uint64_t page = kLastPage;
  PageImage cut;
  BuildPage(page, cut);
  const std::filesystem::path file = PageFilePath(dir_.path(), page);
  std::filesystem::create_directories(file.parent_path());
  testing::WriteBytes(file, EncodePageFile(cut, page));
  const std::string refused = Run("verify " + std::to_string(page) + " -q");
  EXPECT_EQ(status_, 1);
  EXPECT_NE(refused.find("as it was written when the atlas ended at 2^64 - 1"), std::string::npos) << refused;
  const std::string rebuilt = Run("build " + std::to_string(page) + " -q");
  EXPECT_EQ(status_, 0);
  EXPECT_NE(rebuilt.find("; rebuilt"), std::string::npos) << rebuilt;
  EXPECT_NE(Run("verify " + std::to_string(page) + " -q").find("1 pages checked: all right"), std::string::npos);
  EXPECT_EQ(status_, 0);
}

// Searches up to 2^64 - 1: forwards to --to 2^64 - 1 they find what lies below it,
// backwards from 2^64 - 1 too, each against primesieve's primes.
TEST_F(Atlas, SearchesAtTwoToThe64) {
  constexpr std::uint64_t kTop = ~0ULL;
  const std::vector<std::uint64_t> primes = PrimesFromTo(kTop - 2'000'000, kTop);
  ASSERT_GT(primes.size(), 100U);
  std::vector<std::uint64_t> twins;
  std::vector<Gap> long_gaps;
  std::vector<Gap> records;
  for (std::size_t i = 0; i + 1 < primes.size(); ++i) {
    const std::uint64_t d = primes[i + 1] - primes[i];
    if (d == 2) twins.push_back(primes[i]);
    if (d >= 300) long_gaps.push_back({d, primes[i]});
    if (records.empty() || d > records.back().length) records.push_back({d, primes[i]});
  }
  struct Case {
    std::string args;
    std::size_t asked;
    std::vector<std::uint64_t> want;  // first primes, in the order found
  };
  const std::string from = std::to_string(kTop - 2'000'000);
  std::vector<std::uint64_t> gap_firsts;
  for (const Gap& g : long_gaps) gap_firsts.push_back(g.first);
  std::vector<std::uint64_t> record_firsts;
  for (const Gap& g : records) record_firsts.push_back(g.first);
  const std::vector<std::uint64_t> last_twins(twins.rbegin(), twins.rbegin() + 3);
  const Case cases[] = {
      {"find twin --from " + from + " --to 2^64-1 --count 100000", 100'000, twins},
      {"find twin --from 2^64-1 --backward --count 3", 3, last_twins},
      {"find twin --from 18446744073709551615 --to " + from + " --backward", 0,
       std::vector<std::uint64_t>(twins.rbegin(), twins.rend())},
      {"find gap 300 --from " + from + " --to 2^64-1 --count 100000", 100'000, gap_firsts},
      {"find records --from " + from + " --to 2^64-1 --count 100000", 100'000, record_firsts},
      {"find quadruplet --from 2^64-1 --to 2^64-1", 10, {}},
      {"find twin --from " + from + " --to 2^64-1", 0, twins},
  };
  for (const Case& c : cases) {
    const std::string said = Run(c.args + " -q");
    EXPECT_EQ(status_, 0) << c.args;
    // A hit's line starts with its first prime; notes start with words.
    std::vector<std::uint64_t> found;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) found.push_back(std::stoull(line));
    }
    EXPECT_EQ(found, c.want) << c.args;
    // Up to --to no search says it ran short: the atlas goes on past 2^64 - 1 (what a
    // forward search asked for more than there is says at psi13 - 1: find_wide_test.py).
    EXPECT_EQ(said.find("no further"), std::string::npos) << c.args << ": " << said;
  }
}

TEST_F(Atlas, IndexRowsAreStatsAndSurviveAKill) {
  Run("index build 0-20 -q");
  ASSERT_EQ(status_, 0);
  const auto stats = Csv("stats 0-20 --csv -q");
  const auto shown = Csv("index show --page 7 --csv");
  ASSERT_EQ(shown.size(), 1U);
  // The index holds the page figures, stats adds the cousin and sexy pairs after them.
  ASSERT_EQ(stats[7].size(), shown[0].size() + 2);
  EXPECT_EQ(shown[0],
            std::vector<std::uint64_t>(stats[7].begin(), stats[7].begin() + static_cast<std::ptrdiff_t>(shown[0].size())));
  const auto rows = Rows(dir_ / "atlas.sqlite");
  ASSERT_EQ(rows.size(), 21U);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].max_gap_start, stats[i][10]);

  // A build killed at some moment, then run again, gives what one build gives. The
  // pages lie near 10^18, where each takes long enough on one thread that the kill
  // comes while the build runs, also on a loaded machine.
  Run("index build 222222-222341 --db whole.sqlite -q");
  ASSERT_EQ(status_, 0);
  Run("index build 222222222222-222222222341 --db whole18.sqlite -q");
  ASSERT_EQ(status_, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
    ::execl(ZEMTAR_ATLAS_BINARY, ZEMTAR_ATLAS_BINARY, "index", "build", "222222222222-222222222341", "--db", "killed.sqlite",
            "--batch", "4", "-j", "1", "-q", nullptr);
    ::_exit(127);
  }
  // Readers go on meanwhile; then the build dies without a word.
  bool read_while_building = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    const std::string summary = Run("index show --db killed.sqlite");
    if (status_ == 0 && summary.find("0 pages") != 0 && summary.find(" pages (") != std::string::npos) {
      read_while_building = true;
      if (std::atoi(summary.c_str()) >= 12) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(read_while_building);
  const auto partial = Rows(dir_ / "killed.sqlite");  // still readable
  EXPECT_GE(partial.size(), 12U);
  EXPECT_LT(partial.size(), 120U);
  const std::string rerun = Run("index build 222222222222-222222222341 --db killed.sqlite -q");
  EXPECT_EQ(status_, 0);
  EXPECT_NE(rerun.find(std::to_string(120 - partial.size()) + " pages added, " + std::to_string(partial.size()) + " already"),
            std::string::npos)
      << rerun;
  EXPECT_EQ(Rows(dir_ / "killed.sqlite"), Rows(dir_ / "whole18.sqlite"));

  // find gap K reads only the pages that can hold one, and finds the same.
  const std::string plain = Run("find gap 300 --from 999999000000 --to 1000539000000 --csv -q --db /nonexistent.sqlite");
  EXPECT_EQ(status_, 2);  // an index that is not there is an error, not a silent full search
  const std::string without = Run("find gap 300 --from 999999000000 --to 1000539000000 --csv -q");
  const std::string with = Run("find gap 300 --from 999999000000 --to 1000539000000 --csv -q --db whole.sqlite");
  EXPECT_EQ(with, without);
  EXPECT_NE(with.find('\n'), with.size() - 1) << "no gap of 300 found: " << with;
}

TEST_F(Atlas, MergeOfTwoHalvesIsTheWholeAndDisagreementIsNamed) {
  Run("index build 0-9 --db whole.sqlite -q");
  Run("index build 0-4 --db a.sqlite -q");
  Run("index build 5-9 --db b.sqlite -q");
  const std::string merged = Run("index merge m.sqlite a.sqlite b.sqlite");
  EXPECT_EQ(status_, 0) << merged;
  EXPECT_EQ(Rows(dir_ / "m.sqlite"), Rows(dir_ / "whole.sqlite"));
  Run("index merge m.sqlite b.sqlite");  // the same rows again change nothing
  EXPECT_EQ(status_, 0);
  // A row that disagrees: the page is named and nothing is written.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "b.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE pages SET twins = twins + 1 WHERE page = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const std::string conflict = Run("index merge fresh.sqlite whole.sqlite b.sqlite");
  EXPECT_EQ(status_, 1);
  EXPECT_NE(conflict.find("page 7"), std::string::npos) << conflict;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "fresh.sqlite"));
}

TEST_F(Atlas, SpreadOverMachinesWithGnuParallel) {
  if (std::system("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is missing";
  // The recipe of docs/clusters.md, with this machine as the only one (-S :).
  const std::string bin = std::filesystem::path(ZEMTAR_ATLAS_BINARY).parent_path().string();
  const std::string recipe = "export PATH='" + bin +
                             "':$PATH; "
                             "parallel --will-cite -S : --return part{}.sqlite --cleanup "
                             "'zemtar index build {}00-{}99 --db part{}.sqlite -q' ::: 0 1 2 && "
                             "zemtar index merge atlas.sqlite part*.sqlite";
  const std::string out = CommandOutput("cd '" + dir_.path().string() + "' && (" + recipe + ") 2>&1; echo status=$?");
  EXPECT_NE(out.find("300 pages merged"), std::string::npos) << out;
  EXPECT_NE(out.find("status=0"), std::string::npos) << out;
  Run("index build 0-299 --db whole.sqlite -q");
  EXPECT_EQ(Rows(dir_ / "atlas.sqlite"), Rows(dir_ / "whole.sqlite"));
}

// The recipes of docs/clusters.md for many machines: GNU parallel with its job log, where a lost
// chunk is named by the merge and redone by the second run, and the Slurm array
// script's body with its task index given by hand. Both merge to the index one run
// builds.
TEST_F(Atlas, ALostChunkIsNamedAndRedoneAndSlurmTasksMergeToTheWhole) {
  if (std::system("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is missing";
  const std::string real = ZEMTAR_ATLAS_BINARY;
  // A zemtar whose chunk 1 is lost the first time, as on a host that went away.
  std::filesystem::create_directories(dir_ / "flaky");
  const std::string wrapper =
      "#!/bin/sh\n"
      "case \"$*\" in *part1.sqlite*) [ -e lost-once ] || { touch lost-once; exit 255; } ;; esac\n"
      "exec '" +
      real + "' \"$@\"\n";
  testing::WriteBytes(dir_ / "flaky" / "zemtar", std::vector<std::uint8_t>(wrapper.begin(), wrapper.end()));
  std::filesystem::permissions(dir_ / "flaky" / "zemtar", std::filesystem::perms::owner_all);
  const std::string recipe = "export PATH='" + (dir_ / "flaky").string() +
                             "':$PATH; "
                             "parallel --will-cite -S : --joblog parts.log --resume-failed "
                             "--return part{}.sqlite --cleanup "
                             "'zemtar index build {}00-{}99 --db part{}.sqlite -q' ::: 0 1 2; "
                             "zemtar index merge atlas.sqlite part*.sqlite --pages 0-299; echo status=$?";
  const std::string first = CommandOutput("cd '" + dir_.path().string() + "' && (" + recipe + ") 2>&1");
  EXPECT_NE(first.find("100 pages of 0-299 are in no part: 100-199"), std::string::npos) << first;
  EXPECT_NE(first.find("status=1"), std::string::npos) << first;
  const std::string second = CommandOutput("cd '" + dir_.path().string() + "' && (" + recipe + ") 2>&1");
  EXPECT_NE(second.find("100 pages merged"), std::string::npos) << second;  // only the lost chunk is new
  EXPECT_NE(second.find("status=0"), std::string::npos) << second;
  // The job log holds the three first jobs and the one redone: the others were not run again.
  const std::string log = CommandOutput("tail -n +2 '" + (dir_ / "parts.log").string() + "' | wc -l");
  EXPECT_EQ(std::stoi(log), 4) << CommandOutput("cat '" + (dir_ / "parts.log").string() + "'");
  Run("index build 0-299 --db whole.sqlite -q");
  EXPECT_EQ(Rows(dir_ / "atlas.sqlite"), Rows(dir_ / "whole.sqlite"));

  const std::string slurm = std::filesystem::path(ZEMTAR_SOURCE_DIR) / "scripts" / "slurm-index.sh";
  const std::string tasks = "export PATH='" + std::filesystem::path(real).parent_path().string() +
                            "':$PATH; "
                            "for i in 0 1 2; do SLURM_ARRAY_TASK_ID=$i PAGES_PER_TASK=100 bash '" +
                            slurm +
                            "' || exit 1; done; "
                            "zemtar index merge slurm.sqlite parts/part-*.sqlite --pages 0-299; echo status=$?";
  const std::string out = CommandOutput("cd '" + dir_.path().string() + "' && (" + tasks + ") 2>&1");
  EXPECT_NE(out.find("300 pages merged"), std::string::npos) << out;
  EXPECT_NE(out.find("status=0"), std::string::npos) << out;
  EXPECT_EQ(Rows(dir_ / "slurm.sqlite"), Rows(dir_ / "whole.sqlite"));
}

// The format of the index as indexes written before hold it: its schema, word for
// word, and the columns in that order, each number as the 64-bit pattern of SQLite's
// signed integer. An index written that way is read back figure by figure, and a new
// index is made with the same schema.
TEST_F(Atlas, AnIndexOfFormatOneReadsAsWritten) {
  constexpr const char* kSchema =
      "CREATE TABLE pages (page INTEGER PRIMARY KEY, primes INTEGER NOT NULL, twins INTEGER NOT NULL, triplets INTEGER "
      "NOT NULL, quadruplets INTEGER NOT NULL, quintuplets INTEGER NOT NULL, sextuplets INTEGER NOT NULL, max_gap "
      "INTEGER NOT NULL, max_gap_start INTEGER NOT NULL, first_prime INTEGER NOT NULL, last_prime INTEGER NOT NULL)";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "old.sqlite").c_str(), &db), SQLITE_OK);
  // 1514491220 is 'ZEMT'.
  const std::string made = std::string("PRAGMA application_id=1514491220; PRAGMA user_version=1; ") + kSchema +
                           "; INSERT INTO pages VALUES (7, 20, 12, 13, 14, 15, 16, 17, 31500018, 31500019, 31500020);"
                           " INSERT INTO pages VALUES (4099276460823, 29, 22, 23, 24, 25, 26, 27, -6000059, "
                           "-5999993, -1600059);";
  ASSERT_EQ(sqlite3_exec(db, made.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const std::vector<PageStats> rows = Rows(dir_ / "old.sqlite");
  ASSERT_EQ(rows.size(), 2U);
  PageStats seven;
  seven.page = 7;
  seven.first_number = 31'500'000;
  seven.last_number = 35'999'999;
  seven.primes = 20;
  seven.twins = 12;
  seven.triplets = 13;
  seven.quadruplets = 14;
  seven.quintuplets = 15;
  seven.sextuplets = 16;
  seven.max_gap = 17;
  seven.max_gap_start = 31'500'018;
  seven.first_prime = 31'500'019;
  seven.last_prime = 31'500'020;
  EXPECT_EQ(rows[0], seven);
  EXPECT_EQ(rows[1].page, 4'099'276'460'823U);
  EXPECT_EQ(rows[1].sextuplets, 26U);
  EXPECT_EQ(rows[1].max_gap_start, 18'446'744'073'703'551'557ULL);  // 2^64 - 6000059
  EXPECT_EQ(rows[1].first_prime, 18'446'744'073'703'551'623ULL);    // 2^64 - 5999993
  EXPECT_EQ(rows[1].last_prime, 18'446'744'073'707'951'557ULL);     // 2^64 - 1600059
  EXPECT_EQ(Csv("index show --db old.sqlite --page 7 --csv"),
            (std::vector<std::vector<std::uint64_t>>{
                {7, 31'500'000, 35'999'999, 20, 12, 13, 14, 15, 16, 17, 31'500'018, 31'500'019, 31'500'020}}));
  EXPECT_EQ(Run("index show --db old.sqlite"),
            "2 pages (7 to 4099276460823): 49 primes, 34 twins, 38 quadruplets, largest gap 27 after 18446744073703551557\n");

  // A row added to it lands in the same columns, and a new index has the same schema.
  Run("index build 0 --db old.sqlite -q");
  Run("index build 0 --db new.sqlite -q");
  for (const char* name : {"old.sqlite", "new.sqlite"}) {
    ASSERT_EQ(sqlite3_open((dir_ / name).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT sql FROM sqlite_master WHERE name = 'pages'), primes, twins, "
                                 "sextuplets, max_gap, max_gap_start, first_prime, last_prime FROM pages WHERE page = 0",
                                 -1, &q, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW) << name;
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), kSchema) << name;
    // Page 0 as primesieve counts and lists its primes, and its largest gap, 148 after
    // 2010733, from the table of maximal gaps.
    EXPECT_EQ(sqlite3_column_int64(q, 1), static_cast<sqlite3_int64>(primesieve::count_primes(0, kNumbersPerAtlasPage - 1)));
    EXPECT_EQ(sqlite3_column_int64(q, 4), 148);
    EXPECT_EQ(sqlite3_column_int64(q, 5), 2'010'733);
    EXPECT_EQ(sqlite3_column_int64(q, 6), 2);
    std::vector<std::uint64_t> top;
    primesieve::generate_primes(kNumbersPerAtlasPage - 1000, kNumbersPerAtlasPage - 1, &top);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(sqlite3_column_int64(q, 7), static_cast<sqlite3_int64>(top.back()));
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
}

TEST_F(Atlas, BadInputIsOneLineAndWritesNothing) {
  testing::WriteBytes(dir_ / "notes.sqlite", {'h', 'i'});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "other.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  Run("index build 0 --db newer.sqlite -q");
  ASSERT_EQ(sqlite3_open((dir_ / "newer.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"find pairs", 2, "unknown pattern 'pairs'"},  // triplets, twins, quads are spellings it takes
      {"find gap", 2, "K"},
      {"find gap 0", 2, "K: a gap is at least 1"},
      {"find gap x", 2, "'x' is not a number"},
      {"find twin --from 3317044064679887385961981", 2, "'3317044064679887385961981' is beyond psi13 - 1"},
      {"find twin 4", 2, "only gap takes a K"},
      {"find twin --from 5 --to 3", 2, "'3' lies below --from '5'; give --backward"},
      {"find gap 4 --to 1e6 --from 2e6 --csv", 2, "'1e6' lies below --from '2e6'"},
      {"find twin --from 5 --to 30 --backward", 2, "'30' lies above --from '5'"},
      {"find twin --backward", 0, "nothing below 0"},
      {"index show --db notes.sqlite", 2, "not a page index"},
      {"index show --db other.sqlite", 2, "not a page index of zemtar"},
      {"index build 1 --db other.sqlite -q", 1, "not a page index of zemtar"},
      {"index show --db newer.sqlite", 2, "newer format"},
      {"index build 1 --db newer.sqlite -q", 1, "newer format"},
      {"index show --db missing.sqlite", 2, "no index"},
      {"index show --top colours", 2, "--top"},
      {"index merge out.sqlite notes.sqlite", 1, "not a page index"},
  };
  const auto before = [&] {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* f : {"notes.sqlite", "other.sqlite", "newer.sqlite"}) files.push_back(testing::ReadBytes(dir_ / f));
    return files;
  }();
  for (const auto& c : cases) {
    const std::string out = Run(c.args);
    EXPECT_EQ(status_, c.status) << c.args << ": " << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << ": " << out;
  }
  const auto after = [&] {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* f : {"notes.sqlite", "other.sqlite", "newer.sqlite"}) files.push_back(testing::ReadBytes(dir_ / f));
    return files;
  }();
  EXPECT_EQ(before, after);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.sqlite"));
  // A read-only index: building into it fails with a message, reading it works.
  Run("index build 0-2 --db ro.sqlite -q");
  ::chmod((dir_ / "ro.sqlite").c_str(), 0444);
  // In this process, as an unprivileged user (root may write any file).
  const int code = testing::RunUnprivileged([&] {
    IndexBuildOptions o;
    o.batch.pages = {{3, 3}};
    o.batch.atlas = dir_.path();
    o.db = dir_ / "ro.sqlite";
    const IndexBuildResult result = BuildIndex(o);
    return !result.ok && !Words(result.error).empty() ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Rows(dir_ / "ro.sqlite").size(), 3U);
}

// The files of a folder, by name.
std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Runs SQL on a database with the sqlite3 program, as a person makes an index by hand.
void Sqlite3(const std::filesystem::path& db, const std::string& sql) {
  int status = 0;
  const std::string out = testing::RunIn(db.parent_path(), "sqlite3 '" + db.string() + "' \"" + sql + "\"", &status);
  ASSERT_EQ(status, 0) << sql << ": " << out;
}

// An index that may only be read (another user's, in a folder one may not write) is
// read, also in WAL mode as a killed build leaves it, and readers leave no files.
TEST_F(Atlas, AnIndexThatMayOnlyBeReadIsReadAndLeftAsItWas) {
  Run("index build 0-20 --db ended.sqlite -q");
  ASSERT_EQ(status_, 0);
  Run("index build 0-20 --db killed.sqlite -q");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "killed.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const std::set<std::string> before = Listing(dir_.path());
  ASSERT_EQ(before, (std::set<std::string>{"ended.sqlite", "killed.sqlite"}));

  // A reader that may write leaves nothing beside an index no build has open.
  const std::string shown = Run("index show --db ended.sqlite");
  EXPECT_EQ(status_, 0) << shown;
  EXPECT_EQ(Listing(dir_.path()), before);

  ::chmod(dir_.path().c_str(), 0555);  // as root, "nobody" may not write here anyway
  const int code = testing::RunUnprivileged([&] {
    for (const char* name : {"ended.sqlite", "killed.sqlite"}) {
      const auto index = PageIndex::Open(dir_ / name, PageIndex::Mode::kRead);
      if (!index) return 1;
      std::uint64_t rows = 0;
      if (!index->ForEachRow([&](const PageStats&) { return ++rows, true; }) || rows != 21) return 2;
      const auto gaps = index->MaxGaps(0, 20);
      if (!gaps || gaps->size() != 21) return 3;
    }
    return 0;
  });
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Listing(dir_.path()), before);
}

TEST_F(Atlas, FourRunsCreatingOneNewIndexAtOnceAllSucceed) {
  const std::string binary = ZEMTAR_ATLAS_BINARY;
  for (int round = 0; round < 40; ++round) {
    std::filesystem::remove(dir_ / "new.sqlite");
    const std::string out = CommandOutput("cd '" + dir_.path().string() + "' && export ASAN_OPTIONS=detect_leaks=0 && " +
                                          "for j in 0 1 2 3; do (" + binary +
                                          " index build $((j*3))-$((j*3+2)) --db new.sqlite -q >/dev/null || echo failed) & done;"
                                          " wait 2>&1");
    EXPECT_EQ(out.find("failed"), std::string::npos) << "round " << round << ": " << out;
    ASSERT_EQ(Rows(dir_ / "new.sqlite").size(), 12U) << "round " << round << ": " << out;
  }
  EXPECT_EQ(Listing(dir_.path()), (std::set<std::string>{"new.sqlite"}));
}

// A reader never finds an index half made: while new indexes are created one after
// another, each read finds none yet or a whole one (without rows at first), never a
// database that is no index yet. Each round waits until the reader has read the whole
// index, so that it has read all through its making.
TEST_F(Atlas, AReaderNeverSeesAnIndexHalfMade) {
  constexpr int kRounds = 200;
  std::atomic<int> round{-1};
  std::atomic<int> whole{-1};  // the last round whose index the reader found whole
  std::atomic<bool> done{false};
  std::vector<std::string> wrong;
  std::uint64_t reads = 0;
  const auto path = [&](int r) { return dir_ / ("new" + std::to_string(r) + ".sqlite"); };
  std::thread reader([&] {
    while (!done) {
      const int r = round;
      if (r < 0) continue;
      const auto index = PageIndex::Open(path(r), PageIndex::Mode::kRead);
      ++reads;
      if (index) {
        whole = r;
      } else if (const std::string error = Words(index.error()); error != "there is no index " + path(r).string()) {
        wrong.push_back(error);
      }
    }
  });
  for (int r = 0; r < kRounds; ++r) {
    round = r;
    const auto made = PageIndex::Open(path(r), PageIndex::Mode::kWrite);
    EXPECT_TRUE(made) << (made ? "" : Words(made.error()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (whole != r && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_EQ(whole, r) << "the reader never found round " << r << "'s index";
    if (whole != r) break;
  }
  done = true;
  reader.join();
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << reads << " reads: " << wrong.front();
}

// Two builds into one index at once over pages they share: each page is added by one of
// them, so their "pages added" sum to the rows there are (counted by the sqlite3
// program), and each tells every page it was asked as added or already there.
TEST_F(Atlas, BuildsAtOnceTellAsManyPagesAddedAsThereAre) {
  const std::string binary = ZEMTAR_ATLAS_BINARY;
  const std::regex told("([0-9]+) pages added, ([0-9]+) already in shared.sqlite");
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove(dir_ / "shared.sqlite");
    const std::string out = CommandOutput("cd '" + dir_.path().string() + "' && export ASAN_OPTIONS=detect_leaks=0 && (" +
                                          binary + " index build 0-199 --db shared.sqlite --batch 8 -j 2 -q > a.txt &" + binary +
                                          " index build 100-299 --db shared.sqlite --batch 8 -j 2 -q > b.txt & wait) 2>&1");
    EXPECT_EQ(out, "") << "round " << round;
    std::uint64_t added = 0;
    for (const char* name : {"a.txt", "b.txt"}) {
      std::ifstream in(dir_ / name);
      const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::smatch m;
      ASSERT_TRUE(std::regex_search(line, m, told)) << "round " << round << ": " << line;
      added += std::stoull(m[1]);
      EXPECT_EQ(std::stoull(m[1]) + std::stoull(m[2]), 200U) << "round " << round << ": " << line;
    }
    const std::string rows = CommandOutput("sqlite3 '" + (dir_ / "shared.sqlite").string() + "' 'SELECT count(*) FROM pages'");
    EXPECT_EQ(rows, "300\n") << "round " << round;
    EXPECT_EQ(added, 300U) << "round " << round;
  }
}

// A FIFO opened as a database blocks until a writer comes: it is refused before that.
TEST_F(Atlas, AFifoAsTheIndexIsRefusedAtOnce) {
  Run("index build 0 --db good.sqlite -q");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.sqlite").c_str(), 0600), 0);
  // Named with --db, it is refused as a bad argument (NamedIndexesThatCannotBeOpened);
  // the writers refuse it as a file they cannot write.
  for (const char* args : {"find gap 100 --db fifo.sqlite --count 1 --csv -q", "index show --db fifo.sqlite"}) {
    int status = 0;
    const std::string out =
        testing::RunIn(dir_.path(), "timeout -k 5 20 " + std::string(ZEMTAR_ATLAS_BINARY) + " " + args, &status);
    EXPECT_EQ(status, 2) << args << ": " << out;
    EXPECT_NE(out.find("fifo.sqlite is not a regular file"), std::string::npos) << args << ": " << out;
  }
  for (const char* args :
       {"index build 1 --db fifo.sqlite -q", "index merge fifo.sqlite good.sqlite", "index merge out.sqlite fifo.sqlite"}) {
    int status = 0;
    const std::string out =
        testing::RunIn(dir_.path(), "timeout -k 5 20 " + std::string(ZEMTAR_ATLAS_BINARY) + " " + args, &status);
    EXPECT_EQ(status, 1) << args << ": " << out;  // timeout's 124 if it hung
    EXPECT_NE(out.find("fifo.sqlite is not a regular file"), std::string::npos) << args << ": " << out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.sqlite"));
}

// An index named on the command line (--db FILE) that cannot be opened as one is a bad
// argument that names it, for every command that reads an index: never passed over as
// if no index had been given, and nothing written on standard output.
TEST_F(Atlas, NamedIndexesThatCannotBeOpenedAreRefused) {
  Run("index build 0-3 --db good.sqlite -q");
  ASSERT_EQ(status_, 0);
  std::filesystem::create_symlink("nowhere.sqlite", dir_ / "dangling.sqlite");
  std::filesystem::create_directory(dir_ / "folder.sqlite");
  std::ofstream(dir_ / "text.sqlite") << "no database\n";
  Sqlite3(dir_ / "foreign.sqlite", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  const std::vector<std::pair<std::string, std::string>> indexes = {
      {"missing.sqlite", "there is no index missing.sqlite"},
      {"dangling.sqlite", "there is no index dangling.sqlite"},
      {"folder.sqlite", "folder.sqlite is not a regular file"},
      {"text.sqlite", "text.sqlite is not a page index"},
      {"foreign.sqlite", "foreign.sqlite is not a page index of zemtar"},
  };
  const std::vector<std::string> commands = {
      "find twin --count 1 --db",
      "find gap 100 --count 1 --db",
      "find records --to 1e6 --db",
      "find cousin --count 1 --db",
      "count 1e6 --db",
      "count 0 1e6 -c2 --db",
      "records --db",
      "index show --db",
      "index show --top gaps 2 --db",
      "serve --port 0 --db",
  };
  for (const auto& [db, says] : indexes) {
    for (const std::string& command : commands) {
      const std::string args = command + " " + db;
      int status = 0;
      const std::string out =
          testing::RunIn(dir_.path(), "timeout -k 5 30 " + std::string(ZEMTAR_ATLAS_BINARY) + " " + args, &status);
      EXPECT_EQ(status, 2) << args << ": " << out;
      EXPECT_NE(out.find(says), std::string::npos) << args << ": " << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << args << ": " << out;
    }
  }
  // The same commands with the sound index run.
  for (const std::string& command : commands) {
    if (command.starts_with("serve")) continue;
    const std::string out = Run(command + " good.sqlite");
    EXPECT_EQ(status_, 0) << command << ": " << out;
  }
}

TEST_F(Atlas, ADamagedIndexSaysSoAndWrongRowsAreReplacedByForce) {
  Run("index build 0-2000 --db damaged.sqlite -q");
  ASSERT_EQ(status_, 0);
  {
    std::fstream f(dir_ / "damaged.sqlite", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(3 * 4096);
    const std::string junk(3000, '\xff');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  for (const char* args : {"index show --db damaged.sqlite --top gaps 3", "index show --db damaged.sqlite",
                           "index merge out.sqlite damaged.sqlite"}) {
    const std::string out = Run(args);
    EXPECT_EQ(status_, 1) << args << ": " << out;
    EXPECT_NE(out.find("damaged.sqlite is damaged"), std::string::npos) << args << ": " << out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.sqlite"));

  // Pages asked twice count once.
  EXPECT_NE(Run("index build 0-10,5-15 -q").find("16 pages added, 0 already"), std::string::npos);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "atlas.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE pages SET primes = 1 WHERE page = 5", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_NE(Run("index build 5 -q").find("0 pages added, 1 already"), std::string::npos);
  EXPECT_NE(Run("index build 4-5 --force -q").find("2 rows written (2 of them replaced)"), std::string::npos);
  const auto row = Csv("index show --page 5 --csv");
  ASSERT_EQ(row.size(), 1U);
  EXPECT_EQ(row[0][3], primesieve::count_primes(5 * kNumbersPerAtlasPage, 6 * kNumbersPerAtlasPage - 1));
}

// A row that breaks the bounds of its page is refused wherever rows are read: the
// command fails, names the index and the page, and shows nothing of the index.
TEST_F(Atlas, AnImpossibleRowIsRefusedNamingThePage) {
  Run("index build 0-30 --db good.sqlite -q");
  ASSERT_EQ(status_, 0);
  // The sound index it is made from reads as primesieve counts.
  const std::string shown = Run("index show --db good.sqlite");
  EXPECT_EQ(status_, 0) << shown;
  EXPECT_EQ(
      shown.find("31 pages (0 to 30): " + std::to_string(primesieve::count_primes(0, 31 * kNumbersPerAtlasPage - 1)) + " primes"),
      0U)
      << shown;
  const std::string columns =
      "primes, twins, triplets, quadruplets, quintuplets, sextuplets, max_gap, max_gap_start, first_prime, last_prime";
  struct Case {
    const char* name;
    std::string sql;
    const char* page;  // as the message names it
  };
  const std::vector<Case> cases = {
      {"beyond", "INSERT INTO pages SELECT 4099276460824, " + columns + " FROM pages WHERE page = 5", "4099276460824"},
      {"below", "INSERT INTO pages SELECT -1, " + columns + " FROM pages WHERE page = 5", "-1"},
      {"negative", "UPDATE pages SET twins = -3 WHERE page = 7", "7"},
      {"twins", "UPDATE pages SET twins = primes + 1 WHERE page = 12", "12"},
      {"sextuplets", "UPDATE pages SET sextuplets = primes + 1 WHERE page = 13", "13"},
      {"outside", "UPDATE pages SET max_gap_start = max_gap_start + 4500000 WHERE page = 20", "20"},
      {"long", "UPDATE pages SET max_gap = 9000002 WHERE page = 25", "25"},
      {"empty",
       "UPDATE pages SET primes = 0, twins = 0, triplets = 0, quadruplets = 0, quintuplets = 0, sextuplets = 0 "
       "WHERE page = 3",
       "3"},
      {"swapped", "UPDATE pages SET first_prime = last_prime, last_prime = first_prime WHERE page = 30", "30"},
  };
  for (const Case& c : cases) {
    const std::string db = std::string(c.name) + ".sqlite";
    std::filesystem::copy_file(dir_ / "good.sqlite", dir_ / db);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / db).c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << c.sql;
    sqlite3_close(handle);
    const std::string says = db + " holds an impossible row for page " + c.page + " (";
    // Each way in: the summary, the top pages, a gap search, the records from a page on.
    for (const std::string& args :
         {"index show --db " + db, "index show --top gaps 3 --db " + db + " --csv",
          "find gap 100 --to 1.4e8 --db " + db + " --csv -q", "find records --from 140e6 --db " + db + " --csv -q"}) {
      const std::string out = Run(args);
      EXPECT_EQ(status_, 1) << c.name << ": " << args << ": " << out;
      EXPECT_NE(out.find(says), std::string::npos) << c.name << ": " << args << ": " << out;
      // No row and no hit: at most the CSV's header besides the message.
      EXPECT_FALSE(std::regex_search(out, std::regex("(^|\n)[0-9]"))) << c.name << ": " << args << ": " << out;
    }
  }
  // The row of the page itself, asked for by number.
  const std::string out = Run("index show --db twins.sqlite --page 12");
  EXPECT_EQ(status_, 1) << out;
  EXPECT_NE(out.find("twins.sqlite holds an impossible row for page 12 ("), std::string::npos) << out;
}

// An index whose table of pages has no key (made by hand with the sqlite3 program, or
// by another program) is read as before while it holds each page once; one that holds
// a page twice is refused wherever rows are read, naming the page, and none is written.
TEST_F(Atlas, APageHeldTwiceIsRefusedNamingThePage) {
  Run("index build 0-3 --db good.sqlite -q");
  ASSERT_EQ(status_, 0);
  const std::string good = Run("index show --db good.sqlite");
  ASSERT_EQ(status_, 0) << good;
  std::string columns;
  for (const PageFigure& figure : kPageFigures) columns += ", " + std::string(figure.key) + " INTEGER NOT NULL";
  Sqlite3(dir_ / "keyless.sqlite", "PRAGMA application_id=1514491220; PRAGMA user_version=1; CREATE TABLE pages (page INTEGER" +
                                       columns + "); ATTACH 'good.sqlite' AS g; INSERT INTO pages SELECT * FROM g.pages;");
  std::filesystem::copy_file(dir_ / "keyless.sqlite", dir_ / "twice.sqlite");
  Sqlite3(dir_ / "twice.sqlite", "ATTACH 'good.sqlite' AS g; INSERT INTO pages SELECT * FROM g.pages WHERE page = 2;");
  std::filesystem::create_directory(dir_ / "folder");
  std::filesystem::copy_file(dir_ / "twice.sqlite", dir_ / "folder" / "atlas.sqlite");

  // Each page once: read as the keyed index it was copied from.
  EXPECT_EQ(Run("index show --db keyless.sqlite"), good);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Run("index show --db keyless.sqlite --top twins 4 --csv"), Run("index show --db good.sqlite --top twins 4 --csv"));
  struct Case {
    std::string args;
    int status;  // 2 for an index named with --db
  };
  const std::string says = ".sqlite holds page 2 more than once";
  for (const Case& c : std::vector<Case>{{"index show --db twice.sqlite", 2},
                                         {"index show --db twice.sqlite --top twins 2 --csv", 2},
                                         {"index show --db twice.sqlite --page 2", 2},
                                         {"count 0 17999999 --db twice.sqlite", 2},
                                         {"find records --to 1.8e7 --db twice.sqlite --csv -q", 2},
                                         {"records --db twice.sqlite", 2},
                                         {"index show -d folder", 1},
                                         {"count 0 17999999 -d folder", 1},
                                         {"index merge out.sqlite twice.sqlite", 1}}) {
    const std::string out = Run(c.args);
    EXPECT_EQ(status_, c.status) << c.args << ": " << out;
    EXPECT_NE(out.find(says), std::string::npos) << c.args << ": " << out;
    EXPECT_FALSE(std::regex_search(out, std::regex("(^|\n)[0-9]"))) << c.args << ": " << out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.sqlite"));
  // A keyless table is not written, so that no row can join another of its page; its
  // rows merge into a new index, which is.
  const std::string refused = Run("index build 4 --db keyless.sqlite -q");
  EXPECT_EQ(status_, 1) << refused;
  EXPECT_NE(refused.find("keyless.sqlite: its table of pages has no key on the page"), std::string::npos) << refused;
  EXPECT_EQ(Run("index show --db keyless.sqlite"), good);
  EXPECT_NE(Run("index merge new.sqlite keyless.sqlite").find("4 pages merged"), std::string::npos);
  EXPECT_NE(Run("index build 2-4 --db new.sqlite -q").find("1 pages added, 2 already"), std::string::npos);
}

// A merge into a new index that is killed before its end leaves no index; the next
// merge finds the folder as if none had run, and an index without rows says so.
TEST_F(Atlas, AMergeKilledBeforeItsEndLeavesNoIndex) {
  Run("index build 0-9 --db a.sqlite -q");
  Run("index build 10-19 --db b.sqlite -q");
  ASSERT_EQ(status_, 0);
  const std::string killed =
      testing::RunIn(dir_.path(),
                     "LD_PRELOAD=" + std::string(KILL_AT_RENAME_SHIM) + " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " +
                         std::string(ZEMTAR_ATLAS_BINARY) + " index merge out.sqlite a.sqlite b.sqlite",
                     &status_);
  EXPECT_EQ(status_, 128 + SIGKILL) << killed;
  // What is left is one hidden temporary, whole, without a -wal or -shm beside it.
  std::set<std::string> left = Listing(dir_.path());
  left.erase("a.sqlite");
  left.erase("b.sqlite");
  ASSERT_EQ(left.size(), 1U) << killed;
  EXPECT_TRUE(std::regex_match(*left.begin(), std::regex("\\.out\\.sqlite\\.zemtar-[A-Za-z0-9]{6}"))) << *left.begin();
  const std::string shown = Run("index show --db out.sqlite");
  EXPECT_EQ(status_, 2) << shown;
  EXPECT_NE(shown.find("there is no index out.sqlite"), std::string::npos) << shown;

  // Merged again, it is whole: every page as primesieve counts it, and the stale
  // temporary swept away.
  const std::string merged = Run("index merge out.sqlite a.sqlite b.sqlite");
  EXPECT_EQ(status_, 0) << merged;
  const std::vector<PageStats> rows = Rows(dir_ / "out.sqlite");
  ASSERT_EQ(rows.size(), 20U);
  for (std::uint64_t p = 0; p < 20; ++p) {
    EXPECT_EQ(rows[p].page, p);
    EXPECT_EQ(rows[p].primes, primesieve::count_primes(p * kNumbersPerAtlasPage, (p + 1) * kNumbersPerAtlasPage - 1)) << p;
  }
  EXPECT_EQ(Listing(dir_.path()), (std::set<std::string>{"a.sqlite", "b.sqlite", "out.sqlite"}));

  // An index whose rows are all gone is named empty, and so is a merge of it alone.
  std::filesystem::copy_file(dir_ / "a.sqlite", dir_ / "empty.sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "empty.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM pages", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  for (const char* name : {"empty.sqlite", "empty-merged.sqlite"}) {
    if (std::string(name) == "empty-merged.sqlite") {
      const std::string out = Run("index merge empty-merged.sqlite empty.sqlite");
      EXPECT_EQ(status_, 0) << out;
      EXPECT_NE(out.find("0 pages merged into empty-merged.sqlite"), std::string::npos) << out;
    }
    const std::string out = Run("index show --db " + std::string(name));
    EXPECT_EQ(status_, 0) << out;
    EXPECT_EQ(out, "0 pages: the index " + std::string(name) + " is empty\n");
  }
}

// A WAL index whose last rows are still in its -wal, without the -shm that SQLite
// needs to read them, in a folder that may only be read: it is refused in words,
// never read without those rows.
TEST_F(Atlas, AWriteAheadLogThatCannotBeReadIsNamed) {
  Run("index build 0-5 --db w.sqlite -q");
  ASSERT_EQ(status_, 0);
  // A writer that dies with a row deleted in its log, never checkpointed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir_ / "w.sqlite").c_str(), &db) != SQLITE_OK) ::_exit(1);
    const bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; DELETE FROM pages WHERE page = 5",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
    ::_exit(ok ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GT(std::filesystem::file_size(dir_ / "w.sqlite-wal"), 0U);
  std::filesystem::remove(dir_ / "w.sqlite-shm");
  const std::set<std::string> before = Listing(dir_.path());

  ::chmod(dir_.path().c_str(), 0555);  // as root, "nobody" may not write here anyway
  const std::string says = "its last rows are still in " + (dir_ / "w.sqlite-wal").string();
  const int code = testing::RunUnprivileged([&] {
    const auto index = PageIndex::Open(dir_ / "w.sqlite", PageIndex::Mode::kRead);
    if (index) return 1;
    return Words(index.error()).find(says) != std::string::npos ? 0 : 2;
  });
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Listing(dir_.path()), before);
  // Where it may be written, it is read with the deletion: pages 0 to 4.
  const std::vector<PageStats> rows = Rows(dir_ / "w.sqlite");
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows.back().page, 4U);
}

// On a full disk an index build fails with a message and leaves no new index behind.
TEST_F(Atlas, AnIndexBuildOnAFullDiskLeavesNoNewIndex) {
  const std::filesystem::path full = dir_ / "full";
  std::filesystem::create_directory(full);
  if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + full.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  CommandOutput("dd if=/dev/zero of='" + (full / "filler").string() + "' bs=1k count=60 2>/dev/null");
  const std::string out = Run("index build 0-2000 --db full/new.sqlite -q");
  const int status = status_;
  const auto left = Listing(full);
  std::system(("umount '" + full.string() + "'").c_str());
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("zemtar index build: cannot write full/new.sqlite"), std::string::npos) << out;
  EXPECT_EQ(left, (std::set<std::string>{"filler"})) << out;
}

// A part of a split build keeps the pages it was made for: a task of another split is
// refused there, and a merge names parts that overlap or hold pages outside what they
// were to hold, each with status 1.
TEST_F(Atlas, PartsOfDifferentSplitsAreRefusedOrNamed) {
  Run("index build 0-9 --db p.sqlite --part -q");
  ASSERT_EQ(status_, 0);
  const std::string refused = Run("index build 0-19 --db p.sqlite --part -q");
  EXPECT_EQ(status_, 1);
  EXPECT_NE(refused.find("p.sqlite is the part for pages 0-9, not 0-19"), std::string::npos) << refused;
  EXPECT_EQ(Rows(dir_ / "p.sqlite").size(), 10u);
  Run("index build 0-9 --db p.sqlite --part -q");  // the same task again is welcome
  EXPECT_EQ(status_, 0);
  Run("index build 0-9 --db plain.sqlite -q");
  const std::string held = Run("index build 5-9 --db plain.sqlite --part -q");
  EXPECT_EQ(status_, 1);
  EXPECT_NE(held.find("already holds pages 0-9, outside the part's pages 5-9"), std::string::npos) << held;
  EXPECT_NE(Run("index build 0-9,20-29 --db q.sqlite --part -q").find("one range"), std::string::npos);
  EXPECT_EQ(status_, 2);

  Run("index build 8-14 --db r.sqlite --part -q");  // overlaps p.sqlite's 8-9
  Run("index build 30-31 --db r.sqlite -q");        // written into the part by a plain build
  struct Case {
    std::string merge;
    std::vector<std::string> said;
  };
  for (const Case& c : std::vector<Case>{
           {"index merge m1.sqlite p.sqlite r.sqlite",
            {"2 pages of r.sqlite are in an earlier part too: 8-9",
             "2 pages of r.sqlite are outside the part's own pages 8-14: 30-31"}},
           {"index merge m2.sqlite p.sqlite --pages 0-4", {"5 pages of p.sqlite are outside --pages 0-4: 5-9"}},
       }) {
    const std::string out = Run(c.merge);
    EXPECT_EQ(status_, 1) << c.merge;
    for (const std::string& line : c.said) EXPECT_NE(out.find(line), std::string::npos) << c.merge << "\n" << out;
  }
  // Merging the same parts again into the merged index finds nothing new.
  Run("index merge m3.sqlite p.sqlite");
  const std::string again = Run("index merge m3.sqlite p.sqlite --pages 0-9");
  EXPECT_EQ(status_, 0) << again;
}

// With an index, a search skips the pages whose row shows they hold no hit (gaps,
// records, constellations); it finds the same hits as a search of every page, also on
// an index with holes, forwards and backwards. A row that says "none" is believed: the
// index is used, not only opened.
TEST_F(Atlas, SearchesFindTheSameHitsWithAnIndexWithHolesAsWithout) {
  Run("index build 0-299,320-509,515-899 --db holes.sqlite -q");
  ASSERT_EQ(status_, 0);
  for (const std::string query :
       {"gap 250 --to 4e9", "gap 250 --from 4e9 --backward --count 40", "records --to 4e9", "records --from 2e9 --to 4e9",
        "sextuplet --to 4e9", "quintuplet --from 3e9 --backward --count 30", "twin --from 1e9 --count 5",
        "quadruplet --from 4e9 --backward --to 3e9"}) {
    const auto plain = Csv("find " + query + " --no-index --csv -q");
    EXPECT_EQ(status_, 0) << query;
    EXPECT_FALSE(plain.empty()) << query;
    EXPECT_EQ(Csv("find " + query + " --db holes.sqlite --csv -q"), plain) << query;
  }
  // Rows that say page 222 has no sextuplet and page 853 no gap above 300 hide the
  // sextuplet 1,002,054,787 and the maximal gap 336 after 3,842,610,773.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "holes.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE pages SET sextuplets = 0 WHERE page = 222; UPDATE pages SET max_gap = 300 WHERE page = 853",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto sextuplet = Csv("find sextuplet --from 1e9 --count 1 --db holes.sqlite --csv -q");
  ASSERT_EQ(sextuplet.size(), 1u);
  EXPECT_GT(sextuplet[0][0], 1'002'054'787u);
  const auto records = Csv("find records --to 4e9 --db holes.sqlite --csv -q");
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()[2], 320u);
  EXPECT_EQ(Csv("find records --to 4e9 --no-index --csv -q").back()[2], 336u);
}

}  // namespace
}  // namespace zemtar
