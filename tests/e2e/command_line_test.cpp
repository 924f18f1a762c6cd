// zemtar's command line as prime hunters use it: count and nth against the primesieve
// and primecount programs, cousin and sexy primes against primesieve's list, ranges
// written A B and A..B, the table of maximal gaps, JSON integers as strings, where and
// index show as JSON, help, stopped searches, the man pages and bash completion.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page/model.h"
#include "support/commands.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

using testing::CommandOutput;

bool Have(const char* program) { return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0; }

// primesieve's count of kind k (1 primes ... 6 sextuplets) of [a, b], both written as
// the shell reads them.
std::uint64_t PrimesieveCount(const std::string& a, const std::string& b, int k) {
  return std::stoull(CommandOutput("primesieve " + a + " " + b + " -c" + std::to_string(k) + " -q"));
}

// primesieve's primes of [a, b].
std::vector<std::uint64_t> PrimesieveList(std::uint64_t a, std::uint64_t b) {
  std::istringstream in(CommandOutput("primesieve " + std::to_string(a) + " " + std::to_string(b) + " -p"));
  std::vector<std::uint64_t> primes;
  for (std::uint64_t p; in >> p;) primes.push_back(p);
  return primes;
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("primesieve") || !Have("primecount")) GTEST_SKIP() << "primesieve or primecount is missing";
  }
  std::string Run(const std::string& args) {
    return testing::RunIn(dir_.path(), std::string(ZEMTAR_ATLAS_BINARY) + " " + args, &status_);
  }
  // Standard output alone, or with `redirect` another stream; status_ as Run sets it.
  std::string Out(const std::string& args, const char* redirect = "2>/dev/null") {
    const std::string out = CommandOutput("cd '" + dir_.path().string() + "' && " + ZEMTAR_ATLAS_BINARY + " " + args + " " +
                                          redirect + "; echo \"status=$?\"");
    const std::size_t at = out.rfind("status=");
    status_ = std::atoi(out.c_str() + at + 7);
    return out.substr(0, at);
  }
  // Standard error alone.
  std::string Err(const std::string& args) { return Out(args, "2>&1 >/dev/null"); }
  testing::ScratchDir dir_;
  int status_ = -1;
};

// The words of primesieve's -c1 ... -c6 lines, which count prints as primesieve does.
const char* const kCountWords[] = {"Primes",          "Twin primes", "Prime triplets", "Prime quadruplets", "Prime quintuplets",
                                   "Prime sextuplets"};

TEST_F(CommandLine, CountAgreesWithPrimesieve) {
  struct Case {
    std::string a, b;  // as the shell passes them to both programs
    std::string kinds;
    const char* what;
  };
  const std::string border = std::to_string(222'223 * kNumbersPerAtlasPage);
  const Case cases[] = {
      {"0", "100", "123456", "the first primes, 2 and 3 in no twin"},
      {"1000000000039", "1000000000039", "12", "A = B, a prime"},
      {"2", "2", "1", "A = B = 2"},
      {"10", "10", "1", "A = B, no prime"},
      {"999999000000", "1000003600000", "123456", "across a page border"},
      {"18446744073708551615", "18446744073709551615", "12", "the last million numbers below 2^64"},
  };
  for (const Case& c : cases) {
    const std::string args = "count " + c.a + " " + c.b + " -c" + c.kinds + " -q -j 2";
    const std::vector<std::string> lines = Lines(Out(args));
    EXPECT_EQ(status_, 0) << args;
    ASSERT_EQ(lines.size(), c.kinds.size()) << args;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      const int k = c.kinds[i] - '0';
      EXPECT_EQ(lines[i], std::string(kCountWords[k - 1]) + ": " + std::to_string(PrimesieveCount(c.a, c.b, k))) << c.what;
    }
  }
  // Counted in parts of 2^30 numbers at least on one thread: 2.5e9 numbers are two
  // parts, and the tuplets across their border count once.
  const std::string many = Out("count 1e12 1e12+2.5e9 -c26 -q -j 1 --csv");
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(many, "from,to,twins,sextuplets\n1000000000000,1002500000000," +
                      std::to_string(PrimesieveCount("1e12", "1002500000000", 2)) + "," +
                      std::to_string(PrimesieveCount("1e12", "1002500000000", 6)) + "\n");
}

