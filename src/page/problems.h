// The failures a person can be told of: a page file not used, a page not built, a
// count or a search that failed, a server that could not answer, an index that cannot
// be used. One list, in one place: the layers below the front ends report a Problem
// (its kind and its arguments; the index's failures only so), and the front ends make
// the words from the kind, each in its language, from the words table; the server
// sends the kind's code and arguments with its English error.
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
  // The page index (atlas/index.h); reason: SQLite's or the system's words.
  kIndexMissing,         // file: there is none
  kIndexNotRegular,      // file
  kIndexUnopenable,      // file, reason
  kIndexUnreadable,      // file, reason
  kIndexUnwritable,      // file, reason
  kIndexDamaged,         // file, reason: its content is not sound
  kIndexNotSqlite,       // file: no SQLite database, or a damaged one
  kIndexNotOurs,         // file: a database, but no index of ours
  kIndexNewer,           // file, format, reads: of a newer format than this program reads
  kIndexReadOnly,        // file: to be written, but it may only be read
  kIndexLogUnread,       // file: its last rows are in a write-ahead log that cannot be read here
  kIndexUnkeyed,         // file: to be written, but its table of pages has no key on the page
  kIndexPageTwice,       // file, page: unkeyed, it holds a page twice
  kIndexImpossibleRow,   // file, page, row: the row of page is impossible; row, the IndexRowCode of why
  kIndexImpossibleRows,  // file, first, last, row: an impossible row among pages first..last
  kIndexImpossiblePart,  // file, first, last: the part range it records is impossible
  kIndexOtherPart,       // file, recorded, asked: the part of other pages (ranges as "P-Q")
  kIndexOutsidePart,     // file, held, asked: it holds pages outside the part's
  kIndexMergeDiffers,    // page, file: the page's row differs between the file and the inputs before
  kIndexMergeLogLeft,    // file: the merged rows stayed in the write-ahead log
  kIndexPageMissing,     // page, file: the index holds no row of the page
  kOtherWords,           // reason: the words of a layer below or of the system, whole, shown as they are
  kWorkBusy,             // too many requests wait for this kind of work already
  kIndexCutPage,         // file, page: it holds the page that crosses 2^64 only as cut at 2^64 - 1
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
inline constexpr ProblemArg kFormat{"format", true};
inline constexpr ProblemArg kReads{"reads", true};
inline constexpr ProblemArg kFirst{"first", true};
inline constexpr ProblemArg kLast{"last", true};
inline constexpr ProblemArg kWhy{"row", false};
inline constexpr ProblemArg kRecorded{"recorded", false};
inline constexpr ProblemArg kAsked{"asked", false};
inline constexpr ProblemArg kHeldPages{"held", false};
inline constexpr ProblemArg kStoredPage{"page", false};  // as stored: a page stored below 0 is named so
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
      {K::kIndexMissing, "index_missing", {kFile}, 1},
      {K::kIndexNotRegular, "index_not_regular", {kFile}, 1},
      {K::kIndexUnopenable, "index_unopenable", {kFile, kReason}, 2},
      {K::kIndexUnreadable, "index_unreadable", {kFile, kReason}, 2},
      {K::kIndexUnwritable, "index_unwritable", {kFile, kReason}, 2},
      {K::kIndexDamaged, "index_damaged", {kFile, kReason}, 2},
      {K::kIndexNotSqlite, "index_not_sqlite", {kFile}, 1},
      {K::kIndexNotOurs, "index_not_ours", {kFile}, 1},
      {K::kIndexNewer, "index_newer", {kFile, kFormat, kReads}, 3},
      {K::kIndexReadOnly, "index_read_only", {kFile}, 1},
      {K::kIndexLogUnread, "index_log_unread", {kFile}, 1},
      {K::kIndexUnkeyed, "index_unkeyed", {kFile}, 1},
      {K::kIndexPageTwice, "index_page_twice", {kFile, kStoredPage}, 2},
      {K::kIndexImpossibleRow, "index_impossible_row", {kFile, kStoredPage, kWhy}, 3},
      {K::kIndexImpossibleRows, "index_impossible_rows", {kFile, kFirst, kLast, kWhy}, 4},
      {K::kIndexImpossiblePart, "index_impossible_part", {kFile, kFirst, kLast}, 3},
      {K::kIndexOtherPart, "index_other_part", {kFile, kRecorded, kAsked}, 3},
      {K::kIndexOutsidePart, "index_outside_part", {kFile, kHeldPages, kAsked}, 3},
      {K::kIndexMergeDiffers, "index_merge_differs", {kPage, kFile}, 2},
      {K::kIndexMergeLogLeft, "index_merge_log_left", {kFile}, 1},
      {K::kIndexPageMissing, "index_page_missing", {kPage, kFile}, 2},
      {K::kOtherWords, "other_words", {kReason}, 1},
      {K::kWorkBusy, "work_busy", {}, 0},
      {K::kIndexCutPage, "index_cut_page", {kFile, kStoredPage}, 2},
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
