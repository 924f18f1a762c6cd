#include "atlas/commands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "atlas/output.h"
#include "atlas/pages.h"
#include "atlas/png.h"
#include "atlas/run.h"
#include "page/builder.h"
#include "page/model.h"
#include "page/primality.h"
#include "page/stats.h"
#include "pagefile/atlas_files.h"
#include "pagefile/pcx.h"
#include "platform/files.h"

namespace zemtar {
namespace {

// Pages per piece of work: consecutive pages share one prime stream.
constexpr std::uint64_t kChunk = 8;

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string PlaceText(std::uint64_t n) {
  const GroupPlace place = PlaceOf(n);
  return "row " + std::to_string(place.row) + ", x " + std::to_string(place.x + (n % 30 >= 15 ? 1 : 0));
}

// The first group of the image that does not hold exactly the primes of the page,
// by the Miller-Rabin test, and whether the blank end of the last row is blank.
std::optional<std::string> FirstWrong(std::uint64_t page, const PageImage& image) {
  for (int y = 0; y < kPageRows; ++y) {
    for (int x = 0; x < kScreenWidth; x += 2) {
      const std::uint8_t mask = MaskOfCodes(image.At(x, y), image.At(x + 1, y));
      const std::uint64_t base = GroupStart(page, x, y);
      const bool beyond = y == kLastPageRow && x >= kContentLimitX;
      for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t n = base + static_cast<std::uint64_t>(kCandidateOffsets[i]);
        // Page 0 marks the number 1 in the place of 2, 3 and 5.
        const bool want = !beyond && ((page == 0 && n == 1) || IsPrime(n));
        const bool have = ((mask >> i) & 1) != 0;
        if (want == have) continue;
        if (beyond) {
          return "wrong at " + PlaceText(n - page * kPageStride) + ": beyond the page's numbers every pixel is 0";
        }
        return "wrong at number " + std::to_string(n) + " (" + PlaceText(n) + "): " +
               (have ? "marked prime, but it is not" : "not marked, but it is prime");
      }
    }
  }
  return std::nullopt;
}

struct Outcome {
  enum Kind { kDone, kKept, kMissing, kWrong, kError } kind = kDone;
  std::string message;
  PageStats stats;
};

// Runs a batch over the pages and reports how it ended: the worst outcome decides.
template <typename Work, typename Emit>
int RunBatch(const BatchOptions& options, const char* label, Work work, Emit emit) {
  InstallInterruptHandlers();
  const PageList pages(options.pages);
  Progress progress(pages.Count(), label, !options.quiet);
  bool ok = true;
  try {
    ok = RunInOrder<Outcome>(
        pages.Count(), Threads(options.threads), kChunk,
        [&](std::uint64_t first, std::uint64_t n, std::vector<Outcome>& out) {
          work(pages, first, n, out);
          progress.Add(n);
        },
        [&](std::uint64_t index, const Outcome& o) { return emit(pages.At(index), o); });
  } catch (const std::exception& e) {
    progress.Finish();
    std::fprintf(stderr, "zemtar: %s\n", e.what());
    return kExitFailure;
  }
  progress.Finish();
  if (Interrupted()) return kExitInterrupted;
  return ok ? 0 : kExitFailure;
}

}  // namespace

int BuildCommand(const BatchOptions& options, bool force) {
  std::uint64_t built = 0;
  std::uint64_t kept = 0;
  bool failed = false;
  const int status = RunBatch(
      options, "build",
      [&](const PageList& pages, std::uint64_t first, std::uint64_t n, std::vector<Outcome>& out) {
        PageSource source(options.atlas, pages.At(first + n - 1));
        PageImage image;
        for (std::uint64_t k = 0; k < n && !Interrupted(); ++k) {
          const std::uint64_t page = pages.At(first + k);
          Outcome& o = out[static_cast<std::size_t>(k)];
          // Page 0 keeps whichever spelling is there already (zemtar0 writes PRIME000.pcx).
          const std::filesystem::path path = page == 0 ? FindPageFile(options.atlas, 0) : PageFilePath(options.atlas, page);
          if (!force && IsRegularFile(path)) {
            o.kind = Outcome::kKept;
            continue;
          }
          source.Build(page, image);
          std::error_code ec;
          std::filesystem::create_directories(path.parent_path(), ec);
          if (!ReplaceFileAtomically(path, EncodePageFile(image), &o.message)) o.kind = Outcome::kError;
        }
      },
      [&](std::uint64_t, const Outcome& o) {
        if (o.kind == Outcome::kError) {
          std::fprintf(stderr, "zemtar build: %s\n", o.message.c_str());
          failed = true;
          return false;
        }
        ++(o.kind == Outcome::kKept ? kept : built);
        return true;
      });
  if (status == kExitInterrupted) {
    std::fprintf(stderr, "zemtar build: stopped after %llu pages; run it again to build the rest\n",
                 static_cast<unsigned long long>(built + kept));
    return status;
  }
  if (failed || status != 0) return kExitFailure;
  std::printf("%llu pages built, %llu already there, in %s\n", static_cast<unsigned long long>(built),
              static_cast<unsigned long long>(kept), options.atlas.string().c_str());
  return FinishOutput(0);
}

