#include "atlas/commands.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <primesieve.hpp>
#include <system_error>

#include "atlas/output.h"
#include "atlas/page_cache.h"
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
  enum Kind { kDone, kKept, kRebuilt, kMissing, kWrong, kError } kind = kDone;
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

// Adds a page's figures to the total of the pages before it: counts add up (a
// pattern or gap counts on the page of its first prime), the range and the primes
// reach from the lowest to the highest, and the largest gap is the largest of the
// pages' largest gaps, the lowest of equal ones.
void AddStats(PageStats& total, const PageStats& s, bool first) {
  if (first) {
    total = s;
    return;
  }
  total.first_number = std::min(total.first_number, s.first_number);
  total.last_number = std::max(total.last_number, s.last_number);
  total.primes += s.primes;
  total.twins += s.twins;
  total.triplets += s.triplets;
  total.quadruplets += s.quadruplets;
  total.quintuplets += s.quintuplets;
  total.sextuplets += s.sextuplets;
  if (s.max_gap > total.max_gap || (s.max_gap == total.max_gap && s.max_gap != 0 && s.max_gap_start < total.max_gap_start)) {
    total.max_gap = s.max_gap;
    total.max_gap_start = s.max_gap_start;
  }
  if (s.first_prime != 0 && (total.first_prime == 0 || s.first_prime < total.first_prime)) total.first_prime = s.first_prime;
  total.last_prime = std::max(total.last_prime, s.last_prime);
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
            // A kept file must hold its page intact; one written before files were
            // stamped gets its stamp once its primes have been counted right.
            bool unstamped = false;
            if (ReadPageFile(path, page, image, &o.message, &unstamped)) {
              o.kind = Outcome::kKept;
              if (unstamped && !ReplaceFileAtomically(path, EncodePageFile(image, page), &o.message)) o.kind = Outcome::kError;
              continue;
            }
            o.kind = Outcome::kRebuilt;
          }
          source.Build(page, image);
          std::error_code ec;
          std::filesystem::create_directories(path.parent_path(), ec);
          if (!ReplaceFileAtomically(path, EncodePageFile(image, page), &o.message)) o.kind = Outcome::kError;
        }
      },
      [&](std::uint64_t, const Outcome& o) {
        if (o.kind == Outcome::kError) {
          std::fprintf(stderr, "zemtar build: %s\n", o.message.c_str());
          failed = true;
          return false;
        }
        if (o.kind == Outcome::kRebuilt) TellLine("zemtar build: " + o.message + "; rebuilt");
        ++(o.kind == Outcome::kKept ? kept : built);
        return true;
      });
  if (status == kExitInterrupted) {
    std::fprintf(stderr, "zemtar build: stopped after %llu pages built (%llu were there already); run it again to build the rest\n",
                 static_cast<unsigned long long>(built), static_cast<unsigned long long>(kept));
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
          } else if (!ReadPageFile(path, page, image, &o.message)) {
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
  if (!ReadPageFile(file, page, image, &error)) {
    std::printf("%s as page %llu: %s\n", file.string().c_str(), static_cast<unsigned long long>(page), error.c_str());
    return FinishOutput(kExitFailure);
  }
  if (const auto wrong = FirstWrong(page, image)) {
    std::printf("%s as page %llu: %s\n", file.string().c_str(), static_cast<unsigned long long>(page), wrong->c_str());
    return FinishOutput(kExitFailure);
  }
  std::printf("%s as page %llu: all right\n", file.string().c_str(), static_cast<unsigned long long>(page));
  return FinishOutput(0);
}

int StatsCommand(const BatchOptions& options, Format format) {
  const BadFilePolicy bad_files = TellBadFiles("stats", options.strict);
  PrintStatsHeader(format);
  bool first_row = true;
  bool failed = false;
  PageStats total;
  std::uint64_t rows = 0;
  const int status = RunBatch(
      options, "stats",
      [&](const PageList& pages, std::uint64_t first, std::uint64_t n, std::vector<Outcome>& out) {
        PageSource source(options.atlas, pages.At(first + n - 1) + 1, bad_files);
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
        AddStats(total, o.stats, rows++ == 0);
        return true;
      });
  if (!failed && status == 0 && rows > 1) PrintStatsTotal(total, format);
  PrintStatsEnd(format, !first_row);
  if (failed) return FinishOutput(kExitFailure);
  return FinishOutput(status);
}

