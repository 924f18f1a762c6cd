// zemtar find.
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>

#include "atlas/find.h"
#include "atlas/index.h"
#include "atlas/patterns.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/suggest.h"
#include "files/files.h"
#include "page/model.h"
#include "report/tables.h"

namespace zemtar {
namespace {

int Find(const FindOptions& options, Format format, bool quiet) {
  // Records count from --from: the gaps before it are beaten only when they are
  // known, from the index and a walk over the start of its page.
  std::uint64_t record = 0;
  if (options.kind == FindKind::kRecords) {
    std::string error;
    const std::optional<RecordStart> start = RecordsFrom(options, &error);
    if (!start) {
      std::fprintf(stderr, "zemtar find: %s\n", error.c_str());
      return kExitFailure;
    }
    if (Interrupted()) return kExitInterrupted;
    record = start->Record();
    const std::string note = RecordsNote(*start, options.from);
    if (format == Format::kText) {
      std::printf("%s\n", note.c_str());
    } else if (!start->Maximal() && start->kind != RecordStart::kBackward) {
      // Tables stay tables; the word that these are no maximal gaps goes to the user.
      std::fprintf(stderr, "zemtar find: %s\n", note.c_str());
    }
  }
  Print(HitsHeader(options.kind, format));
  if (options.backward && options.from == 0) {
    std::fprintf(stderr, "zemtar find: --backward from 0: there is nothing below 0 to search\n");
    Print(ListEnd(format, false));
    return FinishOutput(0);
  }
  const SearchRange range = RangeOf(options);
  if (range.count == 0 || range.lo > range.hi) {
    Print(ListEnd(format, false));
    return FinishOutput(0);
  }

  // The bar names the page the search has got to, every page before it (after it,
  // backwards) searched; without --to there is no end to estimate.
  std::atomic<std::uint64_t> at_page{range.FirstPage(options.backward)};
  Progress::Line line;
  line.open_ended = !options.to;
  line.unit = " pages";
  line.place = [&] {
    const std::uint64_t page = at_page.load();
    const std::uint64_t number =
        options.backward ? std::min(range.hi, LastNumberOf(page)) : std::max(range.lo, page * kNumbersPerAtlasPage);
    return "page " + std::to_string(page) + ", at " + std::to_string(number);
  };
  Progress progress(range.Pages(), "find", !quiet, line);
  bool first_row = true;
  bool failed = false;
  std::string error;
  SearchEvents events;
  events.pages_done = [&](std::uint64_t n) { progress.Add(n); };
  events.hit = [&](const Hit& hit, bool last) {
    // After the last hit the bar is not drawn again.
    if (last) progress.Finish();
    progress.Output([&] { Print(HitRow(hit, options.kind, format, first_row)); });
    first_row = false;
    return true;
  };
  events.searched = [&](std::uint64_t page) {
    // The next page to search, staying on the last one at the end.
    if (options.backward ? page > range.lo / kNumbersPerAtlasPage : page < std::min(range.hi / kNumbersPerAtlasPage, kLastPage)) {
      at_page = options.backward ? page - 1 : page + 1;
    }
  };
  try {
    failed = !Search(options, record, events, &error);
  } catch (const std::exception& e) {
    error = e.what();
    failed = true;
  }
  progress.Finish();
  if (failed) std::fprintf(stderr, "zemtar find: %s\n", error.c_str());
  Print(ListEnd(format, !first_row));
  if (failed) return FinishOutput(kExitFailure);
  if (Interrupted()) return FinishOutput(kExitInterrupted);
  return FinishOutput(0);
}

}  // namespace

void AddFindCommand(CLI::App& app, std::vector<Command>& commands) {
  struct Args {
    std::string pattern;
    std::string k;
    std::string from;
    std::string to;
    std::string count;
    std::string dir = ".";
    std::string db;
    bool backward = false;
    bool csv = false;
    bool json = false;
    bool quiet = false;
    bool strict = false;
    int threads = 0;
  };
  auto a = std::make_shared<Args>();
  CLI::App* find = app.add_subcommand("find", "prime constellations, gaps of at least K and maximal gaps, in order");
  find->add_option("PATTERN", a->pattern,
                   "twin, triplet, quadruplet, quintuplet, sextuplet, gap K or records (gaps larger than all before\n"
                   "them, counted from --from N: the maximal prime gaps from 0, or from N with an index of every\n"
                   "page below N)")
      ->required();
  find->add_option("K", a->k, "for gap: the smallest gap (even)");
  find->add_option("--from", a->from, "start at this number (default 0); records are counted from it")->type_name("N");
  find->add_option("--to", a->to, "stop at this number (not above --from with --backward, not below it without);\n"
                                  "without --count, every hit up to it")
      ->type_name("M");
  find->add_option("--count", a->count, "stop after this many hits (default 10)")->type_name("C");
  find->add_flag("--backward", a->backward, "search down from --from");
  AddThreads(find, a->threads);
  CLI::Option* csv = find->add_flag("--csv", a->csv, "comma-separated values with a header line");
  find->add_flag("--json", a->json, "a JSON array")->excludes(csv);
  find->add_option("-d,--dir", a->dir, "the atlas folder: its page files are read, and its atlas.sqlite")->type_name("DIR")->capture_default_str()->check(AtlasFolder());
  find->add_option("--db", a->db, "the index that lets gap searches skip pages and records start above the largest gap below\n"
                                  "--from (default: DIR/atlas.sqlite, if there)")->type_name("FILE");
  find->add_flag("-q,--quiet", a->quiet, "no progress bar");
  AddStrict(find, a->strict);
  commands.push_back({find, [a] {
    FindOptions o;
    // Any spelling of a pattern (twins, quads, Record) stands for its word.
    const std::string word = PatternWord(a->pattern).value_or(a->pattern);
    if (word == "gap") {
      if (a->k.empty()) throw UsageError("K: gap needs the smallest gap K");
      o.kind = FindKind::kGap;
      o.min_gap = NumberArgument("K", a->k);
    } else if (word == "records") {
      o.kind = FindKind::kRecords;
    } else if (const auto pattern = PatternNamed(word)) {
      o.pattern = *pattern;
    } else if (const auto near = Nearest(a->pattern, PatternSpellings())) {
      throw UsageError("PATTERN: unknown pattern '" + a->pattern + "'; did you mean '" + PatternWord(*near).value_or(*near) + "'?");
    } else {
      throw UsageError("PATTERN: unknown pattern '" + a->pattern +
                       "' (twin, triplet, quadruplet, quintuplet, sextuplet, gap K or records)");
    }
    const std::string from_text = a->from.empty() ? "0" : a->from;
    // K first, then --from, --to and --count, each checked as it is read.
    const auto check = [&] {
    switch (CheckQuery(o, !a->k.empty())) {
      case QueryProblem::kNone:
        break;
      case QueryProblem::kGapNotEven:
        throw UsageError("K: a gap between primes above 3 is even; give an even K of 2 or more");
      case QueryProblem::kKWithoutGap:
        throw UsageError("K: only gap takes a K");
      case QueryProblem::kFromBeyond:
        PageOf("--from", o.from);
        break;
      case QueryProblem::kToBeyond:
        PageOf("--to", *o.to);
        break;
      case QueryProblem::kToBelowFrom:
        throw UsageError("--to: '" + a->to + "' lies below --from '" + from_text + "'; give --backward to search downwards");
      case QueryProblem::kToAboveFrom:
        throw UsageError("--to: '" + a->to + "' lies above --from '" + from_text + "', and --backward searches downwards");
    }
    };
    check();
    if (!a->from.empty()) o.from = NumberArgument("--from", a->from);
    check();
    o.backward = a->backward;
    if (!a->to.empty()) o.to = NumberArgument("--to", a->to);
    check();
    if (!a->count.empty()) o.count = NumberArgument("--count", a->count);
    o.threads = a->threads;
    o.atlas = a->dir;
    o.bad_files = TellBadFiles("find", a->strict);
    o.stop = InterruptToken();
    o.index = a->db.empty() ? FolderIndex(a->dir) : std::filesystem::path(a->db);
    return Find(o, a->csv ? Format::kCsv : a->json ? Format::kJson : Format::kText, a->quiet);
  }});
}

}  // namespace zemtar
