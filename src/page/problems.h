// The failures a person can be told of in the explorer and on the web page: a page
// file not used, a page not built, a count or a search that failed, a server that
// could not answer. One list, in one place: the layers below the front ends report a
// Problem (its kind and its arguments) beside the English sentence the command line
// prints; the explorer and the web page make their own words from the kind, in their
// language, and the server sends the kind's code and arguments with its English error.
// Pure: no words of anyone's language.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zemtar {

enum class ProblemKind : std::uint8_t {
  kPageFileUnreadable,   // file, reason: the system's words
  kPageFileNotRegular,   // file
  kPageFileTooLarge,     // file
  kPageFileIncomplete,   // file: no complete 640 x 469 image of 4 planes
  kPageFileOtherPage,    // file, held, page: its stamp names another page
  kPageFileDamaged,      // file: its bits do not match its stamp's hash
  kPageFileNotPageZero,  // file: page 0's file differs from page 0
  kPageFileOtherPrimes,  // file, held, page, primes: unstamped, with another count of primes
  kPageFileDiffers,      // file, page, row, pixel: unstamped, differs from the page built
  kPageNotBuilt,         // page, reason
  kCountFailed,          // page: the primes below it could not be counted
  kSearchFailed,         // reason: the index's or the system's words
  kPageNotReady,         // page, seconds
  kSearchTimedOut,       // seconds, found, wanted
  kSearchesBusy,         // seconds: other searches took all the time
  kSearchesHeld,         // seconds: other searches held the cores and memory
  kSearchMemory,         // near, megabytes
  kBuildsBusy,           // too many requests wait for pages being built
  kSeriesBusy,           // other series of the index take the cores
  kServerStopping,
  kGapNeverBelow2To64,  // k, gap, prime: k is longer than the last maximal gap below 2^64 (gap after prime)
  kGapNotBefore,        // k, below, gap, prime: the first gap of at least k (gap after prime) begins above `below`
  kWorkBusy,            // too many requests wait for this kind of work already
  kCount,
};

// An argument of a kind: its name (the key in the server's JSON) and whether it is a
// number, which each language groups its own way; others are text, shown as they are.
struct ProblemArg {
  std::string_view name;
  bool number;
};

struct ProblemInfo {
  ProblemKind kind;
  std::string_view code;  // stable, the server's "code" and the web page's key: "page_file_damaged"
  std::array<ProblemArg, 4> args;
  std::size_t arg_count;
};

namespace problem_args {
inline constexpr ProblemArg kFile{"file", false};
inline constexpr ProblemArg kReason{"reason", false};
inline constexpr ProblemArg kPage{"page", true};
inline constexpr ProblemArg kHeld{"held", true};
inline constexpr ProblemArg kPrimes{"primes", true};
inline constexpr ProblemArg kRow{"row", true};
inline constexpr ProblemArg kPixel{"pixel", true};
inline constexpr ProblemArg kSeconds{"seconds", true};
inline constexpr ProblemArg kFound{"found", true};
inline constexpr ProblemArg kWanted{"wanted", true};
inline constexpr ProblemArg kNear{"near", true};
inline constexpr ProblemArg kMegabytes{"megabytes", true};
inline constexpr ProblemArg kK{"k", true};
inline constexpr ProblemArg kGap{"gap", true};
inline constexpr ProblemArg kPrime{"prime", true};
inline constexpr ProblemArg kBelow{"below", true};
}  // namespace problem_args

// In the order of ProblemKind (checked below).
inline constexpr std::array<ProblemInfo, static_cast<std::size_t>(ProblemKind::kCount)> kProblems = [] {
  using namespace problem_args;
  using K = ProblemKind;
  return std::array<ProblemInfo, static_cast<std::size_t>(ProblemKind::kCount)>{{
      {K::kPageFileUnreadable, "page_file_unreadable", {kFile, kReason}, 2},
      {K::kPageFileNotRegular, "page_file_not_regular", {kFile}, 1},
      {K::kPageFileTooLarge, "page_file_too_large", {kFile}, 1},
      {K::kPageFileIncomplete, "page_file_incomplete", {kFile}, 1},
      {K::kPageFileOtherPage, "page_file_other_page", {kFile, kHeld, kPage}, 3},
      {K::kPageFileDamaged, "page_file_damaged", {kFile}, 1},
      {K::kPageFileNotPageZero, "page_file_not_page_zero", {kFile}, 1},
      {K::kPageFileOtherPrimes, "page_file_other_primes", {kFile, kHeld, kPage, kPrimes}, 4},
      {K::kPageFileDiffers, "page_file_differs", {kFile, kPage, kRow, kPixel}, 4},
      {K::kPageNotBuilt, "page_not_built", {kPage, kReason}, 2},
      {K::kCountFailed, "count_failed", {kPage}, 1},
      {K::kSearchFailed, "search_failed", {kReason}, 1},
      {K::kPageNotReady, "page_not_ready", {kPage, kSeconds}, 2},
      {K::kSearchTimedOut, "search_timed_out", {kSeconds, kFound, kWanted}, 3},
      {K::kSearchesBusy, "searches_busy", {kSeconds}, 1},
      {K::kSearchesHeld, "searches_held", {kSeconds}, 1},
      {K::kSearchMemory, "search_memory", {kNear, kMegabytes}, 2},
      {K::kBuildsBusy, "builds_busy", {}, 0},
      {K::kSeriesBusy, "series_busy", {}, 0},
      {K::kServerStopping, "server_stopping", {}, 0},
      {K::kGapNeverBelow2To64, "gap_never_below_2_64", {kK, kGap, kPrime}, 3},
      {K::kGapNotBefore, "gap_not_before", {kK, kBelow, kGap, kPrime}, 4},
      {K::kWorkBusy, "work_busy", {}, 0},
  }};
}();

constexpr bool ProblemsInOrder() {
  for (std::size_t i = 0; i < kProblems.size(); ++i) {
    if (static_cast<std::size_t>(kProblems[i].kind) != i || kProblems[i].code.empty()) return false;
  }
  return true;
}
static_assert(ProblemsInOrder(), "kProblems lists every ProblemKind once, in its order, with a code");

constexpr const ProblemInfo& InfoOf(ProblemKind kind) { return kProblems[static_cast<std::size_t>(kind)]; }

// One failure: its kind and its arguments in the order of the kind's args, numbers in
// plain decimal digits.
struct Problem {
  ProblemKind kind = ProblemKind::kSearchFailed;
  std::vector<std::string> args;

  bool operator==(const Problem&) const = default;
};

// An argument as a Problem holds it.
struct ProblemValue {
  std::string text;
  template <std::integral N>
  ProblemValue(N n) : text(std::to_string(n)) {}       // NOLINT: numbers and texts alike
  ProblemValue(std::string s) : text(std::move(s)) {}  // NOLINT
  ProblemValue(const char* s) : text(s) {}             // NOLINT
};

// The problem of `kind` with `args`, as many as the kind has.
inline Problem MakeProblem(ProblemKind kind, std::initializer_list<ProblemValue> args = {}) {
  Problem p{kind, {}};
  for (const ProblemValue& a : args) p.args.push_back(a.text);
  p.args.resize(InfoOf(kind).arg_count);
  return p;
}

}  // namespace zemtar