// With an index that holds every whole page of the range, count takes those pages'
// counts from its rows and sieves only the numbers beside them; the tuplets across
// those borders count once, and the rows' tuplets that end past the range not at all.
// Where the index lacks a page of the range, every number is sieved.
TEST_F(CommandLine, CountTakesWholePagesFromTheIndex) {
  Run("index build 0-40,42-60 -q");
  ASSERT_EQ(status_, 0);
  struct Case {
    std::string a, b;
    bool from_index;
  };
  const std::uint64_t n = kNumbersPerAtlasPage;
  const auto at = [](std::uint64_t v) { return std::to_string(v); };
  const Case cases[] = {
      {"0", at(41 * n - 1), true},               // pages 0 to 40 exactly
      {"5", at(41 * n - 1), true},               // page 0 in part: sieved, pages 1 to 40 from the rows
      {at(3 * n - 7), at(7 * n + 20), true},     // a few numbers either side of pages 3 to 6
      {at(10 * n + 1), at(12 * n - 2), false},   // no whole page
      {at(40 * n), at(43 * n - 1), false},       // page 41 is not in the index
      {at(2 * n - 16), at(3 * n + 15), true},    // one page and a tuplet's reach either side
  };
  for (const Case& c : cases) {
    const std::string args = "count " + c.a + " " + c.b + " -c123456 -q";
    const std::string said = Err(args);
    const std::vector<std::string> lines = Lines(Out(args));
    ASSERT_EQ(lines.size(), 6U) << args;
    for (int k = 1; k <= 6; ++k) {
      EXPECT_EQ(lines[static_cast<std::size_t>(k - 1)],
                std::string(kCountWords[k - 1]) + ": " + std::to_string(PrimesieveCount(c.a, c.b, k)))
          << args;
    }
    EXPECT_EQ(said.find("from the index") != std::string::npos, c.from_index) << args << ": " << said;
    EXPECT_EQ(Lines(Out(args + " --no-index")), lines) << args;
  }
}

// verify-gap: status 0 exactly when P and P + G are consecutive primes, as primesieve
// counts the primes of [P, P + G] (two, both ends prime).
TEST_F(CommandLine, VerifyGapAgreesWithPrimesieve) {
  struct Case {
    std::string p, g;
  };
  const Case cases[] = {
      {"1693182318746371", "1132"}, {"1693182318746371", "1130"}, {"1693182318746373", "1130"}, {"2", "1"},
      {"3", "2"},                   {"7", "4"},                   {"23", "6"},                  {"1000000000039", "22"},
      {"18446744073709551557", "2"},
  };
  for (const Case& c : cases) {
    const std::string end = std::to_string(std::stoull(c.p) + std::stoull(c.g));
    const bool consecutive = PrimesieveCount(c.p, end, 1) == 2 && PrimesieveCount(c.p, c.p, 1) == 1 &&
                             PrimesieveCount(end, end, 1) == 1;
    const std::string out = Out("verify-gap " + c.p + " " + c.g);
    EXPECT_EQ(status_, consecutive ? 0 : 1) << c.p << " " << c.g << ": " << out;
    EXPECT_NE(out.find(consecutive ? "are consecutive primes" : "no gap of"), std::string::npos) << out;
  }
  Out("verify-gap 18446744073709551557 100");
  EXPECT_EQ(status_, 1);  // past 2^64 - 1
  const std::string none = Out("verify-gap 7 0");
  EXPECT_EQ(status_, 1) << none;  // 7 and 7 are no two primes
  EXPECT_EQ(none.find("consecutive"), std::string::npos) << none;
}