int ExportCommand(std::uint64_t page, const std::filesystem::path& atlas, const std::filesystem::path& output, int scale,
                  ExportPalette palette, bool strict) {
  PageImage image;
  std::string error;
  PageSource source(atlas, page, TellBadFiles("export", strict));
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
  if (!png) {
    std::fprintf(stderr, "zemtar export: %s\n", error.c_str());
    return kExitFailure;
  }
  if (output == "-") {
    // The picture itself on standard output, for a pipe; the report goes to standard error.
    if (std::fwrite(png->data(), 1, png->size(), stdout) != png->size()) return FinishOutput(kExitFailure);
    const int status = FinishOutput(0);
    if (status == 0) {
      std::fprintf(stderr, "page %llu written to standard output (%d x %d)\n", static_cast<unsigned long long>(page),
                   kScreenWidth * scale, kPageImageRows * scale);
    }
    return status;
  }
  if (!ReplaceFileAtomically(output, *png, &error)) {
    std::fprintf(stderr, "zemtar export: %s\n", error.c_str());
    return kExitFailure;
  }
  std::printf("page %llu written to %s (%d x %d)\n", static_cast<unsigned long long>(page), output.string().c_str(),
              kScreenWidth * scale, kPageImageRows * scale);
  return FinishOutput(0);
}

int WhereCommand(const WhereOptions& options) {
  const std::uint64_t number = options.number;
  const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  const GroupPlace place = PlaceOf(number);
  const std::uint64_t base = GroupStart(place.page, place.x, place.row);
  const bool right = number % 30 >= 15;
  // Page 0 is found in any letter case; "./" in front of a name helps nobody.
  const std::filesystem::path file = FindPageFile(options.atlas, place.page).lexically_normal();
  std::printf("number %llu\n", u(number));
  std::printf("page   %llu (%s)\n", u(place.page), PageFileName(place.page).c_str());
  std::printf("file   %s (%s)\n", file.string().c_str(), IsRegularFile(file) ? "exists" : "missing");
  std::printf("row    %d\n", place.row);
  std::printf("x      %d (%s pixel of the pair %d, %d)\n", place.x + (right ? 1 : 0), right ? "right" : "left", place.x,
              place.x + 1);
  std::printf("group  %llu to %llu\n", u(base), u(base + 29));
  if (number == 2 || number == 3 || number == 5) {
    std::printf("prime  yes, without a bit of its own (page 0 marks 1 in the place of 2, 3 and 5)\n");
  } else if (place.candidate < 0) {
    std::printf("prime  no (a multiple of 2, 3 or 5, without a bit)\n");
  } else {
    const int bit = place.candidate < 4 ? place.candidate : 7 - place.candidate;
    if (number == 1) {
      std::printf("prime  no (bit %d of its pixel, which page 0 sets for 2, 3 and 5)\n", bit);
    } else {
      std::printf("prime  %s (bit %d of its pixel)\n", IsPrime(number) ? "yes" : "no", bit);
    }
  }
  if (number <= 2) {
    std::printf("prev   none (no prime lies below 2)\n");
  } else {
    // The hint below the number keeps primesieve from sieving far down: ten times faster near 2^64.
    primesieve::iterator it(number - 1, number > 10'000 ? number - 10'000 : 0);
    std::printf("prev   %llu\n", u(it.prev_prime()));
  }
  // The last page ends below the largest prime under 2^64: there is always a next one.
  primesieve::iterator it(number + 1, number + 10'000);  // no gap below 2^64 is that long
  std::printf("next   %llu\n", u(it.next_prime()));
  if (options.count) {
    // Counting takes seconds from 10^17 on and minutes near 2^64: what is known is
    // shown first.
    if (FinishOutput(0) != 0) return kExitFailure;
    try {
      std::printf("pi     %llu (primes up to %llu)\n", u(PrimeCounts::Pi(number)), u(number));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zemtar where: primecount could not count: %s\n", e.what());
      return FinishOutput(kExitFailure);
    }
  }
  return FinishOutput(0);
}

}  // namespace zemtar
