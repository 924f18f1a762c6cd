// What every command of zemtar shares: exit statuses, argument checks, the common
// options (-d, -j, -q, --strict, --time, PAGES and --at) and writing to standard output.
#pragma once

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page/numbers.h"

namespace zemtar {

// 0 done, 1 a file could not be read or written or a check failed, 2 a bad argument,
// 130 stopped by Ctrl+C (SIGINT), 143 by SIGTERM: 128 and the signal, as a shell counts.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;

// A command: its CLI11 part and what runs it once it is parsed.
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

// A bad argument: one line naming it, exit status 2.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A number as people write it; a UsageError naming the option otherwise.
std::uint64_t NumberArgument(const std::string& name, const std::string& text);
// The same for a command that reads numbers up to psi13 - 1 (page/wide.h).
Wide WideNumberArgument(const std::string& name, const std::string& text);
// Two numbers written as two words (A B) or as one (A..B); a UsageError naming `name`
// when they are neither, or when a side is no number.
std::pair<std::uint64_t, std::uint64_t> NumberRangeArgument(const std::string& name, const std::vector<std::string>& words);
// A page of the atlas (at most the last one), as written.
std::uint64_t PageArgument(const std::string& name, const std::string& text);
// The page that holds n; a UsageError when n lies beyond the last page.
std::uint64_t PageOf(const std::string& name, std::uint64_t n);
// PAGES or --at N, exactly one of them; `name` is what the command calls its pages.
std::vector<PageRange> Selection(const std::string& pages, const std::string& at, const std::string& name = "PAGES");
// A UsageError naming the lowest page that lies in more than one of the ranges: for
// the commands that would count, check or write such a page twice.
void RefuseRepeatedPages(const std::vector<PageRange>& ranges, const std::string& name = "PAGES");

// A size in bytes as written: plain bytes (1048576), or a number with K, M, G or T
// after it (512M, 2G; powers of 1024, with or without a B: 512MB, 512MiB), any letter
// case. Nothing for anything else, a size of 0 or one past 2^64 - 1.
std::optional<std::uint64_t> ReadByteSize(std::string_view text);

// A number option read as every number is (1e3, 2^10, 1_000), then handed to CLI11
// as plain digits for its range check.
CLI::Validator NumberText();

// The text table's headings, the table of words' English column (the command line
// speaks English).
std::string EnglishHeading(std::string_view key);
// A whole number lo to hi, refused in our words ("--jobs: 5000 is not 0 to 4096") and
// shown in no help line (the option's own words give its range).
CLI::Validator Within(std::int64_t lo, std::int64_t hi);
// The values an option takes, checked ("--lang: 'fr' is none of en, de") and offered by
// the bash completion; returns the option.
CLI::Option* OneOf(CLI::Option* option, std::vector<std::string> values);
// The words the completion offers after an option (OneOf's values, or those given
// here for an option that checks its own); nothing for an option without such words.
void OfferValues(const CLI::Option* option, std::vector<std::string> values);
const std::vector<std::string>* OfferedValues(const CLI::Option* option);

// A command's usage as one line: "zemtar find [OPTIONS] PATTERN [K A B]".
std::string UsageOf(const CLI::App& app);
// The help's layout, with usage lines as UsageOf writes them.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override;
  // After an option's names: its value's name and default ("DIR=."), and what it may
  // not be given with; nothing after a positional, whose words say what it is.
  std::string make_option_opts(const CLI::Option* option) const override;
};
// -d DIR names a folder that is there, or for build one it may make.
CLI::Validator AtlasFolder(bool may_make = false);
// --db FILE of the commands that read an index: one named on the command line must be
// there and open as an index (a missing file, a dangling link or a file that is no
// index is a bad argument, named), rather than be passed over as an absent index.
CLI::Validator NamedIndex();
// The threads option of every command that runs on all cores: -j as make has it,
// -t as primesieve has it.
void AddThreads(CLI::App* app, int& threads);
// --time: the seconds a command took, on standard error after its output, so that
// CSV and JSON stay as they are.
void AddTime(CLI::App* app, bool& time);
// --strict for the commands that read page files and would otherwise build a page
// whose file fails its check.
void AddStrict(CLI::App* app, bool& strict);
// --expected of stats and index show: the predictions beside the figures.
void AddExpected(CLI::App* app, bool& expected);
// The last part of a path in lower case, for telling names apart by their ending.
std::string LowerFileName(const std::string& text);

// PAGES, --at, -d, -j and -q of the commands over many pages.
struct PagesArguments {
  std::string pages;
  std::string at;
  std::string dir = ".";
  int threads = 0;
  bool quiet = false;
  bool strict = false;
  std::string command;  // the command's name, for its messages
  void AddTo(CLI::App* app, const char* what, bool may_make_folder = false);
  // The pages asked for. A page written as a number is written (1e12, 2^40, 1e6+5) is
  // read as a page, and standard error says so and that --at takes the page holding it.
  std::vector<PageRange> Pages() const;
  // The pages asked for when they all lie past 2^64 - 1 (page/wide.h), up to the last
  // page below psi13; none when the list is one Pages() reads. A UsageError for a list
  // that mixes pages below 2^64 with pages past it, or names a page past the last.
  std::optional<std::vector<PageRange>> WidePages() const;
};

// PagesArguments::WidePages of a list of pages or an --at number.
std::optional<std::vector<PageRange>> WideSelection(const std::string& pages, const std::string& at);

// Writes text to standard output.
void Print(const std::string& text);
// Standard output must have taken everything; a full disk or a closed pipe turns
// `status` into a failure, with a message.
int FinishOutput(int status);

// Prints the seconds since it was made when it goes, unless the command did not run.
class SecondsTaken {
 public:
  explicit SecondsTaken(bool on) : on_(on) {}
  ~SecondsTaken();
  SecondsTaken(const SecondsTaken&) = delete;
  SecondsTaken& operator=(const SecondsTaken&) = delete;
  void Cancel() { on_ = false; }

 private:
  bool on_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace zemtar