// records: every published maximal gap, and what an index shows of them: those on the
// pages it holds from 0 on confirmed (or sharing a page with a larger one), the rest
// not searched, and a row that contradicts one named.
TEST_F(CommandLine, RecordsBesideTheIndex) {
  Run("index build 0-40 -q");
  ASSERT_EQ(status_, 0);
  const auto rows = [&] {
    std::vector<std::vector<std::string>> table;
    for (const std::string& line : Lines(Out("records --csv"))) {
      std::vector<std::string> cells;
      std::istringstream in(line);
      for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
      table.push_back(cells);
    }
    return table;
  };
  auto table = rows();
  ASSERT_EQ(table.size(), 81U);  // a header and the 80 maximal gaps below 2^64
  for (std::size_t i = 1; i < table.size(); ++i) {
    const std::uint64_t gap = std::stoull(table[i][0]);
    const std::uint64_t p = std::stoull(table[i][1]);
    const std::string& status = table[i][4];
    if (p / kNumbersPerAtlasPage <= 40) {
      EXPECT_TRUE(status == "confirmed" || status == "shares its page") << p << " " << status;
    } else {
      EXPECT_EQ(status, "not searched") << p;
    }
    if (p < 100'000'000) {  // each small one a gap of consecutive primes, by primesieve
      EXPECT_EQ(PrimesieveCount(std::to_string(p), std::to_string(p + gap), 1), 2U) << p;
    }
  }
  EXPECT_EQ(table[80][0], "1550");
  EXPECT_EQ(table[80][1], "18361375334787046697");
  // Page 10 holds 220 after 47,326,693: a row that says its largest gap is 100 contradicts it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_.path() / "atlas.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE pages SET max_gap = 100 WHERE page = 10", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  table = rows();
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (table[i][1] == "47326693") {
      EXPECT_EQ(table[i][4], "CONTRADICTED");
    }
  }
}

TEST_F(CommandLine, CountAndNthSpellingsAndRefusals) {
  // A..B, one number (from 0), -c alone, --count=N, several -c, JSON strings.
  EXPECT_EQ(Out("count 1e6..2^20 -q"), "Primes: " + std::to_string(PrimesieveCount("1000000", "1048576", 1)) + "\n");
  EXPECT_EQ(Out("count 1e6 -c -q"), "Primes: " + std::to_string(PrimesieveCount("0", "1000000", 1)) + "\n");
  EXPECT_EQ(Out("count 1e6 --count=4 -c2 -q --json"),
            "{\"from\": \"0\", \"to\": \"1000000\", \"twins\": \"" + std::to_string(PrimesieveCount("0", "1000000", 2)) +
                "\", \"quadruplets\": \"" + std::to_string(PrimesieveCount("0", "1000000", 4)) + "\"}\n");
  const std::string nth = CommandOutput("primecount 1e9 --nth-prime");
  EXPECT_EQ(Out("nth 1e9"), nth);
  EXPECT_EQ(Out("nth 1"), "2\n");
  EXPECT_EQ(Out("nth 2 --json"), "{\"k\": \"2\", \"prime\": \"3\"}\n");
  EXPECT_EQ(Out("nth 10^6 --csv"), "k,prime\n1000000," + CommandOutput("primecount 1e6 --nth-prime"));
  struct Refused {
    const char* args;
    const char* says;
  };
  const Refused refused[] = {
      {"count 100 10", "A B: 100 lies above 10; give A <= B"},
      {"count 0 2^64", "is beyond 2^64 - 1"},
      {"count 1 100 -c7", "'7' is not a list of the digits 1 to 6"},
      {"count 1..", "is not a number"},
      {"count 1 2 3", "NUMBERS"},
      {"nth 0", "there is no 0th prime"},
      {"nth 216289611853439385", "nth_prime(n): n must be <= 216289611853439384"},
      {"find twin 10 5", "A B: 10 lies above 5"},
      {"find twin 5..10 --from 3", "give either A B (or A..B) or --from and --to"},
  };
  for (const Refused& r : refused) {
    const std::string out = Run(r.args);
    EXPECT_EQ(status_, 2) << r.args << ": " << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << r.args << ": " << out;
  }
}

