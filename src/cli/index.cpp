// zemtar index build, show and merge.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "atlas/batch.h"
#include "atlas/index.h"
#include "cli/commands.h"
#include "cli/index_top.h"
#include "cli/progress.h"
#include "cli/suggest.h"
#include "report/tables.h"
#include "report/wide_tables.h"
#include "words/words.h"

namespace zemtar {
namespace {

unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// The pages of an index build cut at the page that crosses 2^64: those below it (the
// batch scan's), and it and those after it (the wide kernel's, the crossing page whole).
struct SplitPages {
  std::vector<PageRange> narrow;
  std::vector<PageRange> wide;
};
SplitPages SplitAt2To64(const std::vector<PageRange>& pages) {
  SplitPages split;
  for (const PageRange& r : MergedRanges(pages)) {
    if (r.first < kLastPage) split.narrow.push_back({r.first, std::min(r.last, kLastPage - 1)});
    if (r.last >= kLastPage) split.wide.push_back({std::max(r.first, kLastPage), r.last});
  }
  return split;
}

// One build of the rows of `pages` with a progress bar; false (told) when it failed.
bool BuildStep(IndexBuildOptions options, const std::vector<PageRange>& pages, bool wide, bool quiet, IndexBuildResult& total) {
  options.batch.pages = pages;
  std::unique_ptr<Progress> progress;
  options.started = [&](std::uint64_t n) { progress = std::make_unique<Progress>(n, "index", !quiet); };
  options.batch.pages_done = [&](std::uint64_t n) { progress->Add(n); };
  const IndexBuildResult result = wide ? BuildWideIndex(options) : BuildIndex(options);
  if (progress) progress->Finish();
  if (!result.ok) {
    std::fprintf(stderr, "zemtar index build: %s\n", ProblemSentence(Language::kEnglish, result.error).c_str());
    return false;
  }
  total.written += result.written;
  total.present += result.present;
  return true;
}

// Builds the rows asked: below 2^64 by the batch scan, from the crossing page on by the
// wide kernel. The crossing page's row of the pages table, the page cut at 2^64 - 1 as
// the commands that stop there read it (count, find, records) and as indexes always held
// it, is built beside its whole row, and not counted apart.
int IndexBuild(IndexBuildOptions& options, bool quiet) {
  options.batch.stop = InterruptToken();
  const SplitPages split = SplitAt2To64(options.batch.pages);
  IndexBuildResult result;
  bool ok = split.narrow.empty() || BuildStep(options, split.narrow, false, quiet, result);
  if (ok && !split.wide.empty() && !Interrupted()) ok = BuildStep(options, split.wide, true, quiet, result);
  if (ok && !split.wide.empty() && split.wide.front().first == kLastPage && !Interrupted()) {
    IndexBuildResult cut;  // not told: the page is told once, by its whole row
    ok = BuildStep(options, {{kLastPage, kLastPage}}, false, true, cut);
  }
  if (!ok) return kExitFailure;
  if (Interrupted()) {
    std::fprintf(stderr, "zemtar index build: stopped after %llu new rows; run it again to add the rest\n", U(result.written));
    return InterruptedStatus();
  }
  if (options.force) {
    std::printf("%llu rows written (%llu of them replaced) in %s\n", U(result.written), U(result.present),
                options.db.string().c_str());
  } else {
    std::printf("%llu pages added, %llu already in %s\n", U(result.written), U(result.present), options.db.string().c_str());
  }
  return FinishOutput(0);
}

struct ShowOptions {
  std::filesystem::path db;
  std::filesystem::path dir = ".";  // the atlas folder, whose page files the pair counts read
  std::optional<std::uint64_t> page;
  bool wide_page = false;  // the page is past 2^64 - 1 (the crossing page whole)
  std::optional<TopColumn> top;
  std::uint64_t top_count = 10;
  Format format = Format::kText;
  bool expected = false;  // predictions beside the figures, and --top by the ratio to them
  bool poorest = false;   // --top from the lowest ratio up
};

// A failure of index show, told; status 1.
int ShowFailed(const std::string& words) {
  std::fprintf(stderr, "zemtar index show: %s\n", words.c_str());
  return kExitFailure;
}
int ShowFailed(const Problem& problem) { return ShowFailed(ProblemSentence(Language::kEnglish, problem)); }

// The line of the wide pages an index holds, with --expected beside their prediction.
int ShowWideSummary(const PageIndex& index, const WideIndexSummary& wide, bool with_expected) {
  Print(WideSummaryLine(wide));
  if (!with_expected) return 0;
  Expectation expected;
  const Result<Done, Problem> read = index.ForEachWideRow([&](const WidePageStats& row) {
    expected.AddWide(row.first_number, row.last_number);
    return true;
  });
  if (!read) return ShowFailed(read.error());
  IndexSummary counts;
  counts.sum = wide.sum.counts;
  Print(SummaryExpectedLine(counts, expected));
  return 0;
}

// How many pages the index holds and their figures together, with --expected beside
// their prediction; the pages past 2^64 - 1 apart (in text on a line of their own).
int ShowSummary(const PageIndex& index, const ShowOptions& options) {
  // The crossing page's cut row gives way to its whole one, counted among the wide pages.
  const Result<std::vector<std::uint64_t>, Problem> crossing = index.WidePagesIn(kLastPage, kLastPage);
  if (!crossing) return ShowFailed(crossing.error());
  const std::optional<std::uint64_t> leave_out = crossing->empty() ? std::nullopt : std::optional<std::uint64_t>(kLastPage);
  const Result<IndexSummary, Problem> summary = Summarize(index, leave_out);
  if (!summary) return ShowFailed(summary.error());
  const Result<WideIndexSummary, Problem> wide = SummarizeWide(index);
  if (!wide) return ShowFailed(wide.error());
  if (options.format != Format::kText) {
    Print(WideSummaryTable(*summary, *wide, options.format));
    return FinishOutput(0);
  }
  // An index without rows is no error (a build that has just begun), but it is
  // said in words rather than as a line of zeros.
  if (summary->pages == 0 && wide->pages == 0) {
    std::printf("0 pages: the index %s is empty\n", options.db.string().c_str());
    return FinishOutput(0);
  }
  if (summary->pages > 0) {
    Print(SummaryLine(*summary));
    if (options.expected) {
      Expectation expected;
      const Result<Done, Problem> read = index.ForEachRow([&](const PageStats& row) {
        if (row.page != leave_out) expected.Add(row);
        return true;
      });
      if (!read) return ShowFailed(read.error());
      Print(SummaryExpectedLine(*summary, expected));
    }
  }
  if (wide->pages > 0) {
    if (const int status = ShowWideSummary(index, *wide, options.expected); status != 0) return status;
  }
  return FinishOutput(0);
}

// The whole row of a page past 2^64 - 1; with --expected its pair figures counted from
// the page's primes (the index holds none), beside the predictions.
int ShowWidePage(const PageIndex& index, const ShowOptions& options) {
  const Result<std::optional<WidePageStats>, Problem> row = WholePageRow(index, *options.page);
  if (!row) return ShowFailed(row.error());
  if (!*row) return ShowFailed(MakeProblem(ProblemKind::kIndexPageMissing, {*options.page, options.db.string()}));
  WidePageStats s = **row;
  Expectation expected;
  if (options.expected) {
    const WidePageStats counted = WideStatsOf(s.counts.page, WidePagePrimes(s.counts.page, 0, InterruptToken()));
    if (Interrupted()) return InterruptedStatus();
    s.counts.cousins = counted.counts.cousins;
    s.counts.sexy = counted.counts.sexy;
    expected.AddWide(s.first_number, s.last_number);
  }
  Print(StatsHeader(options.format, options.expected, options.expected, EnglishHeading));
  Print(WideStatsRow(s, options.format, true, WideRowColumns{false, options.expected, options.expected ? &expected : nullptr}));
  Print(ListEnd(options.format, true));
  return FinishOutput(0);
}

// The row of the page asked.
Result<std::vector<PageStats>, Problem> RowsToShow(const PageIndex& index, const ShowOptions& options) {
  const Result<std::optional<PageStats>, Problem> row = index.Row(*options.page);
  if (!row) return Failure{row.error()};
  if (!*row) return Failure{MakeProblem(ProblemKind::kIndexPageMissing, {*options.page, options.db.string()})};
  return std::vector<PageStats>{**row};
}

int IndexShow(const ShowOptions& options) {
  const Result<PageIndex, Problem> index = PageIndex::Open(options.db, PageIndex::Mode::kRead);
  if (!index) return ShowFailed(index.error());
  if (!options.page && !options.top) return ShowSummary(*index, options);
  if (options.wide_page) return ShowWidePage(*index, options);
  if (options.top) {
    return ShowIndexTop(*index,
                        TopShow{options.dir, *options.top, options.top_count, options.format, options.expected, options.poorest});
  }
  Result<std::vector<PageStats>, Problem> shown = RowsToShow(*index, options);
  if (!shown) return ShowFailed(shown.error());
  std::vector<PageStats>& rows = *shown;
  // The index holds no pair figures: with --expected the rows get them as stats counts
  // them, from the pages themselves, so that each is shown beside its prediction.
  const bool pairs = options.expected;
  std::string error;
  if (pairs && !CountPairs(rows, options.dir, &error)) return ShowFailed(error);
  Print(StatsHeader(options.format, pairs, options.expected, EnglishHeading));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Expectation expected = options.expected ? ExpectationOf(rows[i]) : Expectation();
    Print(StatsRow(rows[i], options.format, i == 0, pairs, options.expected ? &expected : nullptr));
  }
  Print(ListEnd(options.format, !rows.empty()));
  return FinishOutput(0);
}

std::filesystem::path IndexPath(const std::string& db, const std::string& dir) {
  return db.empty() ? std::filesystem::path(dir) / kIndexFileName : std::filesystem::path(db);
}

// The pages of the ranges as a list "26-29,33-40", and how many they are.
std::pair<std::string, std::uint64_t> RangesText(const std::vector<PageRange>& ranges) {
  std::string list;
  std::uint64_t count = 0;
  for (const PageRange& r : ranges) {
    list += (list.empty() ? "" : ",") + std::to_string(r.first) + (r.last > r.first ? "-" + std::to_string(r.last) : "");
    count += r.Count();
  }
  return {list, count};
}

// What a merge found that points at parts of different splits, one line each.
void TellFindings(const std::vector<MergeFinding>& findings, const std::string& pages) {
  for (const MergeFinding& f : findings) {
    const auto [list, count] = RangesText(f.pages);
    const std::string input = f.input.string();
    switch (f.kind) {
      case MergeFinding::Kind::kAlsoInEarlierPart:
        std::fprintf(stderr, "zemtar index merge: %llu pages of %s are in an earlier part too: %s\n", U(count), input.c_str(),
                     list.c_str());
        break;
      case MergeFinding::Kind::kOutsideAsked:
        std::fprintf(stderr, "zemtar index merge: %llu pages of %s are outside --pages %s: %s\n", U(count), input.c_str(),
                     pages.c_str(), list.c_str());
        break;
      case MergeFinding::Kind::kOutsidePart:
        std::fprintf(stderr, "zemtar index merge: %llu pages of %s are outside the part's own pages %llu-%llu: %s\n", U(count),
                     input.c_str(), U(f.part->first), U(f.part->last), list.c_str());
        break;
    }
  }
}

// Merges the inputs into out; with pages asked (`pages` as written), the pages no
// part holds are named, status 1. Parts that overlap or hold pages outside what they
// were to hold are named too, status 1: they come from different splits.
int IndexMerge(const std::string& out, const std::vector<std::string>& in, const std::string& pages) {
  std::vector<PageRange> asked;
  // Pages from the one that crosses 2^64 on are the wide table's (its pages alone).
  const std::optional<std::vector<PageRange>> wide = pages.empty() ? std::nullopt : WideSelection(pages, "");
  if (!pages.empty()) asked = wide ? *wide : Selection(pages, "", "--pages");
  const std::vector<std::filesystem::path> inputs(in.begin(), in.end());
  const Result<MergeResult, Problem> merged_rows = MergeIndexes(out, inputs, asked);
  if (!merged_rows) {
    std::fprintf(stderr, "zemtar index merge: %s\n", ProblemSentence(Language::kEnglish, merged_rows.error()).c_str());
    return kExitFailure;
  }
  std::printf("%llu pages merged into %s\n", U(merged_rows->added), out.c_str());
  TellFindings(merged_rows->findings, pages);
  const int found = merged_rows->findings.empty() ? 0 : kExitFailure;
  if (asked.empty()) return FinishOutput(found);
  // A part that was lost (a host that went away) shows as pages no part holds.
  const Result<PageIndex, Problem> merged = PageIndex::Open(out, PageIndex::Mode::kRead);
  const Result<std::vector<PageRange>, Problem> missing =
      !merged ? Result<std::vector<PageRange>, Problem>(Failure{merged.error()})
              : (wide ? MissingWidePages(*merged, asked) : MissingPages(*merged, asked));
  if (!missing) {
    std::fprintf(stderr, "zemtar index merge: %s\n", ProblemSentence(Language::kEnglish, missing.error()).c_str());
    return FinishOutput(kExitFailure);
  }
  if (missing->empty()) return FinishOutput(found);
  const auto [list, count] = RangesText(*missing);
  std::fprintf(stderr, "zemtar index merge: %llu pages of %s are in no part: %s\n", U(count), pages.c_str(), list.c_str());
  return FinishOutput(kExitFailure);
}

// The pages of index build: below 2^64 as every command reads them, and on past it to
// the last page below psi13, a list that crosses 2^64 included.
std::vector<PageRange> BuildPages(const PagesArguments& batch) {
  if (batch.at.empty() && !batch.pages.empty()) {
    const Result<std::vector<PageRange>, PagesError> wide = ReadWidePages(batch.pages);
    const auto reaches = [](const PageRange& r) { return r.last >= kLastPage; };
    if (wide && std::any_of(wide->begin(), wide->end(), reaches)) return *wide;
  }
  if (const auto wide = batch.WidePages()) return *wide;
  return batch.Pages();
}

void AddIndexBuild(CLI::App* index, std::vector<Command>& commands) {
  struct Args {
    PagesArguments batch;
    std::string db;
    bool force = false;
    bool part = false;
    std::uint64_t batch_rows = 512;
  };
  auto a = std::make_shared<Args>();
  CLI::App* build = index->add_subcommand("build", "add the rows of PAGES that are missing, on all cores");
  a->batch.AddTo(build, "index");
  AddStrict(build, a->batch.strict);
  build->add_flag("--force", a->force, "compute every page asked and replace the rows the index has of them");
  build->add_flag("--part", a->part,
                  "FILE is one part of a split build, made for exactly PAGES (one range): the range is recorded in it, "
                  "and a run that asks it other pages is refused");
  build->add_option("--db", a->db, "the index (default: DIR/atlas.sqlite)")->type_name("FILE");
  build->add_option("--batch", a->batch_rows, "rows per transaction (at least one every two seconds)")
      ->transform(NumberText())
      ->check(Within(1, 1'000'000))
      ->capture_default_str();
  commands.push_back({build, [a] {
                        IndexBuildOptions o;
                        o.batch.pages = BuildPages(a->batch);
                        o.batch.atlas = a->batch.dir;
                        o.batch.threads = a->batch.threads;
                        o.batch.bad_files = TellBadFiles("index build", a->batch.strict);
                        o.db = IndexPath(a->db, a->batch.dir);
                        o.batch_rows = a->batch_rows;
                        o.force = a->force;
                        if (a->part) {
                          const std::vector<PageRange> ranges = MergedRanges(o.batch.pages);
                          if (ranges.size() != 1) throw UsageError("--part: a part is made for one range of pages, A-B");
                          o.part = ranges.front();
                        }
                        return IndexBuild(o, a->batch.quiet);
                      }});
}

// The page of --page; *wide when it is past 2^64 - 1 (the crossing page whole).
std::uint64_t ShowPage(const std::string& text, bool& wide) {
  const Result<std::vector<PageRange>, PagesError> pages = ReadWidePages(text);
  if (!pages && pages.error().kind == NumberError::kBeyondWideLastPage) {
    throw UsageError("--page: " + NumberErrorIn(Language::kEnglish, pages.error()));
  }
  if (!pages || pages->front().last < kLastPage) return PageArgument("--page", text);
  if (pages->size() != 1 || pages->front().Count() != 1) throw UsageError("--page: give one page");
  wide = true;
  return pages->front().first;
}

void AddIndexShow(CLI::App* index, std::vector<Command>& commands) {
  struct Args {
    std::string db;
    std::string dir = ".";
    std::string page;
    std::vector<std::string> top;
    bool csv = false;
    bool json = false;
    bool expected = false;
    bool poorest = false;
  };
  auto a = std::make_shared<Args>();
  CLI::App* show = index->add_subcommand("show", "a page's row, the top pages, or a summary");
  show->add_option("--db", a->db, "the index (default: DIR/atlas.sqlite)")->type_name("FILE")->check(NamedIndex());
  show->add_option("-d,--dir", a->dir, "the atlas folder")->type_name("DIR")->capture_default_str()->check(AtlasFolder());
  show->add_option("--page", a->page, "the row of this page")->type_name("P");
  show->add_option("--top", a->top,
                   "the N pages with the largest gap, most twins or most quadruplets\n"
                   "(with --expected: the largest for their height, by the ratio to the prediction)")
      ->expected(1, 2)
      ->type_name("gaps|twins|quadruplets [N]");
  OfferValues(show->get_option("--top"), {kTopColumnNames.begin(), kTopColumnNames.end()});
  CLI::Option* csv = show->add_flag("--csv", a->csv, "comma-separated values with a header line");
  show->add_flag("--json", a->json, "a JSON array, every integer a decimal string")->excludes(csv);
  AddExpected(show, a->expected);
  show->add_flag("--poorest", a->poorest,
                 "with --top and --expected: the pages poorest for their height (the lowest ratio) first");
  commands.push_back({show, [a] {
                        ShowOptions o;
                        o.db = IndexPath(a->db, a->dir);
                        o.dir = a->dir;
                        if (!a->page.empty()) o.page = ShowPage(a->page, o.wide_page);
                        if (!a->top.empty()) {
                          o.top = TopColumnNamed(a->top[0]);
                          if (!o.top) {
                            const std::vector<std::string> names(kTopColumnNames.begin(), kTopColumnNames.end());
                            throw UsageError("--top: '" + a->top[0] + "' is none of gaps, twins, quadruplets" +
                                             DidYouMean(a->top[0], names));
                          }
                          if (o.page) throw UsageError("--top: give either --page or --top");
                          if (a->top.size() > 1) o.top_count = NumberArgument("--top", a->top[1]);
                          if (o.top_count == 0) throw UsageError("--top: give 1 or more pages to show, not 0");
                        }
                        if (a->poorest && (!o.top || !a->expected)) {
                          throw UsageError("--poorest: ranks by the ratio to the prediction; give it with --top and --expected");
                        }
                        o.format = a->csv ? Format::kCsv : a->json ? Format::kJson : Format::kText;
                        o.expected = a->expected;
                        o.poorest = a->poorest;
                        return IndexShow(o);
                      }});
}

void AddIndexMerge(CLI::App* index, std::vector<Command>& commands) {
  struct Args {
    std::string out;
    std::vector<std::string> in;
    std::string pages;
  };
  auto a = std::make_shared<Args>();
  CLI::App* merge = index->add_subcommand("merge", "merge indexes of disjoint page ranges into OUT");
  merge->add_option("OUT", a->out, "the index to write (made when missing)")->required();
  merge->add_option("IN", a->in, "the indexes to take the rows of")->required();
  merge->add_option("--pages", a->pages, "the pages the parts were to cover: those OUT still lacks are named (status 1)")
      ->type_name("P-Q");
  commands.push_back({merge, [a] { return IndexMerge(a->out, a->in, a->pages); }});
}

}  // namespace

void AddIndexCommands(CLI::App& app, std::vector<Command>& commands) {
  CLI::App* index = app.add_subcommand("index", "the page index: one SQLite row of figures per page");
  index->require_subcommand(1);
  AddIndexBuild(index, commands);
  AddIndexShow(index, commands);
  AddIndexMerge(index, commands);
}

}  // namespace zemtar
