// zemtar find.
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <variant>

#include "atlas/find.h"
#include "atlas/index.h"
#include "atlas/patterns.h"
#include "atlas/records.h"
#include "atlas/wide_find.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/suggest.h"
#include "files/files.h"
#include "page/model.h"
#include "report/tables.h"
#include "report/wide_hits.h"
#include "words/words.h"

namespace zemtar {
namespace {

// Where records start, told as RecordsNote says it: on standard output for a text
// table, else on standard error when they are no maximal gaps. Where they start,
// or the exit status when the index cannot be read or Ctrl+C stopped it.
std::variant<WideRecordStart, int> StartRecords(const WideFind& find, Format format) {
  // Records count from --from: the gaps before it are beaten only when they are
  // known, from the index and a walk over the start of its page, or past 2^64 from
  // the published table.
  const Result<WideRecordStart, Problem> start = WideRecordsFrom(find);
  if (!start) {
    std::fprintf(stderr, "zemtar find: %s\n", ProblemSentence(Language::kEnglish, start.error()).c_str());
    return kExitFailure;
  }
  if (Interrupted()) return InterruptedStatus();
  const std::string note = WideRecordsNote(*start, find.from);
  if (format == Format::kText) {
    std::printf("%s\n", note.c_str());
  } else if (!start->Maximal() && start->kind != RecordStart::kBackward) {
    // Tables stay tables; the word that these are no maximal gaps goes to the user.
    std::fprintf(stderr, "zemtar find: %s\n", note.c_str());
  }
  return *start;
}

// What a search has found and where it got to.
struct SearchDone {
  bool ok = false;
  bool any = false;
  std::uint64_t hits = 0;
  std::optional<WideHit> last_hit;
  std::uint64_t at_page = 0;  // the page it was at
};

// Where a stopped search got to, and how to go on from there.
// The number a search at `page` has got to: every number before it (after it, backwards)
// searched.
Wide NumberReached(const WideFind& find, const WideRange& range, std::uint64_t page) {
  return find.options.backward ? std::min(range.hi, WideLastNumberOf(page)) : std::max(range.lo, WideFirstNumberOf(page));
}

void TellStopped(const WideFind& find, const WideRange& range, const SearchDone& done) {
  std::fflush(stdout);  // the hits come first
  const std::string number = WideToString(NumberReached(find, range, done.at_page));
  std::fprintf(stderr, "zemtar find: stopped at page %llu (at %s) after %llu hits; --from %s goes on from there\n",
               static_cast<unsigned long long>(done.at_page), number.c_str(), static_cast<unsigned long long>(done.hits),
               number.c_str());
}

// After maximal gaps: the next one the table knows beyond what was searched, on
// standard output after a text table, else on standard error.
void TellNextRecord(const WideFind& find, const WideRange& range, const SearchDone& done, Format format) {
  // A search that stopped at its count got as far as its last hit, else to its end.
  const FindOptions& options = find.options;
  const bool counted_out = options.count && done.hits >= *options.count && done.last_hit;
  const Wide searched = counted_out ? done.last_hit->First() : range.hi;
  const std::optional<WideMaximalGap> next = NextKnownMaximalGapAfter(searched);
  const std::string beyond = WideToString(searched);
  std::string line;
  if (next) {
    line = "the next maximal gap beyond " + beyond + " is " + std::to_string(next->gap) + " after " + WideToString(next->prime) +
           (next->prime <= kLastNumber ? " (from the table of maximal gaps below 2^64)"
                                       : " (from the table of maximal gaps past 2^64, OEIS A005250/A002386)");
  } else {
    const WideMaximalGap& last = MaximalGapsPast2To64().back();
    line = "no maximal gap beyond " + beyond + " is known: the published table ends at " + std::to_string(last.gap) + " after " +
           WideToString(last.prime);
  }
  if (format == Format::kText) {
    std::printf("%s\n", line.c_str());
  } else {
    // After the table, where both go to one screen or file.
    std::fflush(stdout);
    std::fprintf(stderr, "zemtar find: %s\n", line.c_str());
  }
}

// The progress bar's line: it names the page the search has got to, every page before
// it (after it, backwards) searched; without --to there is no end to estimate.
Progress::Line SearchLine(const WideFind& find, const WideRange& range, const std::atomic<std::uint64_t>& at_page) {
  Progress::Line line;
  line.open_ended = !find.to;
  line.unit = " pages";
  line.place = [&find, range, &at_page] {
    const std::uint64_t page = at_page.load();
    return "page " + std::to_string(page) + ", at " + WideToString(NumberReached(find, range, page));
  };
  return line;
}

// Runs the search, a row for each hit, with the progress bar; false with *error when
// a page file or the index stopped it.
SearchDone SearchAndPrint(const WideFind& find, std::uint64_t record, Format format, bool quiet, std::string* error) {
  SearchDone done;
  const FindOptions& options = find.options;
  const WideRange range = RangeOfWide(find);
  std::atomic<std::uint64_t> at_page{range.FirstPage(options.backward)};
  Progress progress(range.Pages(), "find", !quiet, SearchLine(find, range, at_page));
  WideSearchEvents events;
  events.pages_done = [&](std::uint64_t n) { progress.Add(n); };
  events.hit = [&](const WideHit& hit, bool last) {
    // After the last hit the bar is not drawn again.
    if (last) progress.Finish();
    progress.Output([&] { Print(WideHitRow(hit, options.kind, format, !done.any)); });
    done.any = true;
    ++done.hits;
    done.last_hit = hit;
    return true;
  };
  events.searched = [&](std::uint64_t page) {
    // The next page to search, staying on the last one at the end.
    if (page != range.LastPage(options.backward)) at_page = options.backward ? page - 1 : page + 1;
  };
  try {
    const auto searched = SearchWide(find, record, events);
    done.ok = searched.has_value();
    if (!searched) *error = ProblemSentence(Language::kEnglish, searched.error());
  } catch (const std::exception& e) {
    *error = e.what();
  }
  progress.Finish();
  done.at_page = at_page.load();
  return done;
}

// What a search looks for, in the words of its end: "twin", "gap of at least 400", "record gap".
std::string SoughtWord(const FindOptions& options) {
  switch (options.kind) {
    case FindKind::kPattern: return PatternName(options.pattern);
    case FindKind::kGap: return "gap of at least " + std::to_string(options.min_gap);
    case FindKind::kRecords: return "record gap";
  }
  return "hit";
}

// The query below 2^64 that a search wholly below it is, for the rules the server shares.
FindQuery NarrowQuery(const WideFind& find) {
  FindQuery query = find.options;
  query.from = LowOf(find.from);
  if (find.to) query.to = LowOf(*find.to);
  return query;
}

// Whether the published maximal gaps prove the gap search empty: told on standard error.
bool RefusedAsImpossible(const WideFind& find) {
  const auto u = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
  const std::uint64_t k = find.options.min_gap;
  if (RangeOfWide(find).hi <= kLastNumber) {
    // Wholly below 2^64: the rule and the words of the table below it.
    const std::optional<ImpossibleGap> none = ImpossibleGapOf(NarrowQuery(find));
    if (!none) return false;
    if (none->beyond_all) {
      std::fprintf(stderr,
                   "zemtar find: no gap of %llu or more lies below 2^64: the largest is %llu after %llu, the last maximal "
                   "gap below 2^64\n",
                   u(k), u(none->gap.gap), u(none->gap.prime));
    } else {
      std::fprintf(stderr,
                   "zemtar find: no gap of %llu or more begins at or below %llu: the first is %llu after %llu, a maximal "
                   "gap below 2^64\n",
                   u(k), u(none->below), u(none->gap.gap), u(none->gap.prime));
    }
    return true;
  }
  const std::optional<WideImpossibleGap> none = ImpossibleWideGapOf(find);
  if (!none) return false;
  const std::string words =
      SayWord(Language::kEnglish, none->beyond_table ? "find.no_gap_up_to_table_end" : "find.no_gap_before_first",
              {std::to_string(k), WideToString(none->below), std::to_string(none->gap.gap), WideToString(none->gap.prime)});
  std::fprintf(stderr, "zemtar find: %s\n", words.c_str());
  return true;
}

// A search that found fewer hits than asked for without --to ran to its end.
void TellShortfall(const WideFind& find, const WideRange& range, const SearchDone& done) {
  if (find.to || done.hits >= range.count) return;
  std::fflush(stdout);  // after the hits, not among them
  const FindOptions& options = find.options;
  std::fprintf(stderr, "zemtar find: no further %s %s (%llu of %llu found)\n", SoughtWord(options).c_str(),
               options.backward ? "down to 0" : "below psi13", static_cast<unsigned long long>(done.hits),
               static_cast<unsigned long long>(range.count));
}

int Find(const WideFind& find, Format format, bool quiet) {
  const FindOptions& options = find.options;
  if (RefusedAsImpossible(find)) return kExitFailure;
  std::optional<WideRecordStart> start;
  if (options.kind == FindKind::kRecords) {
    std::variant<WideRecordStart, int> started = StartRecords(find, format);
    if (const int* status = std::get_if<int>(&started)) return *status;
    start = std::get<WideRecordStart>(started);
  }
  const std::uint64_t record = start ? start->Record() : 0;
  Print(HitsHeader(options.kind, format, options.pattern));
  if (options.backward && find.from == 0) {
    std::fprintf(stderr, "zemtar find: --backward from 0: there is nothing below 0 to search\n");
    Print(ListEnd(format, false));
    return FinishOutput(0);
  }
  const WideRange range = RangeOfWide(find);
  if (range.count == 0 || range.lo > range.hi) {
    Print(ListEnd(format, false));
    return FinishOutput(0);
  }
  if (GapSearchPastTable(find)) {
    const WideMaximalGap& last = MaximalGapsPast2To64().back();
    std::fprintf(stderr, "zemtar find: %s\n",
                 SayWord(Language::kEnglish, "find.past_table",
                         {std::to_string(last.gap), WideToString(last.prime), std::to_string(options.min_gap)})
                     .c_str());
  }
  std::string error;
  const SearchDone done = SearchAndPrint(find, record, format, quiet, &error);
  if (!done.ok) std::fprintf(stderr, "zemtar find: %s\n", error.c_str());
  Print(ListEnd(format, done.any));
  if (!done.ok) return FinishOutput(kExitFailure);
  if (Interrupted()) {
    TellStopped(find, range, done);
    return FinishOutput(InterruptedStatus());
  }
  TellShortfall(find, range, done);
  if (start && start->Maximal() && !options.backward) TellNextRecord(find, range, done, format);
  return FinishOutput(0);
}

struct FindArgs {
  std::string pattern;
  std::vector<std::string> words;  // K for gap, then A B or A..B
  std::string k;
  std::string from;
  std::string to;
  std::string count;
  std::string dir = ".";
  std::string db;
  bool backward = false;
  bool no_index = false;
  bool csv = false;
  bool json = false;
  bool quiet = false;
  bool strict = false;
  int threads = 0;
};

// What PATTERN and K ask for; a UsageError for a word that is none of the patterns.
void ReadPattern(const FindArgs& a, FindOptions& o) {
  // Any spelling of a pattern (twins, quads, Record) stands for its word.
  const std::string word = PatternWord(a.pattern).value_or(a.pattern);
  if (word == "gap") {
    if (a.k.empty()) throw UsageError("K: gap needs the smallest gap K");
    o.kind = FindKind::kGap;
    o.min_gap = NumberArgument("K", a.k);
  } else if (word == "records") {
    o.kind = FindKind::kRecords;
  } else if (const auto pattern = PatternNamed(word)) {
    o.pattern = *pattern;
  } else if (const auto near = Nearest(a.pattern, PatternSpellings())) {
    throw UsageError("PATTERN: unknown pattern '" + a.pattern + "'; did you mean '" + PatternWord(*near).value_or(*near) + "'?");
  } else {
    throw UsageError("PATTERN: unknown pattern '" + a.pattern +
                     "' (twin, triplet, quadruplet, quintuplet, sextuplet, cousin, sexy, gap K or records)");
  }
}

// The query so far checked: a UsageError in the command line's words for what is
// wrong with it. Numbers at or past psi13 were refused as they were read.
void CheckArguments(const FindArgs& a, const WideFind& f) {
  const std::string from_text = a.from.empty() ? "0" : a.from;
  FindQuery kind = f.options;  // K alone: the numbers are checked here
  kind.from = 0;
  kind.to.reset();
  switch (CheckQuery(kind, !a.k.empty())) {
    case QueryProblem::kGapZero: throw UsageError("K: a gap is at least 1; give K of 1 or more");
    case QueryProblem::kKWithoutGap: throw UsageError("K: only gap takes a K");
    default: break;
  }
  if (!f.to) return;
  if (!f.options.backward && *f.to < f.from) {
    throw UsageError("--to: '" + a.to + "' lies below --from '" + from_text + "'; give --backward to search downwards");
  }
  if (f.options.backward && *f.to > f.from) {
    throw UsageError("--to: '" + a.to + "' lies above --from '" + from_text + "', and --backward searches downwards");
  }
}

// Two numbers below psi13 written as A B or A..B, as NumberRangeArgument reads them.
std::pair<Wide, Wide> WideRangeArgument(const std::string& name, const std::vector<std::string>& words) {
  if (words.size() == 2) {
    if (SplitNumberRange(words[0]) || SplitNumberRange(words[1])) throw UsageError(name + ": give A B or A..B, not both");
    return {WideNumberArgument(name, words[0]), WideNumberArgument(name, words[1])};
  }
  const auto sides = words.size() == 1 ? SplitNumberRange(words[0]) : std::nullopt;
  if (!sides) throw UsageError(name + ": give two numbers, A B or A..B");
  return {WideNumberArgument(name, std::string(sides->first)), WideNumberArgument(name, std::string(sides->second))};
}

// The words after PATTERN: gap's K first, then the numbers A B (or A..B) to search,
// which stand for --from and --to (downwards from B to A with --backward).
void ReadWords(FindArgs& a) {
  std::vector<std::string> rest = a.words;
  const bool gap = PatternWord(a.pattern) == "gap";
  if (gap && !rest.empty()) {
    a.k = rest.front();
    rest.erase(rest.begin());
  }
  if (rest.empty()) return;
  if (!gap && rest.size() == 1 && !SplitNumberRange(rest[0])) throw UsageError("K: only gap takes a K");
  if (rest.size() > 2) throw UsageError("A B: give the numbers to search as A B or A..B");
  if (!a.from.empty() || !a.to.empty()) throw UsageError("A B: give either A B (or A..B) or --from and --to");
  const auto [lo, hi] = WideRangeArgument("A B", rest);
  if (lo > hi) throw UsageError("A B: " + WideToString(lo) + " lies above " + WideToString(hi) + "; give A <= B");
  a.from = WideToString(a.backward ? hi : lo);
  a.to = WideToString(a.backward ? lo : hi);
}

// The search the arguments ask for; a UsageError for what they cannot ask.
WideFind OptionsOf(FindArgs a) {
  ReadWords(a);
  WideFind f;
  FindOptions& o = f.options;
  ReadPattern(a, o);
  // K first, then --from, --to and --count, each checked as it is read.
  CheckArguments(a, f);
  if (!a.from.empty()) f.from = WideNumberArgument("--from", a.from);
  o.backward = a.backward;
  if (!a.to.empty()) f.to = WideNumberArgument("--to", a.to);
  CheckArguments(a, f);
  if (!a.count.empty()) o.count = NumberArgument("--count", a.count);
  o.threads = a.threads;
  o.atlas = a.dir;
  o.bad_files = TellBadFiles("find", a.strict);
  o.stop = InterruptToken();
  if (!a.no_index) o.index = a.db.empty() ? FolderIndex(a.dir) : std::filesystem::path(a.db);
  return f;
}

}  // namespace

void AddFindCommand(CLI::App& app, std::vector<Command>& commands) {
  auto a = std::make_shared<FindArgs>();
  CLI::App* find = app.add_subcommand("find", "prime constellations, gaps of at least K and maximal gaps, in order");
  find->add_option("PATTERN", a->pattern,
                   "twin (p, p+2); triplet (p, p+2, p+6) or (p, p+4, p+6); quadruplet (p, p+2, p+6, p+8), from\n"
                   "(5, 7, 11, 13) on; quintuplet (p, p+2, p+6, p+8, p+12) or (p, p+4, p+6, p+10, p+12); sextuplet\n"
                   "(p, p+4, p+6, p+10, p+12, p+16); every member prime, as primesieve counts them: (3, 5, 7) is no\n"
                   "triplet; cousin (p, p+4); sexy (p, p+6); gap K; or records (gaps larger than all before them,\n"
                   "counted from --from N: the maximal prime gaps from 0, or from N with an index of every page below N)")
      ->required();
  find->add_option("K A B", a->words,
                   "for gap: the smallest gap K (1 or more: gaps of at least K); then the numbers to search,\n"
                   "A B or A..B, for --from A --to B (find twin 1e12..1e12+1e7); with --backward from B down to A")
      ->expected(0, 3)
      ->type_name("");
  find->add_option("--from", a->from, "start at this number (default 0); records are counted from it")->type_name("N");
  find->add_option("--to", a->to,
                   "stop at this number (not above --from with --backward, not below it without);\n"
                   "without --count, every hit up to it")
      ->type_name("M");
  find->add_option("--count", a->count, "stop after this many hits (default 10)")->type_name("C");
  find->add_flag("--backward", a->backward, "search down from --from");
  AddThreads(find, a->threads);
  CLI::Option* csv = find->add_flag("--csv", a->csv, "comma-separated values with a header line");
  find->add_flag("--json", a->json, "a JSON array, every integer a decimal string")->excludes(csv);
  find->add_option("-d,--dir", a->dir, "the atlas folder: its page files are read, and its atlas.sqlite")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(AtlasFolder());
  CLI::Option* db = find->add_option("--db", a->db,
                                     "the index that lets searches skip pages it shows to hold no hit (gaps, records,\n"
                                     "constellations) and records start above the largest gap below --from\n"
                                     "(default: DIR/atlas.sqlite, if there)")
                        ->type_name("FILE")
                        ->check(NamedIndex());
  find->add_flag("--no-index", a->no_index, "search every page, with no index (the same hits, slower)")->excludes(db);
  find->add_flag("-q,--quiet", a->quiet, "no progress bar");
  AddStrict(find, a->strict);
  commands.push_back({find, [a] {
                        return Find(OptionsOf(*a), a->csv ? Format::kCsv : a->json ? Format::kJson : Format::kText, a->quiet);
                      }});
}

}  // namespace zemtar
