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
#include <map>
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
      // A sextuplet, 1000033407547 to 1000033407563, and the ends cut through it.
      {"1000033407549", "1000033407561", "123456", "both ends inside a sextuplet"},
      {"1000033407547", "1000033407562", "123456", "one short of a sextuplet's end"},
      {"1000033407547", "1000033407563", "123456", "a sextuplet exactly"},
      {"1000033407551", "1000033407563", "123456", "its last five members"},
      // Sixteen parts on two threads: each kind alone, with the tuplets across the
      // parts' ends, and the ends of the range at a sextuplet's members.
      {"999999000000", "1000003600000", "2", "twins in parts"},
      {"999999000000", "1000003600000", "3", "triplets in parts"},
      {"999999000000", "1000003600000", "4", "quadruplets in parts"},
      {"1000000587445751", "1000004587445757", "5", "quintuplets in parts, the ends inside sextuplets"},
      {"1000000587445751", "1000004587445757", "6", "sextuplets in parts"},
      {"1000000587445751", "1000004587445757", "123456", "every kind in parts"},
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
  // Two kinds in one pass on one thread, 2.5e9 numbers in parts: the tuplets across
  // their borders count once.
  const std::string many = Out("count 1e12 1e12+2.5e9 -c26 -q -j 1 --csv");
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(many, "from,to,twins,sextuplets\n1000000000000,1002500000000," +
                      std::to_string(PrimesieveCount("1e12", "1002500000000", 2)) + "," +
                      std::to_string(PrimesieveCount("1e12", "1002500000000", 6)) + "\n");
}

// With an index, count takes the counts of the whole pages it holds from its rows and
// sieves the numbers beside them and the pages it lacks, naming those; the tuplets
// across every border count once, and the rows' tuplets that end past the range not
// at all.
TEST_F(CommandLine, CountTakesTheIndexsPagesAndSievesTheRest) {
  Run("index build 0-40,42-60,63 -q");
  ASSERT_EQ(status_, 0);
  struct Case {
    std::string a, b;
    bool from_index;
    std::string sieved;  // the pages named as sieved, "" for none
  };
  const std::uint64_t n = kNumbersPerAtlasPage;
  const auto at = [](std::uint64_t v) { return std::to_string(v); };
  const Case cases[] = {
      {"0", at(41 * n - 1), true, ""},                     // pages 0 to 40 exactly
      {"5", at(41 * n - 1), true, ""},                     // page 0 in part: sieved, pages 1 to 40 from the rows
      {at(3 * n - 7), at(7 * n + 20), true, ""},           // a few numbers either side of pages 3 to 6
      {at(10 * n + 1), at(12 * n - 2), false, ""},         // no whole page
      {at(40 * n), at(43 * n - 1), true, "page 41,"},      // page 41 is not in the index
      {at(41 * n), at(41 * n + n - 1), false, ""},         // page 41 alone: the index holds none of it
      {at(41 * n - 3), at(43 * n + 9), true, "page 41,"},  // the lacking page first, a tuplet across each border
      {at(39 * n + 5), at(64 * n - 2), true, "pages 41, 61 to 62 (3 pages)"},  // two gaps, the last page in part
      {at(60 * n), at(64 * n - 1), true, "pages 61 to 62 (2 pages)"},          // held, lacking, held
      {at(2 * n - 16), at(3 * n + 15), true, ""},                              // one page and a tuplet's reach either side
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
    // An index that holds none of the whole pages says so.
    if (c.a == at(41 * n)) {
      EXPECT_NE(said.find("holds none of the range's whole pages, page 41; they were sieved"), std::string::npos) << said;
    }
    if (c.sieved.empty()) {
      EXPECT_EQ(said.find("except"), std::string::npos) << args << ": " << said;
    } else {
      EXPECT_NE(said.find("except " + c.sieved), std::string::npos) << args << ": " << said;
    }
    EXPECT_EQ(Lines(Out(args + " --no-index")), lines) << args;
  }
}