// Cousin and sexy primes, p and p + 4 or p + 6 both in primesieve's list, on both sides
// of a page border: one page read from its file, the next from the prime stream.
TEST_F(CommandLine, CousinAndSexyPrimesArePrimesievesPairs) {
  Run("build 222222 -q");
  ASSERT_EQ(status_, 0);
  const std::uint64_t border = 222'223 * kNumbersPerAtlasPage;
  const std::uint64_t lo = border - 20'000;
  const std::uint64_t hi = border + 20'000;
  const std::vector<std::uint64_t> primes = PrimesieveList(lo, hi + 6);
  const std::set<std::uint64_t> prime(primes.begin(), primes.end());
  for (const auto& [pattern, d] : {std::pair{"cousin", 4}, {"sexy", 6}}) {
    std::string want = "members,page,row,x\n";
    for (const std::uint64_t p : primes) {
      if (p > hi || !prime.contains(p + static_cast<std::uint64_t>(d))) continue;
      const std::uint64_t within = p % kNumbersPerAtlasPage;
      want += std::to_string(p) + " " + std::to_string(p + static_cast<std::uint64_t>(d)) + "," +
              std::to_string(p / kNumbersPerAtlasPage) + "," + std::to_string(within / 9600) + "," +
              std::to_string(within % 9600 / 15) + "\n";
    }
    EXPECT_EQ(Out(std::string("find ") + pattern + " " + std::to_string(lo) + ".." + std::to_string(hi) + " --csv -q"), want)
        << pattern;
    EXPECT_EQ(status_, 0);
  }
  // The smallest: (3, 7) with 5 between, (5, 11) with 7 between.
  EXPECT_EQ(Lines(Out("find cousins --count 1")), std::vector<std::string>{"3 7  page 0 row 0 x 0"});
  EXPECT_EQ(Lines(Out("find sexy --count 1")), std::vector<std::string>{"5 11  page 0 row 0 x 0"});
}

// The published table shipped with the program (data/), read here as it stands.
std::vector<std::pair<std::uint64_t, std::uint64_t>> MaximalGapsTable() {
  std::ifstream in(std::string(ZEMTAR_SOURCE_DIR) + "/data/maximal-gaps-below-2-64.txt");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> table;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::uint64_t gap = 0, prime = 0;
    words >> gap >> prime;
    table.emplace_back(gap, prime);
  }
  return table;
}