int VerifyCommand(const BatchOptions& options) {
  std::uint64_t checked = 0;
  std::uint64_t bad = 0;
  const int status = RunBatch(
      options, "verify",
      [&](const PageList& pages, std::uint64_t first, std::uint64_t n, std::vector<Outcome>& out) {
        PageImage image;
        for (std::uint64_t k = 0; k < n && !Interrupted(); ++k) {
          const std::uint64_t page = pages.At(first + k);
          Outcome& o = out[static_cast<std::size_t>(k)];
          const std::filesystem::path path = FindPageFile(options.atlas, page);
          if (!PathExists(path)) {
            o.kind = Outcome::kMissing;
            o.message = "missing (" + path.string() + ")";
          } else if (!ReadPageFile(path, image, &o.message)) {
            o.kind = Outcome::kWrong;
          } else if (const auto wrong = FirstWrong(page, image)) {
            o.kind = Outcome::kWrong;
            o.message = *wrong;
          }
        }
      },
      [&](std::uint64_t page, const Outcome& o) {
        ++checked;
        if (o.kind != Outcome::kDone) {
          ++bad;
          std::printf("page %llu: %s\n", static_cast<unsigned long long>(page), o.message.c_str());
        }
        return true;
      });
  if (status == kExitInterrupted) return status;
  if (bad == 0 && status == 0) {
    std::printf("%llu pages checked: all right\n", static_cast<unsigned long long>(checked));
  } else {
    std::printf("%llu of %llu pages missing or wrong\n", static_cast<unsigned long long>(bad),
                static_cast<unsigned long long>(checked));
  }
  return FinishOutput(bad == 0 && status == 0 ? 0 : kExitFailure);
}

int VerifyFileCommand(const std::filesystem::path& file, std::uint64_t page) {
  PageImage image;
  std::string error;
  if (!ReadPageFile(file, image, &error)) {
    std::fprintf(stderr, "zemtar verify: %s\n", error.c_str());
    return kExitFailure;
  }
  if (const auto wrong = FirstWrong(page, image)) {
    std::printf("%s as page %llu: %s\n", file.string().c_str(), static_cast<unsigned long long>(page), wrong->c_str());
    return FinishOutput(kExitFailure);
  }
  std::printf("%s as page %llu: all right\n", file.string().c_str(), static_cast<unsigned long long>(page));
  return FinishOutput(0);
}

int StatsCommand(const BatchOptions& options, Format format) {
  PrintStatsHeader(format);
  bool first_row = true;
  bool failed = false;
  const int status = RunBatch(
      options, "stats",
      [&](const PageList& pages, std::uint64_t first, std::uint64_t n, std::vector<Outcome>& out) {
        PageSource source(options.atlas, pages.At(first + n - 1) + 1);
        std::string error;
        const bool ok = WalkPages(
            source, n, [&](std::uint64_t k) { return pages.At(first + k); },
            [&](std::uint64_t k, std::uint64_t page, const PageImage& image, const PageImage* next) {
              out[static_cast<std::size_t>(k)].stats = ComputeStats(page, image, next);
            },
            [] { return Interrupted(); }, &error);
        if (!ok && !Interrupted()) {
          // The first page not done carries the message.
          for (Outcome& o : out) {
            if (o.stats.last_number == 0) {
              o.kind = Outcome::kError;
              o.message = error;
              break;
            }
          }
        }
      },
      [&](std::uint64_t, const Outcome& o) {
        if (o.kind == Outcome::kError) {
          std::fprintf(stderr, "zemtar stats: %s\n", o.message.c_str());
          failed = true;
          return false;
        }
        PrintStats(o.stats, format, first_row);
        first_row = false;
        return true;
      });
  PrintStatsEnd(format, !first_row);
  if (failed) return FinishOutput(kExitFailure);
  return FinishOutput(status);
}

int ExportCommand(std::uint64_t page, const std::filesystem::path& atlas, const std::filesystem::path& output, int scale,
                  ExportPalette palette) {
  PageImage image;
  std::string error;
  PageSource source(atlas, page);
  if (!source.Get(page, image, &error)) {
    std::fprintf(stderr, "zemtar export: %s\n", error.c_str());
    return kExitFailure;
  }
  Palette colours = kDefaultPalette;
  if (palette == ExportPalette::kTwin) {
    const std::array<int, 16> twin = BuildExplorerPalette();
    for (std::size_t i = 0; i < 16; ++i) colours[i] = static_cast<std::uint8_t>(twin[i]);
  }
  const auto png = EncodePng(image.View(), colours, scale, &error);
  if (!png || !ReplaceFileAtomically(output, *png, &error)) {
    std::fprintf(stderr, "zemtar export: %s\n", error.c_str());
    return kExitFailure;
  }
  std::printf("page %llu written to %s (%d x %d)\n", static_cast<unsigned long long>(page), output.string().c_str(),
              kScreenWidth * scale, kPageImageRows * scale);
  return FinishOutput(0);
}

int WhereCommand(std::uint64_t number) {
  const GroupPlace place = PlaceOf(number);
  const std::uint64_t base = GroupStart(place.page, place.x, place.row);
  const bool right = number % 30 >= 15;
  std::printf("number %llu\n", static_cast<unsigned long long>(number));
  std::printf("page   %llu (%s)\n", static_cast<unsigned long long>(place.page), PageFileName(place.page).c_str());
  std::printf("row    %d\n", place.row);
  std::printf("x      %d (%s pixel of the pair %d, %d)\n", place.x + (right ? 1 : 0), right ? "right" : "left",
              place.x, place.x + 1);
  std::printf("group  %llu to %llu\n", static_cast<unsigned long long>(base), static_cast<unsigned long long>(base + 29));
  if (place.candidate < 0) {
    std::printf("prime  %s (a multiple of 2, 3 or 5, without a bit)\n", IsPrime(number) ? "yes" : "no");
  } else {
    std::printf("prime  %s (bit %d of its pixel)\n", IsPrime(number) ? "yes" : "no",
                place.candidate < 4 ? place.candidate : 7 - place.candidate);
  }
  return FinishOutput(0);
}

}  // namespace zemtar
