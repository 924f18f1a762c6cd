#include "cli/wide_pages.h"

#include <atomic>
#include <cstdio>

#include "atlas/wide_pages.h"
#include "cli/progress.h"
#include "files/files.h"
#include "pagefile/atlas_files.h"
#include "pagefile/page_file.h"
#include "pagefile/pcx.h"
#include "parallel/run.h"
#include "report/wide_tables.h"

namespace zemtar {
namespace {

unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// Each page of the list once: work(page, threads, stop) on the pages side by side as
// WideThreadsFor shares the threads out, emit(page, result, progress) for each result in
// the list's order, under a progress bar (pages done of the total, the last one done).
// Stops at Ctrl+C, whatever page is under way left unfinished and unemitted, or when an
// emit returns false; false when stopped by Ctrl+C.
template <typename Result, typename Work, typename Emit>
bool EachPage(const PagesArguments& args, const char* label, const std::vector<PageRange>& ranges, Work work, Emit emit) {
  RefuseRepeatedPages(ranges);
  // First, before any thread starts: the signals are blocked in every thread after it.
  const std::stop_token stop = InterruptToken();
  const PageList list(ranges);
  const WideThreads threads = WideThreadsFor(list.Count(), args.threads);
  std::atomic<std::uint64_t> last_done{0};
  std::atomic<bool> any_done{false};
  ProgressLine line;
  line.unit = " pages";
  // The last page done; before any, the first asked (many may be under way side by side).
  line.place = [&]() -> std::string {
    if (any_done) return "up to page " + std::to_string(last_done.load());
    return list.Count() == 0 ? std::string() : "from page " + std::to_string(list.At(0));
  };
  Progress progress(list.Count(), label, !args.quiet, line);
  RunInOrder<Result>(
      list.Count(), threads.side_by_side, Chunks{1, 1}, stop,
      [&](std::uint64_t first, std::uint64_t n, std::vector<Result>& results) {
        for (std::uint64_t i = 0; i < n && !stop.stop_requested(); ++i) {
          results[i] = work(list.At(first + i), threads.per_page, stop);
        }
      },
      [&](std::uint64_t i, const Result& result) {
        if (stop.stop_requested()) return false;
        const bool go_on = emit(list.At(i), result, progress);
        last_done = list.At(i);
        any_done = true;
        progress.Add(1);
        return go_on;
      });
  progress.Finish();
  return !Interrupted();
}

// The page's file read as that page, or why not; none when there is no file.
std::optional<std::string> ReadWideFile(const std::filesystem::path& path, std::uint64_t page, PageImage& image) {
  std::string why;
  if (!ReadPageFile(path, page, image, &why)) return why;
  if (IsCutAt2To64(page, image)) {
    return path.string() + " holds page " + std::to_string(page) +
           " as it was written when the atlas ended at 2^64 - 1, without its numbers from 2^64 on";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckWidePageFile(const std::filesystem::path& file, std::uint64_t page) {
  PageImage image;
  if (std::optional<std::string> wrong = ReadWideFile(file, page, image)) return wrong;
  return CheckWidePage(page, image, 0);
}

int WideBuild(const PagesArguments& args, const std::vector<PageRange>& pages, bool force) {
  // A page's picture, or none when its file is kept; why a file there was rebuilt.
  struct Built {
    std::optional<PageImage> image;
    std::optional<std::string> rebuilt;
  };
  std::uint64_t built = 0;
  std::uint64_t kept = 0;
  bool failed = false;
  const auto work = [&](std::uint64_t page, int threads, const std::stop_token& stop) {
    Built b;
    const std::filesystem::path path = PageFilePath(args.dir, page);
    if (!force && IsRegularFile(path)) {
      PageImage image;
      b.rebuilt = ReadWideFile(path, page, image);
      if (!b.rebuilt) return b;
    }
    b.image = DrawWidePage(page, threads, stop);
    return b;
  };
  const bool done = EachPage<Built>(args, "build", pages, work, [&](std::uint64_t page, const Built& b, Progress&) {
    if (!b.image) {
      ++kept;
      return true;
    }
    if (b.rebuilt) TellLine("zemtar build: " + *b.rebuilt + "; rebuilt");
    const std::filesystem::path path = PageFilePath(args.dir, page);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    if (!ReplaceFileAtomically(path, EncodePageFile(*b.image, page), &error)) {
      TellLine("zemtar build: " + error);
      failed = true;
      return false;
    }
    ++built;
    return true;
  });
  if (!done) {
    std::fprintf(stderr,
                 "zemtar build: stopped after %llu pages built (%llu were there already); run it again to build the rest\n",
                 U(built), U(kept));
    return InterruptedStatus();
  }
  if (failed) return kExitFailure;
  std::printf("%llu pages built, %llu already there, in %s\n", U(built), U(kept), args.dir.c_str());
  return FinishOutput(0);
}

int WideVerify(const PagesArguments& args, const std::vector<PageRange>& pages) {
  std::uint64_t checked = 0;
  std::uint64_t bad = 0;
  const auto work = [&](std::uint64_t page, int threads, const std::stop_token& stop) -> std::optional<std::string> {
    const std::filesystem::path path = PageFilePath(args.dir, page);
    if (!IsRegularFile(path)) return "missing (" + path.string() + ")";
    PageImage image;
    if (std::optional<std::string> wrong = ReadWideFile(path, page, image)) return wrong;
    return CheckWidePage(page, image, threads, stop);
  };
  using Told = std::optional<std::string>;
  const bool done = EachPage<Told>(args, "verify", pages, work, [&](std::uint64_t page, const Told& wrong, Progress& progress) {
    ++checked;
    if (wrong) {
      ++bad;
      progress.Output([&] { std::printf("page %llu: %s\n", U(page), wrong->c_str()); });
    }
    return true;
  });
  if (!done) {
    std::fprintf(stderr, "zemtar verify: stopped after %llu pages checked (%llu of them missing or wrong)\n", U(checked), U(bad));
    return FinishOutput(InterruptedStatus());
  }
  if (bad == 0) {
    std::printf("%llu pages checked: all right (by the Baillie-PSW test)\n", U(checked));
  } else {
    std::printf("%llu of %llu pages missing or wrong\n", U(bad), U(checked));
  }
  return FinishOutput(bad == 0 ? 0 : kExitFailure);
}

int WideStats(const PagesArguments& args, const std::vector<PageRange>& pages, Format format, bool with_expected) {
  Print(StatsHeader(format, true, with_expected, EnglishHeading));
  WidePageStats total;
  // The predictions of each page and of all of them, from their heights and widths.
  Expectation total_expected;
  const auto predicted = [&](const Expectation& e) { return with_expected ? &e : nullptr; };
  std::uint64_t rows = 0;
  const auto work = [](std::uint64_t page, int threads, const std::stop_token& stop) {
    return WideStatsOf(page, WidePagePrimes(page, threads, stop));
  };
  const bool done =
      EachPage<WidePageStats>(args, "stats", pages, work, [&](std::uint64_t, const WidePageStats& s, Progress& progress) {
        Expectation expected;
        if (with_expected) {
          expected.AddWide(s.first_number, s.last_number);
          total_expected.AddWide(s.first_number, s.last_number);
        }
        progress.Output([&] { Print(WideStatsRow(s, format, rows == 0, WideRowColumns{false, true, predicted(expected)})); });
        AddWideStats(total, s, rows++ == 0);
        return true;
      });
  if (done && rows > 1) Print(WideStatsRow(total, format, false, WideRowColumns{true, true, predicted(total_expected)}));
  Print(ListEnd(format, rows > 0));
  if (!done) {
    std::fprintf(stderr, "zemtar stats: stopped after %llu of %llu pages; no total is printed\n", U(rows),
                 U(PageList(pages).Count()));
    return FinishOutput(InterruptedStatus());
  }
  return FinishOutput(0);
}

int WideExport(std::uint64_t page, const std::filesystem::path& atlas, const std::filesystem::path& output, int scale,
               PageColours palette, bool caption) {
  PageImage image;
  const std::filesystem::path path = PageFilePath(atlas, page);
  const std::optional<std::string> wrong = IsRegularFile(path) ? ReadWideFile(path, page, image) : std::string();
  if (wrong) {
    // A file that is no good is told and the page drawn in memory; none is drawn.
    if (!wrong->empty()) std::fprintf(stderr, "zemtar export: %s; the page is drawn in memory\n", wrong->c_str());
    const std::stop_token stop = InterruptToken();  // before the threads: they inherit its blocked signals
    {
      Progress progress(1, "export", true, {.place = [page] { return "page " + std::to_string(page); }, .unit = " pages"});
      image = DrawWidePage(page, 0, stop);
    }
    if (stop.stop_requested()) {
      std::fprintf(stderr, "zemtar export: stopped before page %llu was drawn; nothing is written\n", U(page));
      return InterruptedStatus();
    }
  }
  return ExportImage(page, image, output, scale, palette, caption);
}

}  // namespace zemtar