// The last page of the atlas ends at 2^64 - 1: with it in an index, every kind is
// counted from its row and the numbers before it sieved, as primesieve counts them. A
// count that never ends is ended by `timeout` and fails here.
TEST_F(CommandLine, CountWithTheLastPageInTheIndexEnds) {
  Run("index build " + std::to_string(kLastPage) + " --db last.sqlite -q");
  ASSERT_EQ(status_, 0);
  const std::string top = "18446744073709551615";
  const std::string last_first = std::to_string(FirstNumberOf(kLastPage));
  const std::string before = std::to_string(FirstNumberOf(kLastPage - 1) + 1'000'000);
  for (const std::string& a : {last_first, before}) {
    for (const std::string kinds : {"2", "3", "6", "123456"}) {
      const std::string args = "count " + a + " " + top + " -c" + kinds + " -q -j 2 --db last.sqlite";
      const std::string out = CommandOutput("cd '" + dir_.path().string() + "' && timeout -k 5 120 " + ZEMTAR_ATLAS_BINARY + " " +
                                            args + " 2>&1; echo \"status=$?\"");
      ASSERT_NE(out.find("status=0"), std::string::npos) << args << ": " << out;
      EXPECT_NE(out.find("from the index"), std::string::npos) << args << ": " << out;
      for (const char k : kinds) {
        const std::string want =
            std::string(kCountWords[k - '1']) + ": " + std::to_string(PrimesieveCount(a, top, k - '0')) + "\n";
        EXPECT_NE(out.find(want), std::string::npos) << args << ": " << out << " lacks " << want;
      }
    }
  }
}

