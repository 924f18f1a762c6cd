#include "atlas/batch.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "atlas/scan.h"
#include "files/files.h"
#include "page/figures.h"
#include "page/masks.h"
#include "page/model.h"
#include "page/primality.h"
#include "page/stats.h"
#include "pagefile/atlas_files.h"
#include "pagefile/page_file.h"
#include "pagefile/pcx.h"
#include "parallel/run.h"

namespace zemtar {
namespace {

std::string PlaceText(std::uint64_t n) {
  const AtlasPlace place = AtlasPlaceOf(n);
  return "row " + std::to_string(place.row) + ", x " + std::to_string(PixelOfNumber(n, place));
}

}  // namespace

std::optional<std::string> FirstWrong(std::uint64_t page, const PageImage& image) {
  const std::uint64_t first = FirstNumberOf(page);
  const std::uint64_t numbers = NumbersOn(page);
  for (int y = 0; y < kPageRows; ++y) {
    for (int x = 0; x < kScreenWidth; x += 2) {
      const std::uint8_t mask = GroupMaskAt(image, x, y);
      const std::uint64_t base = static_cast<std::uint64_t>(kNumbersPerRow) * static_cast<std::uint64_t>(y) +
                                 static_cast<std::uint64_t>(kNumbersPerPixel) * static_cast<std::uint64_t>(x);
      for (std::size_t i = 0; i < 8; ++i) {
        // Offsets from the page's start: past its end (2^64 - 1 on the last page) no
        // number has a bit, and nothing is added that could pass 2^64.
        const std::uint64_t offset = base + static_cast<std::uint64_t>(kCandidateOffsets[i]);
        const bool beyond = offset >= numbers;
        const bool want = !beyond && IsMarked(first + offset);
        const bool have = ((mask >> i) & 1) != 0;
        if (want == have) continue;
        if (beyond) return "wrong at " + PlaceText(offset) + ": beyond the page's numbers every pixel is 0";
        const std::uint64_t n = first + offset;
        return "wrong at number " + std::to_string(n) + " (" + PlaceText(n) +
               "): " + (have ? "marked prime, but it is not" : "not marked, but it is prime");
      }
    }
  }
  return std::nullopt;
}

void AddStats(PageStats& total, const PageStats& s, bool first) {
  if (first) {
    total = s;
    return;
  }
  total.first_number = std::min(total.first_number, s.first_number);
  total.last_number = std::max(total.last_number, s.last_number);
  // The largest gap's size and start go together: the page's when its gap is larger,
  // or as large and earlier.
  const bool larger_gap =
      s.max_gap > total.max_gap || (s.max_gap == total.max_gap && s.max_gap != 0 && s.max_gap_start < total.max_gap_start);
  for (const PageFigure& figure : kPageFigures) {
    std::uint64_t& sum = total.*figure.value;
    const std::uint64_t value = s.*figure.value;
    switch (figure.total) {
      case PageFigure::Total::kSum: sum += value; break;
      case PageFigure::Total::kLargestGap:
        if (larger_gap) sum = value;
        break;
      case PageFigure::Total::kFirst:
        // The lowest of the pages' first primes; 0 is a page without one.
        if (value != 0 && (sum == 0 || value < sum)) sum = value;
        break;
      case PageFigure::Total::kLast: sum = std::max(sum, value); break;
    }
  }
  for (const PageFigure& figure : kPairFigures) total.*figure.value += s.*figure.value;
}

namespace {

// Pages per chunk: consecutive pages share one prime stream.
constexpr std::uint64_t kChunk = 8;

// Runs work(pages, first, n, outcomes) over the pages on all cores and tells the
// outcomes in page order.
template <typename Work>
bool RunPages(const BatchOptions& options, Work work, const PageOutcomes& told) {
  const PageList pages(options.pages);
  return RunInOrder<PageOutcome>(
      pages.Count(), Threads(options.threads), Chunks{kChunk, kChunk}, options.stop,
      [&](std::uint64_t first, std::uint64_t n, std::vector<PageOutcome>& out) {
        work(pages, first, n, out);
        if (options.pages_done) options.pages_done(n);
      },
      [&](std::uint64_t index, const PageOutcome& o) { return told(pages.At(index), o); });
}

}  // namespace

bool BuildPages(const BatchOptions& options, bool force, const PageOutcomes& told) {
  return RunPages(
      options,
      [&](const PageList& pages, std::uint64_t first, std::uint64_t n, std::vector<PageOutcome>& out) {
        PageSource source(options.atlas, pages.At(first + n - 1));
        PageImage image;
        for (std::uint64_t k = 0; k < n && !options.stop.stop_requested(); ++k) {
          const std::uint64_t page = pages.At(first + k);
          PageOutcome& o = out[static_cast<std::size_t>(k)];
          // Page 0 keeps whichever spelling is there already (zemtar0 writes PRIME000.pcx).
          const std::filesystem::path path = page == 0 ? FindPageFile(options.atlas, 0) : PageFilePath(options.atlas, page);
          if (!force && IsRegularFile(path)) {
            // A kept file must hold its page intact; one written before files were
            // stamped gets its stamp once its primes have been counted right.
            bool unstamped = false;
            if (ReadPageFile(path, page, image, &o.message, &unstamped)) {
              o.kind = PageOutcome::kKept;
              if (unstamped && !ReplaceFileAtomically(path, EncodePageFile(image, page), &o.message))
                o.kind = PageOutcome::kError;
              continue;
            }
            o.kind = PageOutcome::kRebuilt;
          }
          source.Build(page, image);
          std::error_code ec;
          std::filesystem::create_directories(path.parent_path(), ec);
          if (!ReplaceFileAtomically(path, EncodePageFile(image, page), &o.message)) o.kind = PageOutcome::kError;
        }
      },
      told);
}

bool VerifyPages(const BatchOptions& options, const PageOutcomes& told) {
  return RunPages(
      options,
      [&](const PageList& pages, std::uint64_t first, std::uint64_t n, std::vector<PageOutcome>& out) {
        PageImage image;
        for (std::uint64_t k = 0; k < n && !options.stop.stop_requested(); ++k) {
          const std::uint64_t page = pages.At(first + k);
          PageOutcome& o = out[static_cast<std::size_t>(k)];
          const std::filesystem::path path = FindPageFile(options.atlas, page);
          if (!PathExists(path)) {
            o.kind = PageOutcome::kMissing;
            o.message = "missing (" + path.string() + ")";
          } else if (!ReadPageFile(path, page, image, &o.message)) {
            o.kind = PageOutcome::kWrong;
          } else if (const auto wrong = FirstWrong(page, image)) {
            o.kind = PageOutcome::kWrong;
            o.message = *wrong;
          }
        }
      },
      told);
}

std::optional<std::string> CheckPageFile(const std::filesystem::path& file, std::uint64_t page) {
  PageImage image;
  std::string error;
  if (!ReadPageFile(file, page, image, &error)) return error;
  KeepBelow2To64(page, image);
  return FirstWrong(page, image);
}

ScanJob JobOf(const BatchOptions& options, const PageList& pages) {
  ScanJob job;
  job.count = pages.Count();
  job.page_at = [&pages](std::uint64_t k) { return pages.At(k); };
  job.atlas = options.atlas;
  job.bad_files = options.bad_files;
  job.threads = options.threads;
  job.stop = options.stop;
  job.done = options.pages_done;
  // Work over every page of a list need not stop early: it starts with longer chunks,
  // and high up each thread's share is one chunk.
  job.chunks = {kChunk, kScanChunks.most};
  job.search = false;
  return job;
}

bool ScanFigures(const ScanJob& job, const std::function<bool(const PageStats& stats)>& told, std::string* error) {
  return ScanPages<PageStats>(
      job,
      Overloaded{[](std::uint64_t page, const PageImage& image, const PageImage* next, PageStats& stats) {
                   stats = ComputeStats(page, image, next);
                 },
                 [](PrimeRun& run, PageStats& stats) { stats = StatsOfRun(run); }},
      [&](std::uint64_t, std::uint64_t, const PageStats& stats) { return told(stats); }, error);
}

bool ScanStats(const BatchOptions& options, const PageOutcomes& told) {
  const PageList pages(options.pages);
  std::string error;
  bool stopped = false;
  const bool ok = ScanFigures(
      JobOf(options, pages),
      [&](const PageStats& stats) {
        PageOutcome o;
        o.stats = stats;
        if (told(stats.page, o)) return true;
        stopped = true;
        return false;
      },
      &error);
  if (!ok) {
    PageOutcome o;
    o.kind = PageOutcome::kError;
    o.message = error;
    told(0, o);
    return false;
  }
  return !stopped && !options.stop.stop_requested();
}

}  // namespace zemtar
