// zemtar: the atlas of prime pages. Page p holds the numbers from p * 4,500,000 on
// in zemtar0's geometry; this program builds, checks, counts and exports them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include "atlas/commands.h"
#include "atlas/explore.h"
#include "atlas/find.h"
#include "atlas/index.h"
#include "atlas/numbers.h"
#include "page/model.h"

#ifndef ZEMTAR_VERSION
#define ZEMTAR_VERSION "0.0.0"
#endif

namespace zemtar {
namespace {

// A bad argument: one line naming it, exit status 2.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

std::uint64_t NumberArgument(const std::string& name, const std::string& text) {
  std::string why;
  const auto n = ParseNumber(text, &why);
  if (!n) throw UsageError(name + ": " + why);
  return *n;
}

std::uint64_t PageOf(const std::string& name, std::uint64_t n) {
  std::string why;
  const auto page = PageOfNumber(n, &why);
  if (!page) throw UsageError(name + ": " + why);
  return *page;
}

// PAGES or --at N, exactly one of them.
std::vector<PageRange> Selection(const std::string& pages, const std::string& at) {
  if (pages.empty() == at.empty()) throw UsageError("PAGES: give either PAGES or --at N");
  if (!at.empty()) {
    const std::uint64_t page = PageOf("--at", NumberArgument("--at", at));
    return {{page, page}};
  }
  std::string why;
  auto ranges = ParsePages(pages, &why);
  if (!ranges) throw UsageError("PAGES: " + why);
  return *ranges;
}

struct Batch {
  std::string pages;
  std::string at;
  std::string dir = ".";
  int threads = 0;
  bool quiet = false;