// verify-gap: status 0 exactly when P and P + G are consecutive primes, as primesieve
// counts the primes of [P, P + G] (two, both ends prime).
TEST_F(CommandLine, VerifyGapAgreesWithPrimesieve) {
  struct Case {
    std::string p, g;
  };
  const Case cases[] = {
      {"1693182318746371", "1132"},
      {"1693182318746371", "1130"},
      {"1693182318746373", "1130"},
      {"2", "1"},
      {"3", "2"},
      {"7", "4"},
      {"23", "6"},
      {"1000000000039", "22"},
      {"18446744073709551557", "2"},
  };
  for (const Case& c : cases) {
    const std::string end = std::to_string(std::stoull(c.p) + std::stoull(c.g));
    const bool consecutive =
        PrimesieveCount(c.p, end, 1) == 2 && PrimesieveCount(c.p, c.p, 1) == 1 && PrimesieveCount(end, end, 1) == 1;
    const std::string out = Out("verify-gap " + c.p + " " + c.g);
    EXPECT_EQ(status_, consecutive ? 0 : 1) << c.p << " " << c.g << ": " << out;
    EXPECT_NE(out.find(consecutive ? "are consecutive primes" : "no gap of"), std::string::npos) << out;
  }
  // No gap to check is a bad argument (status 2), as text and as JSON: a gap of 0 (7
  // and 7 are no two primes) or one past 2^64 - 1; a well-formed gap that is not one
  // of consecutive primes stays a failed check (status 1).
  for (const char* json : {"", " --json"}) {
    for (const char* args : {"18446744073709551557 100", "7 0", "2^64-1 1"}) {
      const std::string err = Err(std::string("verify-gap ") + args + json);
      EXPECT_EQ(status_, 2) << args << json << ": " << err;
      EXPECT_NE(err.find("zemtar: G: "), std::string::npos) << err;
    }
    Out(std::string("verify-gap 7 2") + json);
    EXPECT_EQ(status_, 1) << json;
  }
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
  ASSERT_EQ(table.size(), 84U);  // a header, the 80 maximal gaps below 2^64 and the 3 published past it
  for (std::size_t i = 81; i < table.size(); ++i) EXPECT_EQ(table[i][4], "past 2^64") << table[i][1];
  for (std::size_t i = 1; i <= 80; ++i) {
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
  for (std::size_t i = 1; i <= 80; ++i) {
    if (table[i][1] == "47326693") {
      EXPECT_EQ(table[i][4], "CONTRADICTED");
    }
  }
}

// Usage errors in the command line's own words, each naming the command's usage,
// status 2; the help's usage lines and option lines likewise, with none of CLI11's or
// primecount's phrases.
TEST_F(CommandLine, UsageErrorsAndHelpAreInOurWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"",
       "zemtar: give a command: build, verify, stats, export, find, index, count, nth, records, verify-gap, where, pi, "
       "explore, serve, help; usage: zemtar [OPTIONS] COMMAND (try --help)\n"},
      {"index", "zemtar: give a command: build, show, merge; usage: zemtar index COMMAND (try --help)\n"},
      {"count 1 2 3", "zemtar: NUMBERS: at most 2 words, not 3; usage: zemtar count [OPTIONS] NUMBERS (try --help)\n"},
      {"find twin 1 2 3 4", "zemtar: K A B: at most 3 words, not 4; usage: zemtar find [OPTIONS] PATTERN [K A B] (try --help)\n"},
      {"where 1 2 3", "zemtar: more words than the command takes: '2' '3'; usage: zemtar where [OPTIONS] N (try --help)\n"},
      {"find twin -j 5000", "zemtar: --jobs: 5000 is not 0 to 4096; usage: zemtar find [OPTIONS] PATTERN [K A B] (try --help)\n"},
      {"export 1 -o x.png --scale 17",
       "zemtar: --scale: 17 is not 1 to 16; usage: zemtar export [OPTIONS] [PAGE] (try --help)\n"},
      {"export 1 -o x.png --palette red",
       "zemtar: --palette: 'red' is none of twin, codes, primes; usage: zemtar export [OPTIONS] [PAGE] (try --help)\n"},
      {"explore --lang fr", "zemtar: --lang: 'fr' is none of en, de; usage: zemtar explore [OPTIONS] [PAGE] (try --help)\n"},
      {"verify-gap 7", "zemtar: G is required; usage: zemtar verify-gap [OPTIONS] P G (try --help)\n"},
      {"export 1 -o x.png -q", "zemtar: unknown option '-q'; usage: zemtar export [OPTIONS] [PAGE] (try --help)\n"},
      {"find twin --csv --json",
       "zemtar: --csv and --json cannot be given together; usage: zemtar find [OPTIONS] PATTERN [K A B] (try --help)\n"},
      {"stats 0-5,3-8", "zemtar: PAGES: page 3 is named more than once; name each page once (try --help)\n"},
      {"verify 7,7", "zemtar: PAGES: page 7 is named more than once; name each page once (try --help)\n"},
      {"index show --top gaps 0", "zemtar: --top: give 1 or more pages to show, not 0 (try --help)\n"},
      {"find twin --from 1 --from 2",
       "zemtar: --from: given 2 times; give it once; usage: zemtar find [OPTIONS] PATTERN [K A B] (try --help)\n"},
      {"nth 1e18",
       "zemtar: K: the K-th prime is found up to K = 216289611853439384, the number of primes below 2^63, and beyond it "
       "within a million primes of a published count (pi(10^19), pi(2^64)) (try --help)\n"},
  };
  for (const auto& [args, says] : cases) {
    EXPECT_EQ(Err(args), says) << args;
    EXPECT_EQ(status_, 2) << args;
  }
  for (const char* command : {"", "find", "count", "stats", "export", "index show", "serve", "explore", "nth", "where"}) {
    const std::string help = Out(std::string(command) + " --help");
    for (const char* theirs :
         {"INT in", "(0x)", "(1x)", "TEXT REQUIRED", "Excludes:", "[0 - ", "Print this help", "Value ", "Display program"}) {
      EXPECT_EQ(help.find(theirs), std::string::npos) << command << " --help shows '" << theirs << "':\n" << help;
    }
  }
  EXPECT_NE(Out("find --help").find("Usage: zemtar find [OPTIONS] PATTERN [K A B]\n"), std::string::npos);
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
      {"nth 216289611853439385", "K: the K-th prime is found up to K = 216289611853439384, the number of primes below 2^63"},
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
    std::string want = "member1,member2,page,row,x\n";
    for (const std::uint64_t p : primes) {
      if (p > hi || !prime.contains(p + static_cast<std::uint64_t>(d))) continue;
      const std::uint64_t within = p % kNumbersPerAtlasPage;
      want += std::to_string(p) + "," + std::to_string(p + static_cast<std::uint64_t>(d)) + "," +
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

// The rows of a CSV text after its header, each split at its commas.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    std::istringstream in(lines[i]);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// find gap K for every K from 1: the gaps of at least K between consecutive primes of
// primesieve's list (the gap 1 after 2 and 2 after 3 from K = 1 on, an odd K finding
// what K + 1 finds above them), each with its merit g / ln p and g / (ln p)^2 as mpmath
// works them out, in CSV and in JSON.
TEST_F(CommandLine, GapsOfAtLeastAnyKArePrimesievesWithTheirMerits) {
  const std::pair<std::uint64_t, std::uint64_t> ranges[] = {{0, 2'000}, {1'000'000'000'000, 1'000'000'004'000}};
  for (const auto& [lo, hi] : ranges) {
    const std::vector<std::uint64_t> primes = PrimesieveList(lo, hi + 1'000);
    // mpmath's measures of every gap of the list, to the places find prints.
    std::string args;
    for (std::size_t i = 0; i + 1 < primes.size() && primes[i] <= hi; ++i) {
      args += " " + std::to_string(primes[i]) + " " + std::to_string(primes[i + 1] - primes[i]);
    }
    std::istringstream measures(CommandOutput(
        "python3 -c 'import sys, mpmath\nmpmath.mp.dps = 40\na = sys.argv[1:]\nfor p, g in zip(a[::2], a[1::2]):\n"
        "    l = mpmath.log(mpmath.mpf(p)); g = int(g); print(p, mpmath.nstr(g / l, 30, min_fixed=-50, max_fixed=50), "
        "mpmath.nstr(g / l**2, 30, min_fixed=-50, max_fixed=50))' " +
        args));
    std::map<std::uint64_t, std::pair<double, double>> measure;
    for (std::uint64_t p; measures >> p;) measures >> measure[p].first >> measure[p].second;
    ASSERT_FALSE(measure.empty());
    for (const std::uint64_t k : {1U, 2U, 3U, 4U, 5U, 7U, 8U, 13U, 14U}) {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
      for (std::size_t i = 0; i + 1 < primes.size() && primes[i] <= hi; ++i) {
        if (primes[i] >= lo && primes[i + 1] - primes[i] >= k) want.emplace_back(primes[i], primes[i + 1]);
      }
      const std::string range = " " + std::to_string(lo) + ".." + std::to_string(hi) + " -q";
      const std::string csv = Out("find gap " + std::to_string(k) + range + " --csv");
      ASSERT_EQ(status_, 0) << k << ": " << Err("find gap " + std::to_string(k) + range + " --csv");
      EXPECT_EQ(Lines(csv).front(), "first,end,gap,page,row,x,merit,cramer");
      const auto rows = CsvRows(csv);
      ASSERT_EQ(rows.size(), want.size()) << "K " << k << " from " << lo;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 8U);
        EXPECT_EQ(rows[i][0], std::to_string(want[i].first)) << k;
        EXPECT_EQ(rows[i][1], std::to_string(want[i].second)) << k;
        EXPECT_EQ(rows[i][2], std::to_string(want[i].second - want[i].first)) << k;
        const auto [merit, cramer] = measure.at(want[i].first);
        EXPECT_NEAR(std::stod(rows[i][6]), merit, 0.5e-4 + 1e-12) << want[i].first;
        EXPECT_NEAR(std::stod(rows[i][7]), cramer, 0.5e-6 + 1e-12) << want[i].first;
      }
      // JSON holds the same measures.
      const std::string json = Out("find gap " + std::to_string(k) + range + " --json --count 1");
      ASSERT_FALSE(rows.empty());
      EXPECT_NE(json.find("\"gap\": \"" + rows[0][2] + "\", \"page\""), std::string::npos) << json;
      EXPECT_NE(json.find("\"merit\": " + rows[0][6] + ", \"cramer\": " + rows[0][7] + "}"), std::string::npos) << json;
    }
  }
  // K of 0 is no gap.
  EXPECT_NE(Err("find gap 0").find("K: a gap is at least 1"), std::string::npos);
  EXPECT_EQ(status_, 2);
}

// find --csv gives one column to each member of a constellation: primesieve's
// triplets and sextuplets, members as it lists them.
TEST_F(CommandLine, ConstellationsInCsvHaveAColumnAMember) {
  for (const auto& [pattern, k] : {std::pair{"triplet", 3}, {"quintuplet", 5}, {"sextuplet", 6}}) {
    std::istringstream listed(CommandOutput("primesieve 0 1e6 -p" + std::to_string(k)));
    std::string want = "member1,member2,member3,";
    for (int i = 4; i <= k; ++i) want += "member" + std::to_string(i) + ",";
    want += "page,row,x\n";
    for (std::string line; std::getline(listed, line);) {
      std::string members;
      for (const char c : line) {
        if (c == ',') members += ',';
        if (c >= '0' && c <= '9') members += c;
      }
      const std::uint64_t p = std::stoull(members);
      want += members + ",0," + std::to_string(p / 9600) + "," + std::to_string(p % 9600 / 15) + "\n";
    }
    EXPECT_EQ(Out(std::string("find ") + pattern + " 0..1e6 --csv -q"), want) << pattern;
  }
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
  const std::string beyond = Run("find gap " + std::to_string(last + 2) + " --from 1e18 --to 2^64-1");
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
  const std::string beyond = Run("stats 1e18 -q");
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

  // A stopped stats says how many of its pages it printed, whole rows, and no total.
  const Child stats = Start(dir_.path(), {"stats", "1000-9999", "--csv", "-j", "2", "-q"});
  ASSERT_GT(stats.pid, 0);
  const auto [rows, stats_status] = StopAfterFirstLine(stats, SIGINT);
  EXPECT_EQ(stats_status, 130);
  const std::vector<std::string> printed = Lines(rows);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(ReadAll(dir_ / "stderr"),
            "zemtar stats: stopped after " + std::to_string(printed.size() - 1) + " of 9000 pages; no total is printed\n");
  for (std::size_t i = 1; i < printed.size(); ++i) {
    const std::uint64_t page = 999 + i;
    EXPECT_EQ(printed[i].substr(0, printed[i].find(',')), std::to_string(page)) << printed[i];
    if (i == 1) {
      const std::string first = std::to_string(page * kNumbersPerAtlasPage);
      const std::string last = std::to_string(page * kNumbersPerAtlasPage + kNumbersPerAtlasPage - 1);
      EXPECT_NE(printed[i].find("," + std::to_string(PrimesieveCount(first, last, 1)) + ","), std::string::npos) << printed[i];
    }
  }
}

// A search down to 0 that finds fewer hits than asked for says so, as one up to 2^64
// does; its hits are those of primesieve's list whose first prime is at most --from.
TEST_F(CommandLine, ASearchDownToZeroSaysItFoundFewer) {
  struct Case {
    const char* pattern;
    std::uint64_t from;
    int kind;  // primesieve's -p of the pattern
  };
  for (const Case& c : {Case{"twin", 4, 2}, Case{"sextuplet", 100, 6}, Case{"quadruplet", 1000, 4}}) {
    const std::string args = std::string("find ") + c.pattern + " --from " + std::to_string(c.from) + " --backward";
    std::istringstream listed(CommandOutput("primesieve 0 " + std::to_string(c.from + 16) + " -p" + std::to_string(c.kind)));
    std::vector<std::string> want;
    for (std::string line; std::getline(listed, line);) {
      if (std::stoull(line.substr(1)) <= c.from) want.insert(want.begin(), line.substr(1, line.find(',') - 1));
    }
    ASSERT_LT(want.size(), 10u) << args;
    std::vector<std::string> got;
    for (const std::string& line : Lines(Out(args))) got.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(status_, 0) << args;
    EXPECT_EQ(got, want) << args;
    EXPECT_EQ(Err(args), std::string("zemtar find: no further ") + c.pattern + " down to 0 (" + std::to_string(want.size()) +
                             " of 10 found)\n")
        << args;
  }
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

// The forms of each k-tuplet as find --help and the man page write them: one space a
// run of white space, "word (p, p+a, ...) or (p, ...)" for each word.
std::map<std::string, std::set<std::vector<std::uint64_t>>> TupletForms(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  std::map<std::string, std::set<std::vector<std::uint64_t>>> forms;
  const std::regex form(R"((twin|triplet|quadruplet|quintuplet|sextuplet) (\(p[^)]*\))( or (\(p[^)]*\)))?)");
  for (std::sregex_iterator it(text.begin(), text.end(), form), end; it != end; ++it) {
    for (const std::size_t group : {std::size_t{2}, std::size_t{4}}) {
      if (!(*it)[group].matched) continue;
      std::vector<std::uint64_t> offsets{0};
      const std::string tuple = (*it)[group];
      const std::regex plus(R"(p\+(\d+))");
      for (std::sregex_iterator o(tuple.begin(), tuple.end(), plus), e; o != e; ++o) offsets.push_back(std::stoull((*o)[1]));
      forms[(*it)[1]].insert(offsets);
    }
  }
  return forms;
}

// find --help and the man page write out the forms of the k-tuplets, each exactly the
// forms of primesieve's tuplets below 10^6 (so (5, 7, 11, 13) is a quadruplet and
// (3, 5, 7) no triplet); the man page's last page is (2^64 - 1) div 4,500,000.
TEST(Installed, HelpAndManPageWriteOutTheFormsPrimesieveCounts) {
  if (!Have("primesieve") || !Have("man")) GTEST_SKIP() << "primesieve or man is missing";
  std::map<std::string, std::set<std::vector<std::uint64_t>>> counted;
  const char* const words[] = {"twin", "triplet", "quadruplet", "quintuplet", "sextuplet"};
  bool five_seven_eleven_thirteen = false;
  for (int k = 2; k <= 6; ++k) {
    std::istringstream listed(CommandOutput("primesieve 0 1e6 -p" + std::to_string(k)));
    for (std::string line; std::getline(listed, line);) {
      std::vector<std::uint64_t> members;
      std::istringstream numbers(std::regex_replace(line, std::regex(R"([(),])"), " "));
      for (std::uint64_t m; numbers >> m;) members.push_back(m);
      ASSERT_EQ(members.size(), static_cast<std::size_t>(k)) << line;
      EXPECT_FALSE(k == 3 && members.front() == 3) << line;
      five_seven_eleven_thirteen = five_seven_eleven_thirteen || members == std::vector<std::uint64_t>{5, 7, 11, 13};
      const std::uint64_t first = members.front();
      for (std::uint64_t& m : members) m -= first;
      counted[words[k - 2]].insert(members);
    }
  }
  EXPECT_TRUE(five_seven_eleven_thirteen);
  const auto collapsed = [](const std::string& text) { return std::regex_replace(text, std::regex(R"(\s+)"), " "); };
  const std::string help = collapsed(CommandOutput(std::string(ZEMTAR_ATLAS_BINARY) + " find --help"));
  EXPECT_EQ(TupletForms(help), counted) << help;
  EXPECT_NE(help.find("(3, 5, 7) is no triplet"), std::string::npos);
  EXPECT_NE(help.find("from (5, 7, 11, 13) on"), std::string::npos);
  const std::string man = collapsed(
      CommandOutput("LC_ALL=C MANPAGER=cat MANWIDTH=200 man -l " + std::string(ZEMTAR_SOURCE_DIR) + "/docs/man/zemtar.1 2>&1"));
  EXPECT_EQ(TupletForms(man), counted) << man;
  EXPECT_NE(man.find("(3, 5, 7) is no triplet"), std::string::npos);
  const std::uint64_t last_page = 18'446'744'073'709'551'615ULL / 4'500'000;
  std::string grouped = std::to_string(last_page);
  for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3) grouped.insert(static_cast<std::size_t>(at), ",");
  EXPECT_NE(man.find("Pages run from 0 to " + grouped + ","), std::string::npos) << grouped;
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
  // The values of the options that take one of a few, also after '=' (a word of its
  // own to bash), and the pattern after an option's value given with '='.
  const std::pair<const char*, int> words[] = {
      {"zemtar explore --lang \"\"", 3},     {"zemtar explore --lang = \"\"", 4}, {"zemtar explore --lang =", 3},
      {"zemtar export 7 --palette \"\"", 4}, {"zemtar export --palette p", 3},    {"zemtar index show --top \"\"", 4},
      {"zemtar index show --top t", 4},      {"zemtar find --count = 3 qu", 5},   {"zemtar find -j 2 \"\"", 4},
  };
  const std::vector<std::vector<std::string>> offered = {
      {"en", "de"},
      {"en", "de"},
      {"en", "de"},
      {"twin", "codes", "primes"},
      {"primes"},
      {"gaps", "twins", "quadruplets"},
      {"twins"},
      {"quadruplet", "quintuplet"},
      {"twin", "triplet", "quadruplet", "quintuplet", "sextuplet", "cousin", "sexy", "gap", "records"},
  };
  for (std::size_t i = 0; i < std::size(words); ++i) {
    EXPECT_EQ(Lines(Offered(words[i].first, words[i].second)), offered[i]) << words[i].first;
  }
}

}  // namespace
}  // namespace zemtar
