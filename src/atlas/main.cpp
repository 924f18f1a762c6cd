// zemtar: the atlas of prime pages. Page p holds the numbers from p * 4,500,000 on
// in zemtar0's geometry; this program builds, checks, counts and exports them.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "atlas/commands.h"
#include "atlas/explore.h"
#include "atlas/find.h"
#include "atlas/index.h"
#include "atlas/numbers.h"
#include "atlas/suggest.h"
#include "atlas/run.h"
#include "page/model.h"
#include "pagefile/atlas_files.h"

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

// PAGES or --at N, exactly one of them; `name` is what the command calls its pages.
std::vector<PageRange> Selection(const std::string& pages, const std::string& at, const std::string& name = "PAGES") {
  if (pages.empty() == at.empty()) throw UsageError(name + ": give either " + name + " or --at N");
  if (!at.empty()) {
    const std::uint64_t page = PageOf("--at", NumberArgument("--at", at));
    return {{page, page}};
  }
  std::string why;
  auto ranges = ParsePages(pages, &why);
  if (!ranges) throw UsageError(name + ": " + why);
  return *ranges;
}

// The threads option of every command that runs on all cores: -j as make has it,
// -t as primesieve has it.
// A number option read as every number is (1e3, 2^10, 1_000), then handed to CLI11
// as plain digits for its range check.
CLI::Validator NumberText() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string why;
        const auto n = ParseNumber(text, &why);
        if (!n) return why;
        text = std::to_string(*n);
        return "";
      },
      "", "number");
}

void AddThreads(CLI::App* app, int& threads) {
  app->add_option("-j,--jobs,-t,--threads", threads, "threads (default: all cores)")
      ->type_name("N")
      ->transform(NumberText())
      ->check(CLI::Range(0, 4096));
}

// --time: the seconds a command took, on standard error after its output, so that
// CSV and JSON stay as they are.
void AddTime(CLI::App* app, bool& time) { app->add_flag("--time", time, "print the seconds taken (\"Seconds: 1.234\") on standard error"); }

