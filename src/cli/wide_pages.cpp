#include "cli/wide_pages.h"

#include <cstdio>

#include "atlas/wide_pages.h"
#include "cli/progress.h"
#include "files/files.h"
#include "pagefile/atlas_files.h"
#include "pagefile/page_file.h"
#include "pagefile/pcx.h"
#include "report/wide_tables.h"

namespace zemtar {
namespace {

unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// Each page of the list once, in order, until Ctrl+C; false when stopped.
template <typename Fn>
bool EachPage(const std::vector<PageRange>& ranges, Fn fn) {
  RefuseRepeatedPages(ranges);
  const PageList list(ranges);
  for (std::uint64_t i = 0; i < list.Count(); ++i) {
    if (Interrupted()) return false;
    if (!fn(list.At(i))) return true;
  }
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
  std::uint64_t built = 0;
  std::uint64_t kept = 0;
  bool failed = false;
  const bool done = EachPage(pages, [&](std::uint64_t page) {
    const std::filesystem::path path = PageFilePath(args.dir, page);
    if (!force && IsRegularFile(path)) {
      PageImage image;
      const std::optional<std::string> wrong = ReadWideFile(path, page, image);
      if (!wrong) {
        ++kept;
        return true;
      }
      TellLine("zemtar build: " + *wrong + "; rebuilt");
    }
    const PageImage image = DrawWidePage(page, args.threads);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    if (!ReplaceFileAtomically(path, EncodePageFile(image, page), &error)) {
      std::fprintf(stderr, "zemtar build: %s\n", error.c_str());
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
  const bool done = EachPage(pages, [&](std::uint64_t page) {
    const std::filesystem::path path = PageFilePath(args.dir, page);
    std::optional<std::string> wrong;
    PageImage image;
    if (!IsRegularFile(path)) {
      wrong = "missing (" + path.string() + ")";
    } else {
      wrong = ReadWideFile(path, page, image);
      if (!wrong) wrong = CheckWidePage(page, image, args.threads);
    }
    ++checked;
    if (wrong) {
      ++bad;
      std::printf("page %llu: %s\n", U(page), wrong->c_str());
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
  const bool done = EachPage(pages, [&](std::uint64_t page) {
    const WidePageStats s = WideStatsOf(page, WidePagePrimes(page, args.threads, InterruptToken()));
    if (Interrupted()) return false;
    Expectation expected;
    if (with_expected) {
      expected.AddWide(s.first_number, s.last_number);
      total_expected.AddWide(s.first_number, s.last_number);
    }
    Print(WideStatsRow(s, format, rows == 0, WideRowColumns{false, true, predicted(expected)}));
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
    image = DrawWidePage(page, 0);
  }
  return ExportImage(page, image, output, scale, palette, caption);
}

}  // namespace zemtar
