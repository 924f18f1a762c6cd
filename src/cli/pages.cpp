// zemtar build, verify, stats and export.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "atlas/batch.h"
#include "atlas/page_source.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/wide_pages.h"
#include "files/files.h"
#include "page/model.h"
#include "pagefile/atlas_files.h"
#include "platform/glyphs.h"
#include "render/png.h"
#include "render/view.h"
#include "report/tables.h"

namespace zemtar {
namespace {

unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// The pages, folder and threads asked for; a UsageError for bad pages.
BatchOptions OptionsOf(const PagesArguments& args) {
  BatchOptions options;
  options.pages = args.Pages();
  // A page named twice would be built, checked or counted twice, and held twice in a total.
  RefuseRepeatedPages(options.pages);
  return options;
}

// Runs a batch with a progress bar, stopped by Ctrl+C: 0, kExitFailure when `work`
// failed or threw (named on standard error), the signal's status when stopped.
int RunBatch(const PagesArguments& args, const char* label, BatchOptions& options,
             const std::function<bool(const BatchOptions&)>& work) {
  options.atlas = args.dir;
  options.threads = args.threads;
  options.stop = InterruptToken();
  Progress progress(PageList(options.pages).Count(), label, !args.quiet);
  options.pages_done = [&](std::uint64_t n) { progress.Add(n); };
  bool ok = true;
  try {
    ok = work(options);
  } catch (const std::exception& e) {
    progress.Finish();
    std::fprintf(stderr, "zemtar: %s\n", e.what());
    return kExitFailure;
  }
  progress.Finish();
  if (Interrupted()) return InterruptedStatus();
  return ok ? 0 : kExitFailure;
}

int Build(const PagesArguments& args, bool force) {
  if (const auto wide = args.WidePages()) return WideBuild(args, *wide, force);
  std::uint64_t built = 0;
  std::uint64_t kept = 0;
  bool failed = false;
  BatchOptions options = OptionsOf(args);
  const int status = RunBatch(args, "build", options, [&](const BatchOptions& o) {
    return BuildPages(o, force, [&](std::uint64_t, const PageOutcome& outcome) {
      if (outcome.kind == PageOutcome::kError) {
        std::fprintf(stderr, "zemtar build: %s\n", outcome.message.c_str());
        failed = true;
        return false;
      }
      if (outcome.kind == PageOutcome::kRebuilt) TellLine("zemtar build: " + outcome.message + "; rebuilt");
      ++(outcome.kind == PageOutcome::kKept ? kept : built);
      return true;
    });
  });
  if (Interrupted()) {
    std::fprintf(stderr,
                 "zemtar build: stopped after %llu pages built (%llu were there already); run it again to build the rest\n",
                 U(built), U(kept));
    return status;
  }
  if (failed || status != 0) return kExitFailure;
  std::printf("%llu pages built, %llu already there, in %s\n", U(built), U(kept), args.dir.c_str());
  return FinishOutput(0);
}

int Verify(const PagesArguments& args) {
  if (const auto wide = args.WidePages()) return WideVerify(args, *wide);
  std::uint64_t checked = 0;
  std::uint64_t bad = 0;
  std::string last_checked;
  BatchOptions options = OptionsOf(args);
  const int status = RunBatch(args, "verify", options, [&](const BatchOptions& o) {
    return VerifyPages(o, [&](std::uint64_t page, const PageOutcome& outcome) {
      ++checked;
      last_checked = ", up to page " + std::to_string(page);
      if (outcome.kind != PageOutcome::kDone) {
        ++bad;
        std::printf("page %llu: %s\n", U(page), outcome.message.c_str());
      }
      return true;
    });
  });
  if (Interrupted()) {
    // The pages are told in order: those checked are the first ones asked.
    std::fprintf(stderr, "zemtar verify: stopped after %llu pages checked (%llu of them missing or wrong)%s\n", U(checked),
                 U(bad), checked == 0 ? "" : last_checked.c_str());
    return FinishOutput(status);
  }
  if (bad == 0 && status == 0) {
    std::printf("%llu pages checked: all right\n", U(checked));
  } else {
    std::printf("%llu of %llu pages missing or wrong\n", U(bad), U(checked));
  }
  return FinishOutput(bad == 0 && status == 0 ? 0 : kExitFailure);
}

int VerifyFile(const std::filesystem::path& file, std::uint64_t page) {
  // From the page that crosses 2^64 on, the file is checked whole by the Baillie-PSW test.
  const std::optional<std::string> wrong = page >= kLastPage ? CheckWidePageFile(file, page) : CheckPageFile(file, page);
  std::printf("%s as page %llu: %s\n", file.string().c_str(), U(page), wrong ? wrong->c_str() : "all right");
  return FinishOutput(wrong ? kExitFailure : 0);
}

int Stats(const PagesArguments& args, Format format, bool with_expected) {
  if (const auto wide = args.WidePages()) return WideStats(args, *wide, format, with_expected);
  BatchOptions options = OptionsOf(args);
  options.bad_files = TellBadFiles("stats", args.strict);
  Print(StatsHeader(format, true, with_expected, EnglishHeading));
  bool first_row = true;
  bool failed = false;
  PageStats total;
  Expectation total_expected;
  std::uint64_t rows = 0;
  const int status = RunBatch(args, "stats", options, [&](const BatchOptions& o) {
    return ScanStats(o, [&](std::uint64_t, const PageOutcome& outcome) {
      if (outcome.kind == PageOutcome::kError) {
        std::fprintf(stderr, "zemtar stats: %s\n", outcome.message.c_str());
        failed = true;
        return false;
      }
      const Expectation expected = with_expected ? ExpectationOf(outcome.stats) : Expectation();
      Print(StatsRow(outcome.stats, format, first_row, true, with_expected ? &expected : nullptr));
      first_row = false;
      AddStats(total, outcome.stats, rows++ == 0);
      if (with_expected) total_expected.Add(outcome.stats);
      return true;
    });
  });
  if (!failed && status == 0 && rows > 1) Print(StatsTotal(total, format, true, with_expected ? &total_expected : nullptr));
  Print(ListEnd(format, !first_row));
  if (Interrupted()) {
    // The rows printed are whole pages; a stopped run prints no total row.
    std::fprintf(stderr, "zemtar stats: stopped after %llu of %llu pages; no total is printed\n", U(rows),
                 U(PageList(options.pages).Count()));
  }
  if (failed) return FinishOutput(kExitFailure);
  return FinishOutput(status);
}

int Export(std::uint64_t page, const std::filesystem::path& atlas, const std::filesystem::path& output, int scale,
           PageColours palette, bool caption, bool strict) {
  PageImage image;
  std::string error;
  PageSource source(atlas, page, TellBadFiles("export", strict));
  if (!source.Get(page, image, &error)) {
    std::fprintf(stderr, "zemtar export: %s\n", error.c_str());
    return kExitFailure;
  }
  return ExportImage(page, image, output, scale, palette, caption);
}

}  // namespace

int ExportImage(std::uint64_t page, const PageImage& image, const std::filesystem::path& output, int scale, PageColours palette,
                bool caption) {
  std::string error;
  // Every prime lit is drawn from codes of its own; the others from the page's.
  const std::vector<std::uint8_t> lit =
      palette == PageColours::kEveryPrime ? EveryPrimeCodes(page, image) : std::vector<std::uint8_t>{};
  ImageView picture = lit.empty() ? image.View() : ImageView{lit.data(), kScreenWidth, kPageRows};
  std::vector<std::uint8_t> captioned;
  if (caption) {
    // The band is as high as the caption's lines once wrapped to the picture's width.
    captioned = WithCaption(picture, PageCaption(page, palette), kGlyphs8x8);
    picture = ImageView{captioned.data(), kScreenWidth, static_cast<int>(captioned.size() / kScreenWidth)};
  }
  const auto png = EncodePng(picture, PngPalette(palette), scale, &error, PagePictureTexts(page, palette));
  if (!png) {
    std::fprintf(stderr, "zemtar export: %s\n", error.c_str());
    return kExitFailure;
  }
  const int width = kScreenWidth * scale;
  const int height = picture.height * scale;
  if (output == "-") {
    // The picture itself on standard output, for a pipe; the report goes to standard error.
    if (std::fwrite(png->data(), 1, png->size(), stdout) != png->size()) return FinishOutput(kExitFailure);
    const int status = FinishOutput(0);
    if (status == 0) {
      std::fprintf(stderr, "page %llu written to standard output (%d x %d)\n", U(page), width, height);
    }
    return status;
  }
  if (!ReplaceFileAtomically(output, *png, &error)) {
    std::fprintf(stderr, "zemtar export: %s\n", error.c_str());
    return kExitFailure;
  }
  std::printf("page %llu written to %s (%d x %d)\n", U(page), output.string().c_str(), width, height);
  return FinishOutput(0);
}

namespace {

// A file for verify to check when PAGES is no page list: a path, or a name ending
// in .pcx. Its page comes from its name; any other name needs --page.
std::optional<std::filesystem::path> PageFileArgument(const std::string& text) {
  if (text.empty() || ReadPages(text)) return std::nullopt;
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

void AddBuildCommand(CLI::App& app, std::vector<Command>& commands) {
  struct Args {
    PagesArguments batch;
    bool force = false;
  };
  auto a = std::make_shared<Args>();
  CLI::App* build = app.add_subcommand("build", "write page files into the atlas folder, on all cores");
  a->batch.AddTo(build, "build", true);
  build->add_flag("--force", a->force, "rebuild pages whose files are there already");
  commands.push_back({build, [a] { return Build(a->batch, a->force); }});
}

// verify: one FILE given with --page P, or named as a page file, or the pages asked.
int VerifyArguments(const PagesArguments& batch, const std::string& page_text) {
  if (!page_text.empty()) {
    if (!batch.at.empty()) throw UsageError("--page: give either --page P or --at N, not both");
    const std::uint64_t page = PageArgument("--page", page_text);
    if (batch.pages.empty()) throw UsageError("FILE: give the page file to check");
    return VerifyFile(batch.pages, page);
  }
  if (batch.at.empty()) {
    if (const auto file = PageFileArgument(batch.pages)) {
      const auto page = PageOfFileName(file->filename().string());
      if (!page) {
        throw UsageError("FILE: '" + file->filename().string() +
                         "' is no page file name (prime000.pcx, prime1111.pcx); give its page with --page P");
      }
      return VerifyFile(*file, *page);
    }
  }
  return Verify(batch);
}

void AddVerifyCommand(CLI::App& app, std::vector<Command>& commands) {
  struct Args {
    PagesArguments batch;
    std::string page;
  };
  auto a = std::make_shared<Args>();
  CLI::App* verify = app.add_subcommand("verify", "check page files against a Miller-Rabin test (or one FILE)");
  a->batch.AddTo(verify, "check, or one page FILE (its page from its name, primeNNN.pcx, or --page)");
  verify->add_option("--page", a->page, "check FILE as this page, whatever its name")->type_name("P");
  commands.push_back({verify, [a] { return VerifyArguments(a->batch, a->page); }});
}

void AddStatsCommand(CLI::App& app, std::vector<Command>& commands) {
  struct Args {
    PagesArguments batch;
    bool csv = false;
    bool json = false;
    bool expected = false;
  };
  auto a = std::make_shared<Args>();
  CLI::App* stats = app.add_subcommand(
      "stats", "primes, twins ... sextuplets, the largest gap, cousin and sexy primes of each page, and their total");
  a->batch.AddTo(stats, "count");
  AddStrict(stats, a->batch.strict);
  CLI::Option* csv = stats->add_flag("--csv", a->csv, "comma-separated values with a header line");
  stats->add_flag("--json", a->json, "a JSON array, every integer a decimal string")->excludes(csv);
  AddExpected(stats, a->expected);
  commands.push_back({stats, [a] {
                        return Stats(a->batch, a->csv ? Format::kCsv : a->json ? Format::kJson : Format::kText, a->expected);
                      }});
}

struct ExportArgs {
  std::string page;
  std::string at;
  std::string dir = ".";
  std::string output;
  int scale = 1;
  std::string palette = "twin";
  bool caption = false;
  bool strict = false;
};

// export: one page, to a .png file or to a pipe.
int ExportArguments(const ExportArgs& a) {
  // From the page that crosses 2^64 on, the wide kernel draws the page.
  const std::optional<std::vector<PageRange>> wide = WideSelection(a.page, a.at);
  const auto pages = wide ? *wide : Selection(a.page, a.at, "PAGE");
  if (pages.size() != 1 || pages[0].Count() != 1) throw UsageError("PAGE: export takes a single page");
  if (a.output == "-" && ::isatty(1) == 1) {
    throw UsageError("--output: standard output is a terminal; send it to a file or a pipe");
  }
  if (a.output != "-" && !EndsWithPng(a.output)) {
    throw UsageError("--output: '" + a.output + "' does not end in .png; export writes PNG pictures");
  }
  const PageColours palette = PaletteNamed(a.palette).value_or(PageColours::kTwins);
  if (wide) return WideExport(pages[0].first, a.dir, a.output, a.scale, palette, a.caption);
  return Export(pages[0].first, a.dir, a.output, a.scale, palette, a.caption, a.strict);
}

void AddExportCommand(CLI::App& app, std::vector<Command>& commands) {
  auto a = std::make_shared<ExportArgs>();
  CLI::App* exporter = app.add_subcommand("export", "a page as a PNG picture");
  exporter->add_option("PAGE", a->page, "the page");
  exporter->add_option("--at", a->at, "the page that holds the number N")->type_name("N");
  exporter->add_option("-o,--output", a->output, "the PNG file to write; - writes it to standard output")
      ->required()
      ->type_name("FILE.png");
  exporter->add_option("--scale", a->scale, "each pixel as K x K pixels")
      ->transform(NumberText())
      ->check(Within(1, 16))
      ->type_name("K")
      ->capture_default_str();
  OneOf(exporter
            ->add_option("--palette", a->palette,
                         "twin: only twin pairs bright, as in the explorer; codes: the 16 default colours; "
                         "primes: every prime lit, twins in light green")
            ->capture_default_str(),
        {std::string(PaletteName(PageColours::kTwins)), std::string(PaletteName(PageColours::kCodes)),
         std::string(PaletteName(PageColours::kEveryPrime))});
  exporter->add_flag("--caption", a->caption, "a band below the picture: the page, its first and last number, the colours' key");
  exporter->add_option("-d,--dir", a->dir, "the atlas folder (pages not there are built)")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(AtlasFolder());
  AddStrict(exporter, a->strict);
  commands.push_back({exporter, [a] { return ExportArguments(*a); }});
}

}  // namespace

void AddPageCommands(CLI::App& app, std::vector<Command>& commands) {
  AddBuildCommand(app, commands);
  AddVerifyCommand(app, commands);
  AddStatsCommand(app, commands);
  AddExportCommand(app, commands);
}

}  // namespace zemtar