// The last part of a path in lower case, for telling names apart by their ending.
std::string LowerFileName(const std::string& text) {
  std::string lower = std::filesystem::path(text).filename().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// --strict for the commands that read page files and would otherwise build a page
// whose file fails its check.
void AddStrict(CLI::App* app, bool& strict) {
  app->add_flag("--strict", strict, "stop (status 1) at a page file that does not hold its page intact, "
                                    "instead of building that page in memory");
}

// A file for verify to check when PAGES is no page list: a path, or a name ending
// in .pcx. Its page comes from its name; any other name needs --page.
std::optional<std::filesystem::path> PageFileArgument(const std::string& text) {
  std::string why;
  if (text.empty() || ParsePages(text, &why)) return std::nullopt;
  const std::filesystem::path path(text);
  const std::string lower = LowerFileName(text);
  std::error_code ec;
  if (text.find('/') == std::string::npos && !lower.ends_with(".pcx") && !std::filesystem::exists(path, ec)) return std::nullopt;
  return path;
}

bool EndsWithPng(const std::string& name) {
  const std::string lower = LowerFileName(name);
  return lower.size() > 4 && lower.ends_with(".png");
}

// -d DIR names a folder that is there, or for build one it may make.
CLI::Validator AtlasFolder(bool may_make = false) {
  return CLI::Validator(
      [may_make](std::string& dir) -> std::string {
        if (dir.empty()) return "'' names no folder";
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(dir, ec);
        if (std::filesystem::exists(status)) return std::filesystem::is_directory(status) ? "" : "'" + dir + "' is not a folder";
        return may_make ? "" : "there is no folder '" + dir + "'";
      },
      "", "folder");
}

struct Batch {
  std::string pages;
  std::string at;
  std::string dir = ".";
  int threads = 0;
  bool quiet = false;
  bool strict = false;

  void AddTo(CLI::App* app, const char* what, bool may_make_folder = false) {
    app->add_option("PAGES", pages, std::string("pages to ") + what + ": P, P-Q or a comma list (1e6 is 10^6)");
    app->add_option("--at", at, "the page that holds the number N")->type_name("N");
    app->add_option("-d,--dir", dir, "the atlas folder")->type_name("DIR")->capture_default_str()->check(AtlasFolder(may_make_folder));
    AddThreads(app, threads);
    app->add_flag("-q,--quiet", quiet, "no progress bar");
  }
  BatchOptions Options() const {
    BatchOptions o;
    o.pages = Selection(pages, at);
    o.atlas = dir;
    o.threads = threads;
    o.quiet = quiet;
    o.strict = strict;
    return o;
  }
};

// Prints the seconds since it was made when it goes, unless the command did not run.
class SecondsTaken {
 public:
  explicit SecondsTaken(bool on) : on_(on) {}
  ~SecondsTaken() {
    if (!on_) return;
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start_;
    std::fprintf(stderr, "Seconds: %.3f\n", taken.count());
  }
  SecondsTaken(const SecondsTaken&) = delete;
  SecondsTaken& operator=(const SecondsTaken&) = delete;
  void Cancel() { on_ = false; }

 private:
  bool on_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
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
  build_batch.AddTo(build, "build", true);
  build->add_flag("--force", force, "rebuild pages whose files are there already");

  Batch verify_batch;
  std::string verify_page;
  CLI::App* verify = app.add_subcommand("verify", "check page files against a Miller-Rabin test (or one FILE)");
  verify_batch.AddTo(verify, "check, or one page FILE (its page from its name, primeNNN.pcx, or --page)");
  verify->add_option("--page", verify_page, "check FILE as this page, whatever its name")->type_name("P");

  Batch stats_batch;
  bool csv = false;
  bool json = false;
  CLI::App* stats = app.add_subcommand("stats", "primes, twins ... sextuplets and the largest gap of each page, and their total");
  stats_batch.AddTo(stats, "count");
  AddStrict(stats, stats_batch.strict);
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
  exporter->add_option("-o,--output", output, "the PNG file to write; - writes it to standard output")->required()->type_name("FILE.png");
  exporter->add_option("--scale", scale, "each pixel as K x K pixels")->transform(NumberText())->check(CLI::Range(1, 16))->type_name("K")->capture_default_str();
  exporter->add_option("--palette", palette, "twin: only twin pairs bright, as in the explorer; codes: the 16 default colours")
      ->check(CLI::IsMember({"twin", "codes"}))
      ->capture_default_str();
  exporter->add_option("-d,--dir", export_dir, "the atlas folder (pages not there are built)")->type_name("DIR")->capture_default_str()->check(AtlasFolder());
  bool export_strict = false;
  AddStrict(exporter, export_strict);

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
  AddThreads(find, find_threads);
  CLI::Option* find_csv_option = find->add_flag("--csv", find_csv, "comma-separated values with a header line");
  find->add_flag("--json", find_json, "a JSON array")->excludes(find_csv_option);
  find->add_option("-d,--dir", find_dir, "the atlas folder: its page files are read, and its atlas.sqlite")->type_name("DIR")->capture_default_str()->check(AtlasFolder());
  find->add_option("--db", find_db, "the index that lets gap searches skip pages and records start above the largest gap below\n"
                                    "--from (default: DIR/atlas.sqlite, if there)")->type_name("FILE");
  find->add_flag("-q,--quiet", find_quiet, "no progress bar");
  bool find_strict = false;
  AddStrict(find, find_strict);

  CLI::App* index = app.add_subcommand("index", "the page index: one SQLite row of figures per page");
  index->require_subcommand(1);
  Batch index_batch;
  std::string index_db;
  CLI::App* index_build = index->add_subcommand("build", "add the rows of PAGES that are missing, on all cores");
  index_batch.AddTo(index_build, "index");
  AddStrict(index_build, index_batch.strict);
  bool index_force = false;
  index_build->add_flag("--force", index_force, "compute every page asked and replace the rows the index has of them");
  index_build->add_option("--db", index_db, "the index (default: DIR/atlas.sqlite)")->type_name("FILE");
  std::uint64_t batch_rows = 512;
  index_build->add_option("--batch", batch_rows, "rows per transaction (at least one every two seconds)")
      ->transform(NumberText())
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
  index_show->add_option("-d,--dir", show_dir, "the atlas folder")->type_name("DIR")->capture_default_str()->check(AtlasFolder());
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
  std::string where_dir = ".";
  bool where_no_pi = false;
  CLI::App* where = app.add_subcommand("where", "the page, row, pixel and page file of a number, whether it is prime, "
                                                "the primes beside it and pi(N)");
  where->add_option("N", where_number, "the number")->required();
  where->add_option("-d,--dir", where_dir, "the atlas folder the page file is looked for in")->type_name("DIR")
      ->capture_default_str()->check(AtlasFolder());
  where->add_flag("--no-pi", where_no_pi, "leave out pi(N), which takes seconds from 10^17 on and minutes near 2^64");

  std::string explore_page;
  std::string explore_at;
  std::string explore_dir = ".";
  CLI::App* explore = app.add_subcommand("explore", "explore any page in the ZEMTAR0 window (keys in the panel)");
  explore->add_option("PAGE", explore_page, "the page to show first (default 0)");
  explore->add_option("--at", explore_at, "show the page of the number N, the pointer on its group")->type_name("N");
  explore->add_option("-d,--dir", explore_dir, "the atlas folder (pages missing there are built)")->type_name("DIR")
      ->capture_default_str()->check(AtlasFolder());

  bool time = false;
  for (CLI::App* sub : {build, verify, stats, exporter, find, index_build, index_show, index_merge, where}) AddTime(sub, time);

  // A word in the place of a command that is none: named, with the command it was
  // most likely meant to be.
  const auto unknown_command = [](const CLI::App& parent, const char* word, const char* prefix) {
    std::vector<std::string> names;
    for (const CLI::App* sub : parent.get_subcommands({})) {
      if (sub->get_name() == word) return false;
      names.push_back(sub->get_name());
    }
    const std::string near = DidYouMean(word, names);
    std::fprintf(stderr, "%s: unknown command '%s'%s\n", prefix, word, near.empty() ? " (try --help)" : near.c_str());
    return true;
  };
  if (argc > 1 && argv[1][0] != '-') {
    if (unknown_command(app, argv[1], "zemtar")) return kExitUsage;
    if (std::strcmp(argv[1], "index") == 0 && argc > 2 && argv[2][0] != '-' && unknown_command(*index, argv[2], "zemtar index")) {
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
    // Before any command, an option that is not --help or --version is named, not
    // taken for a missing command.
    if (argc > 1 && argv[1][0] == '-' && app.get_subcommands().empty()) {
      std::fprintf(stderr, "zemtar: unknown option '%s' (try --help)\n", argv[1]);
      return kExitUsage;
    }
    std::fprintf(stderr, "zemtar: %s (try --help)\n", e.what());
    return kExitUsage;
  }

  SecondsTaken seconds(time);
  try {
    if (build->parsed()) return BuildCommand(build_batch.Options(), force);
    if (verify->parsed()) {
      if (!verify_page.empty()) {
        if (!verify_batch.at.empty()) throw UsageError("--page: give either --page P or --at N, not both");
        const std::uint64_t page = NumberArgument("--page", verify_page);
        if (page > kLastPage) throw UsageError("--page: page " + verify_page + " is beyond the last page " + std::to_string(kLastPage));
        if (verify_batch.pages.empty()) throw UsageError("FILE: give the page file to check");
        return VerifyFileCommand(verify_batch.pages, page);
      }
      if (verify_batch.at.empty()) {
        if (const auto file = PageFileArgument(verify_batch.pages)) {
          const auto page = PageOfFileName(file->filename().string());
          if (!page) {
            throw UsageError("FILE: '" + file->filename().string() +
                             "' is no page file name (prime000.pcx, prime1111.pcx); give its page with --page P");
          }
          return VerifyFileCommand(*file, *page);
        }
      }
      return VerifyCommand(verify_batch.Options());
    }
    if (stats->parsed()) return StatsCommand(stats_batch.Options(), csv ? Format::kCsv : json ? Format::kJson : Format::kText);
    if (exporter->parsed()) {
      const auto pages = Selection(export_page, export_at, "PAGE");
      if (pages.size() != 1 || pages[0].Count() != 1) throw UsageError("PAGE: export takes a single page");
      if (output == "-" && ::isatty(1) == 1) throw UsageError("--output: standard output is a terminal; send it to a file or a pipe");
      if (output != "-" && !EndsWithPng(output)) throw UsageError("--output: '" + output + "' does not end in .png; export writes PNG pictures");
      return ExportCommand(pages[0].first, export_dir, output, scale, palette == "codes" ? ExportPalette::kCodes : ExportPalette::kTwin,
                           export_strict);
    }
    if (find->parsed()) {
      FindOptions o;
      // Any spelling of a pattern (twins, quads, Record) stands for its word.
      const std::string word = PatternWord(find_pattern).value_or(find_pattern);
      if (word == "gap") {
        if (find_k.empty()) throw UsageError("K: gap needs the smallest gap K");
        o.kind = FindKind::kGap;
        o.min_gap = NumberArgument("K", find_k);
        if (o.min_gap < 2 || o.min_gap % 2 != 0) throw UsageError("K: a gap between primes above 3 is even; give an even K of 2 or more");
      } else if (word == "records") {
        o.kind = FindKind::kRecords;
      } else if (const auto pattern = PatternNamed(word)) {
        o.pattern = *pattern;
      } else if (const auto near = Nearest(find_pattern, PatternSpellings())) {
        throw UsageError("PATTERN: unknown pattern '" + find_pattern + "'; did you mean '" + PatternWord(*near).value_or(*near) + "'?");
      } else {
        throw UsageError("PATTERN: unknown pattern '" + find_pattern +
                         "' (twin, triplet, quadruplet, quintuplet, sextuplet, gap K or records)");
      }
      if (o.kind != FindKind::kGap && !find_k.empty()) throw UsageError("K: only gap takes a K");
      if (!find_from.empty()) o.from = NumberArgument("--from", find_from);
      PageOf("--from", o.from);
      if (!find_to.empty()) {
        o.to = NumberArgument("--to", find_to);
        if (*o.to > kLastNumber && !backward) PageOf("--to", *o.to);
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
      o.bad_files = TellBadFiles("find", find_strict);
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
      o.force = index_force;
      return IndexBuildCommand(o);
    }
    if (index_show->parsed()) {
      IndexShowOptions o;
      o.db = show_db.empty() ? std::filesystem::path(show_dir) / "atlas.sqlite" : std::filesystem::path(show_db);
      if (!show_page.empty()) {
        o.page = NumberArgument("--page", show_page);
        if (*o.page > kLastPage) throw UsageError("--page: page " + show_page + " is beyond the last page " + std::to_string(kLastPage));
      }
      if (!show_top.empty()) {
        if (show_top[0] != "gaps" && show_top[0] != "twins" && show_top[0] != "quadruplets") {
          throw UsageError("--top: '" + show_top[0] + "' is none of gaps, twins, quadruplets" +
                           DidYouMean(show_top[0], {"gaps", "twins", "quadruplets"}));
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
      WhereOptions o;
      o.number = NumberArgument("N", where_number);
      PageOf("N", o.number);
      o.atlas = where_dir;
      o.count = !where_no_pi;
      return WhereCommand(o);
    }
  } catch (const UsageError& e) {
    seconds.Cancel();
    std::fprintf(stderr, "zemtar: %s (try --help)\n", e.what());
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace zemtar

int main(int argc, char** argv) { return zemtar::Main(argc, argv); }