  void AddTo(CLI::App* app, const char* what) {
    app->add_option("PAGES", pages, std::string("pages to ") + what + ": P, P-Q or a comma list (1e6 is 10^6)");
    app->add_option("--at", at, "the page that holds the number N")->type_name("N");
    app->add_option("-d,--dir", dir, "the atlas folder")->type_name("DIR")->capture_default_str();
    app->add_option("-j,--jobs", threads, "threads (default: all cores)")->type_name("N")->check(CLI::Range(0, 4096));
    app->add_flag("-q,--quiet", quiet, "no progress bar");
  }
  BatchOptions Options() const {
    BatchOptions o;
    o.pages = Selection(pages, at);
    o.atlas = dir;
    o.threads = threads;
    o.quiet = quiet;
    return o;
  }
};

int Main(int argc, char** argv) {
  CLI::App app{"zemtar: the atlas of prime pages. Page p holds the numbers p*4,500,000 to p*4,500,000+4,499,999\n"
               "in zemtar0's 640 x 480 geometry (pages 0 to " + std::to_string(kLastPage) + ").",
               "zemtar"};
  app.set_version_flag("--version", std::string("zemtar ") + ZEMTAR_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);

  Batch build_batch;
  bool force = false;
  CLI::App* build = app.add_subcommand("build", "write page files into the atlas folder, on all cores");
  build_batch.AddTo(build, "build");
  build->add_flag("--force", force, "rebuild pages whose files are there already");

  Batch verify_batch;
  std::string verify_page;
  CLI::App* verify = app.add_subcommand("verify", "check page files against a Miller-Rabin test (or FILE --page P)");
  verify_batch.AddTo(verify, "check, or one page FILE with --page");
  verify->add_option("--page", verify_page, "check the file PAGES names as this page")->type_name("P");

  Batch stats_batch;
  bool csv = false;
  bool json = false;
  CLI::App* stats = app.add_subcommand("stats", "primes, twins ... sextuplets and the largest gap of each page");
  stats_batch.AddTo(stats, "count");
  CLI::Option* csv_option = stats->add_flag("--csv", csv, "comma-separated values with a header line");
  stats->add_flag("--json", json, "a JSON array")->excludes(csv_option);

  std::string export_page;
  std::string export_at;
  std::string export_dir = ".";
  std::string output;
  int scale = 1;
  std::string palette = "twin";
  CLI::App* exporter = app.add_subcommand("export", "a page as a PNG picture");
  exporter->add_option("PAGE", export_page, "the page");
  exporter->add_option("--at", export_at, "the page that holds the number N")->type_name("N");
  exporter->add_option("-o,--output", output, "the PNG file to write")->required()->type_name("FILE.png");
  exporter->add_option("--scale", scale, "each pixel as K x K pixels")->check(CLI::Range(1, 16))->type_name("K")->capture_default_str();
  exporter->add_option("--palette", palette, "twin: only twin pairs bright, as in the explorer; codes: the 16 default colours")
      ->check(CLI::IsMember({"twin", "codes"}))
      ->capture_default_str();
  exporter->add_option("-d,--dir", export_dir, "the atlas folder (pages not there are built)")->type_name("DIR")->capture_default_str();

  std::string find_pattern;
  std::string find_k;
  std::string find_from;
  std::string find_to;
  std::string find_count;
  std::string find_dir = ".";
  std::string find_db;
  bool backward = false;
  bool find_csv = false;
  bool find_json = false;
  bool find_quiet = false;
  int find_threads = 0;
  CLI::App* find = app.add_subcommand("find", "prime constellations, gaps of at least K and maximal gaps, in order");
  find->add_option("PATTERN", find_pattern,
                   "twin, triplet, quadruplet, quintuplet, sextuplet, gap K or records (gaps larger than all before\n"
                   "them, counted from --from N: the maximal prime gaps from 0, or from N with an index of every\n"
                   "page below N)")
      ->required();
  find->add_option("K", find_k, "for gap: the smallest gap (even)");
  find->add_option("--from", find_from, "start at this number (default 0); records are counted from it")->type_name("N");
  find->add_option("--to", find_to, "stop at this number (not above --from with --backward, not below it without);\n"
                                    "without --count, every hit up to it")
      ->type_name("M");
  find->add_option("--count", find_count, "stop after this many hits (default 10)")->type_name("C");
  find->add_flag("--backward", backward, "search down from --from");
  find->add_option("-j,--jobs", find_threads, "threads (default: all cores)")->type_name("N")->check(CLI::Range(0, 4096));
  CLI::Option* find_csv_option = find->add_flag("--csv", find_csv, "comma-separated values with a header line");
  find->add_flag("--json", find_json, "a JSON array")->excludes(find_csv_option);
  find->add_option("-d,--dir", find_dir, "the atlas folder: its page files are read, and its atlas.sqlite")->type_name("DIR")->capture_default_str();
  find->add_option("--db", find_db, "the index that lets gap searches skip pages and records start above the largest gap below\n"
                                    "--from (default: DIR/atlas.sqlite, if there)")->type_name("FILE");
  find->add_flag("-q,--quiet", find_quiet, "no progress bar");

  CLI::App* index = app.add_subcommand("index", "the page index: one SQLite row of figures per page");
  index->require_subcommand(1);
  Batch index_batch;
  std::string index_db;
  CLI::App* index_build = index->add_subcommand("build", "add the rows of PAGES that are missing, on all cores");
  index_batch.AddTo(index_build, "index");
  index_build->add_option("--db", index_db, "the index (default: DIR/atlas.sqlite)")->type_name("FILE");
  std::uint64_t batch_rows = 512;
  index_build->add_option("--batch", batch_rows, "rows per transaction (at least one every two seconds)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1'000'000}))
      ->capture_default_str();
  std::string show_db;
  std::string show_dir = ".";
  std::string show_page;
  std::vector<std::string> show_top;
  bool show_csv = false;
  bool show_json = false;
  CLI::App* index_show = index->add_subcommand("show", "a page's row, the top pages, or a summary");
  index_show->add_option("--db", show_db, "the index (default: DIR/atlas.sqlite)")->type_name("FILE");
  index_show->add_option("-d,--dir", show_dir, "the atlas folder")->type_name("DIR")->capture_default_str();
  index_show->add_option("--page", show_page, "the row of this page")->type_name("P");
  index_show->add_option("--top", show_top, "the N pages with the largest gap, most twins or most quadruplets")
      ->expected(1, 2)
      ->type_name("gaps|twins|quadruplets [N]");
  CLI::Option* show_csv_option = index_show->add_flag("--csv", show_csv, "comma-separated values with a header line");
  index_show->add_flag("--json", show_json, "a JSON array")->excludes(show_csv_option);
  std::string merge_out;
  std::vector<std::string> merge_in;
  CLI::App* index_merge = index->add_subcommand("merge", "merge indexes of disjoint page ranges into OUT");
  index_merge->add_option("OUT", merge_out, "the index to write (made when missing)")->required();
  index_merge->add_option("IN", merge_in, "the indexes to take the rows of")->required();

  std::string where_number;
  CLI::App* where = app.add_subcommand("where", "the page, row and pixel of a number, and whether it is prime");
  where->add_option("N", where_number, "the number")->required();

  std::string explore_page;
  std::string explore_at;
  std::string explore_dir = ".";
  CLI::App* explore = app.add_subcommand("explore", "explore any page in the ZEMTAR0 window (keys in the panel)");
  explore->add_option("PAGE", explore_page, "the page to show first (default 0)");
  explore->add_option("--at", explore_at, "show the page of the number N, the pointer on its group")->type_name("N");
  explore->add_option("-d,--dir", explore_dir, "the atlas folder (pages missing there are built)")->type_name("DIR")
      ->capture_default_str();

  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == argv[1];
    if (!known) {
      std::fprintf(stderr, "zemtar: unknown command '%s' (try --help)\n", argv[1]);
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zemtar: %s (try --help)\n", e.what());
    return kExitUsage;
  }

  try {
    if (build->parsed()) return BuildCommand(build_batch.Options(), force);
    if (verify->parsed()) {
      if (!verify_page.empty()) {
        const std::uint64_t page = NumberArgument("--page", verify_page);
        if (page > kLastPage) throw UsageError("--page: page " + verify_page + " is beyond the last page " + std::to_string(kLastPage));
        if (verify_batch.pages.empty()) throw UsageError("FILE: give the page file to check");
        return VerifyFileCommand(verify_batch.pages, page);
      }
      return VerifyCommand(verify_batch.Options());
    }
    if (stats->parsed()) return StatsCommand(stats_batch.Options(), csv ? Format::kCsv : json ? Format::kJson : Format::kText);
    if (exporter->parsed()) {
      const auto pages = Selection(export_page, export_at);
      if (pages.size() != 1 || pages[0].Count() != 1) throw UsageError("PAGE: export takes a single page");
      return ExportCommand(pages[0].first, export_dir, output, scale, palette == "codes" ? ExportPalette::kCodes : ExportPalette::kTwin);
    }
    if (find->parsed()) {
      FindOptions o;
      if (find_pattern == "gap") {
        if (find_k.empty()) throw UsageError("K: gap needs the smallest gap K");
        o.kind = FindKind::kGap;
        o.min_gap = NumberArgument("K", find_k);
        if (o.min_gap < 2 || o.min_gap % 2 != 0) throw UsageError("K: a gap between primes above 3 is even; give an even K of 2 or more");
      } else if (find_pattern == "records") {
        o.kind = FindKind::kRecords;
      } else if (const auto pattern = PatternNamed(find_pattern)) {
        o.pattern = *pattern;
      } else {
        throw UsageError("PATTERN: unknown pattern '" + find_pattern +
                         "' (twin, triplet, quadruplet, quintuplet, sextuplet, gap K or records)");
      }
      if (o.kind != FindKind::kGap && !find_k.empty()) throw UsageError("K: only gap takes a K");
      if (!find_from.empty()) o.from = NumberArgument("--from", find_from);
      PageOf("--from", o.from);
      if (!find_to.empty()) {
        o.to = NumberArgument("--to", find_to);
        if (*o.to > kLastPage * kPageStride + kPageStride - 1 && !backward) PageOf("--to", *o.to);
        const std::string from_text = find_from.empty() ? "0" : find_from;
        if (!backward && *o.to < o.from) {
          throw UsageError("--to: '" + find_to + "' lies below --from '" + from_text + "'; give --backward to search downwards");
        }
        if (backward && *o.to > o.from) {
          throw UsageError("--to: '" + find_to + "' lies above --from '" + from_text + "', and --backward searches downwards");
        }
      }
      if (!find_count.empty()) o.count = NumberArgument("--count", find_count);
      o.backward = backward;
      o.threads = find_threads;
      o.format = find_csv ? Format::kCsv : find_json ? Format::kJson : Format::kText;
      o.atlas = find_dir;
      o.quiet = find_quiet;
      const std::filesystem::path db = find_db.empty() ? std::filesystem::path(find_dir) / "atlas.sqlite" : std::filesystem::path(find_db);
      std::error_code ec;
      if (!find_db.empty() || std::filesystem::exists(db, ec)) o.index = db;
      return FindCommand(o);
    }
    if (index_build->parsed()) {
      IndexBuildOptions o;
      o.batch = index_batch.Options();
      o.db = index_db.empty() ? std::filesystem::path(index_batch.dir) / "atlas.sqlite" : std::filesystem::path(index_db);
      o.batch_rows = batch_rows;
      return IndexBuildCommand(o);
    }
    if (index_show->parsed()) {
      IndexShowOptions o;
      o.db = show_db.empty() ? std::filesystem::path(show_dir) / "atlas.sqlite" : std::filesystem::path(show_db);
      if (!show_page.empty()) o.page = NumberArgument("--page", show_page);
      if (!show_top.empty()) {
        if (show_top[0] != "gaps" && show_top[0] != "twins" && show_top[0] != "quadruplets") {
          throw UsageError("--top: '" + show_top[0] + "' is none of gaps, twins, quadruplets");
        }
        if (o.page) throw UsageError("--top: give either --page or --top");
        o.top = show_top[0];
        if (show_top.size() > 1) o.top_count = NumberArgument("--top", show_top[1]);
      }
      o.format = show_csv ? Format::kCsv : show_json ? Format::kJson : Format::kText;
      return IndexShowCommand(o);
    }
    if (index_merge->parsed()) {
      std::vector<std::filesystem::path> inputs(merge_in.begin(), merge_in.end());
      return IndexMergeCommand(merge_out, inputs);
    }
    if (explore->parsed()) {
      ExploreOptions o;
      if (!explore_page.empty() && !explore_at.empty()) throw UsageError("PAGE: give either PAGE or --at N");
      if (!explore_page.empty()) {
        o.page = NumberArgument("PAGE", explore_page);
        if (o.page > kLastPage) throw UsageError("PAGE: page " + explore_page + " is beyond the last page " + std::to_string(kLastPage));
      }
      if (!explore_at.empty()) {
        o.at = NumberArgument("--at", explore_at);
        o.page = PageOf("--at", *o.at);
      }
      o.atlas = explore_dir;
      return ExploreCommand(o);
    }
    if (where->parsed()) {
      const std::uint64_t n = NumberArgument("N", where_number);
      PageOf("N", n);
      return WhereCommand(n);
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zemtar: %s (try --help)\n", e.what());
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace zemtar

int main(int argc, char** argv) { return zemtar::Main(argc, argv); }