TEST_F(CommandLine, GapsBeyondTheLastMaximalGapAndTheNextRecord) {
  const auto table = MaximalGapsTable();
  ASSERT_GE(table.size(), 80U);
  // Its small lines are primesieve's: exactly the two primes of [p, p + gap].
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(PrimesieveCount(std::to_string(table[i].second), std::to_string(table[i].second + table[i].first), 1), 2U)
        << table[i].first;
  }
  const std::uint64_t last = table.back().first;
  const std::string beyond = Run("find gap " + std::to_string(last + 2) + " --from 1e18");
  EXPECT_EQ(status_, 1) << beyond;
  EXPECT_EQ(beyond, "zemtar find: no gap of " + std::to_string(last + 2) + " or more lies below 2^64: the largest is " +
                        std::to_string(last) + " after " + std::to_string(table.back().second) +
                        ", the last maximal gap below 2^64\n");
  // Backward from below the first gap of 1000 or more, or forward up to there, none lies.
  const auto first = *std::find_if(table.begin(), table.end(), [](const auto& g) { return g.first >= 1000; });
  const std::string not_yet = "zemtar find: no gap of 1000 or more begins at or below 1000000000000000: the first is " +
                              std::to_string(first.first) + " after " + std::to_string(first.second) +
                              ", a maximal gap below 2^64\n";
  EXPECT_EQ(Run("find gap 1000 --from 1e15 --backward"), not_yet);
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(Run("find gap 1000 --from 0 --to 1e15"), not_yet);
  EXPECT_EQ(status_, 1);
  // Records up to 1e8 are the table's, then the table's next one beyond 1e8.
  const std::vector<std::string> lines = Lines(Out("find records --to 1e8 -q"));
  ASSERT_GE(lines.size(), 3U);
  std::size_t below = 0;
  while (below < table.size() && table[below].second <= 100'000'000) ++below;
  ASSERT_EQ(lines.size(), below + 2) << lines.back();
  for (std::size_t i = 0; i < below; ++i) {
    EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find("  page")), std::to_string(table[i].second) + " " +
                                                                       std::to_string(table[i].second + table[i].first) +
                                                                       " gap " + std::to_string(table[i].first));
  }
  EXPECT_EQ(lines.back(), "the next maximal gap beyond 100000000 is " + std::to_string(table[below].first) + " after " +
                              std::to_string(table[below].second) + " (from the table of maximal gaps below 2^64)");
  // After a count, the next beyond the last one found; in CSV on standard error.
  const std::string csv = Err("find records --count 6 --csv -q");
  EXPECT_EQ(csv, "zemtar find: the next maximal gap beyond " + std::to_string(table[5].second) + " is " +
                     std::to_string(table[6].first) + " after " + std::to_string(table[6].second) +
                     " (from the table of maximal gaps below 2^64)\n");
}

// Every --json of the command line: no integer outside quotes.
TEST_F(CommandLine, JsonIntegersAreStringsAndWhereAndIndexShowAreJson) {
  Run("index build 3-5 -q");
  ASSERT_EQ(status_, 0);
  // A number written bare that is an integer (digits, then no decimal point): a
  // merit or a ratio is a decimal and may stand bare.
  const std::regex bare_integer(R"([:\[,]\s*-?[0-9]+\s*[,}\]\n])");
  for (const char* args :
       {"find twin 1e12 1e12+1000 --json -q", "find gap 100 --from 1e12 --count 2 --json -q", "find records --count 3 --json -q",
        "stats 3-4 --json -q", "index show --json", "index show --page 4 --json", "index show --top gaps 2 --json",
        "count 1e9 -c12 --json -q", "nth 1e6 --json", "where 1e12+39 --json"}) {
    const std::string json = Out(args);
    EXPECT_EQ(status_, 0) << args;
    EXPECT_NE(json.find('"'), std::string::npos) << args;
    EXPECT_FALSE(std::regex_search(json, bare_integer)) << args << ": " << json;
  }
  // where: the page and group from the geometry, the primes beside it from primesieve,
  // pi from primecount.
  const std::uint64_t n = 1'000'000'000'039;
  const std::vector<std::uint64_t> around = PrimesieveList(n - 100, n + 100);
  std::uint64_t previous = 0, next = 0;
  for (const std::uint64_t p : around) {
    if (p < n) previous = p;
    if (p > n && next == 0) next = p;
  }
  const std::string pi = CommandOutput("primecount " + std::to_string(n));
  const std::string where = Out("where 1e12+39 --json");
  for (const std::string& field :
       {"\"number\": \"" + std::to_string(n) + "\"", "\"page\": \"" + std::to_string(n / kNumbersPerAtlasPage) + "\"",
        "\"group_start\": \"" + std::to_string(n - n % 30) + "\"", std::string("\"prime\": true"),
        "\"previous\": \"" + std::to_string(previous) + "\"", "\"next\": \"" + std::to_string(next) + "\"",
        "\"pi\": \"" + pi.substr(0, pi.size() - 1) + "\""}) {
    EXPECT_NE(where.find(field), std::string::npos) << field << " in " << where;
  }
  // The index summary: pages 3 to 5, their primes as primesieve counts them.
  const std::string primes =
      std::to_string(PrimesieveCount(std::to_string(3 * kNumbersPerAtlasPage), std::to_string(6 * kNumbersPerAtlasPage - 1), 1));
  const std::string summary = "{\"pages\": \"3\", \"lowest\": \"3\", \"highest\": \"5\", \"primes\": \"" + primes + "\", ";
  EXPECT_EQ(Out("index show --json").substr(0, summary.size()), summary);
  const std::vector<std::string> csv = Lines(Out("index show --csv"));
  ASSERT_EQ(csv.size(), 2U);
  EXPECT_EQ(csv[0].substr(0, 27), "pages,lowest,highest,primes");
  EXPECT_EQ(csv[1].substr(0, 6 + primes.size()), "3,3,5," + primes);
}

TEST_F(CommandLine, HelpOfACommandAndAPageWrittenAsANumber) {
  for (const char* command : {"find", "count", "index build", "stats"}) {
    const std::string help = Out(std::string("help ") + command);
    EXPECT_EQ(status_, 0) << command;
    EXPECT_EQ(help, Out(std::string(command) + " --help")) << command;
    EXPECT_NE(help.find("Usage: zemtar " + std::string(command)), std::string::npos) << help;
  }
  EXPECT_EQ(Out("help"), Out("--help"));
  const std::string note = Err("stats 1e6 -q");
  EXPECT_EQ(note, "zemtar stats: 1e6 is read as page 1000000; --at 1e6 takes the page that holds the number 1e6\n");
  EXPECT_EQ(Err("stats 1000000 -q"), "");
  const std::string beyond = Run("stats 1e13 -q");
  EXPECT_EQ(status_, 2);
  EXPECT_NE(beyond.find("; --at N takes the page that holds the number N"), std::string::npos) << beyond;
}

// A child zemtar whose standard output is a pipe read here, and whose standard error
// goes to a file.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child Start(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::close(fds[0]);
    ::close(fds[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(ZEMTAR_ATLAS_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZEMTAR_ATLAS_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Reads the pipe up to its first line (the child is then at work and has its signal
// thread), signals the child, reads the rest to its end and returns all of it and the
// exit status (-1 when it did not exit).
std::pair<std::string, int> StopAfterFirstLine(const Child& child, int signal) {
  std::string out;
  char buffer[4096];
  bool signalled = false;
  for (ssize_t n; (n = ::read(child.out, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
    if (!signalled && out.find('\n') != std::string::npos) {
      ::kill(child.pid, signal);
      signalled = true;
    }
  }
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stopped find says where it got to: every twin below that number was printed, as
// primesieve counts them; SIGTERM ends it with 143. The pipe is read only after the
// first line, so the search is held at a full pipe until it is signalled.
TEST_F(CommandLine, AStoppedFindAndVerifySayHowFarTheyGot) {
  const Child find = Start(dir_.path(), {"find", "twin", "--from", "1e12", "--count", "1e9", "-j", "2", "-q"});
  ASSERT_GT(find.pid, 0);
  const auto [out, status] = StopAfterFirstLine(find, SIGTERM);
  EXPECT_EQ(status, 143);
  const std::string said = ReadAll(dir_ / "stderr");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(said, m, std::regex(R"(stopped at page (\d+) \(at (\d+)\) after (\d+) hits; --from (\d+) goes on)")))
      << said;
  const std::uint64_t at = std::stoull(m[2]);
  EXPECT_EQ(m[2].str(), m[4].str());
  EXPECT_EQ(std::stoull(m[1]), at / kNumbersPerAtlasPage);
  const std::vector<std::string> lines = Lines(out);
  EXPECT_EQ(std::to_string(lines.size()), m[3].str());
  std::uint64_t printed_below = 0;
  for (const std::string& line : lines) printed_below += std::stoull(line) < at ? 1U : 0U;
  // Twins whose first prime lies below `at`: wholly inside [1e12, at + 1].
  EXPECT_EQ(printed_below, PrimesieveCount("1e12", std::to_string(at + 1), 2));

  // verify prints a line for each missing page: held at the pipe as find was; Ctrl+C.
  const Child verify = Start(dir_.path(), {"verify", "1000-9999", "-j", "2", "-q"});
  ASSERT_GT(verify.pid, 0);
  const auto [missing, verify_status] = StopAfterFirstLine(verify, SIGINT);
  EXPECT_EQ(verify_status, 130);
  const std::vector<std::string> told = Lines(missing);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(ReadAll(dir_ / "stderr"), "zemtar verify: stopped after " + std::to_string(told.size()) + " pages checked (" +
                                          std::to_string(told.size()) + " of them missing or wrong), up to page " +
                                          std::to_string(1000 + told.size() - 1) + "\n");
}

TEST(Installed, ManPagesRenderAndNameEveryCommand) {
  if (!Have("groff") || !Have("man")) GTEST_SKIP() << "groff or man is missing";
  const std::string source = ZEMTAR_SOURCE_DIR;
  for (const char* page : {"zemtar.1", "zemtar0.1"}) {
    // groff's warnings all on: none may come.
    EXPECT_EQ(CommandOutput("groff -man -Tutf8 -ww -z " + source + "/docs/man/" + page + " 2>&1"), "") << page;
  }
  const std::string text = CommandOutput("LC_ALL=C MANPAGER=cat MANWIDTH=200 man -l " + source + "/docs/man/zemtar.1 2>&1");
  EXPECT_NE(text.find("the atlas of prime pages: build, check, count, search"), std::string::npos) << text;
  // Every command the program lists.
  const std::string help = CommandOutput(std::string(ZEMTAR_ATLAS_BINARY) + " --help");
  const std::size_t at = help.find("Subcommands:");
  ASSERT_NE(at, std::string::npos);
  std::istringstream commands(help.substr(at));
  std::string line;
  std::getline(commands, line);
  int named = 0;
  for (std::string command; commands >> command;) {
    std::getline(commands, line);
    EXPECT_NE(text.find(command), std::string::npos) << command;
    ++named;
  }
  EXPECT_GE(named, 12);
}

// What bash offers for the words typed so far.
std::string Offered(const std::string& words, int current) {
  return CommandOutput("timeout 10 bash -c 'source " + std::string(ZEMTAR_COMPLETION) + "; COMP_WORDS=(" + words +
                       "); COMP_CWORD=" + std::to_string(current) + "; _zemtar; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
}

TEST(Installed, BashCompletionOffersCommandsPatternsAndOptions) {
  const std::vector<std::string> patterns = Lines(Offered("zemtar find \"\"", 2));
  for (const char* word : {"twin", "triplet", "quadruplet", "quintuplet", "sextuplet", "cousin", "sexy", "gap", "records"}) {
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), word), patterns.end()) << word;
  }
  EXPECT_EQ(Lines(Offered("zemtar find --from 1e12 s", 4)), (std::vector<std::string>{"sextuplet", "sexy"}));
  EXPECT_EQ(Lines(Offered("zemtar find twin \"\"", 3)), std::vector<std::string>{""});
  EXPECT_EQ(Lines(Offered("zemtar co", 1)), std::vector<std::string>{"count"});
  EXPECT_EQ(Lines(Offered("zemtar index s", 2)), std::vector<std::string>{"show"});
  const std::vector<std::string> count_options = Lines(Offered("zemtar count 1 2 -", 4));
  EXPECT_NE(std::find(count_options.begin(), count_options.end(), "-c"), count_options.end());
  EXPECT_EQ(Lines(Offered("zemtar help ex", 2)), (std::vector<std::string>{"export", "explore"}));
}

}  // namespace
}  // namespace zemtar
