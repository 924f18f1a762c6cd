// The batch scan that find, stats and index build share: the pages of a list, each
// with a look at its neighbour, on all cores, results handed on in the list's order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "atlas/page_source.h"
#include "files/files.h"
#include "page/model.h"
#include "page/stream.h"
#include "pagefile/atlas_files.h"
#include "parallel/budget.h"
#include "parallel/run.h"

namespace zemtar {

// Pages per chunk where prime streams start quickly: consecutive pages share one
// prime stream. The first chunks are small, so that a search that has its hits stops
// soon; later ones grow, so that a long scan starts few streams, and stay small enough
// that every core is busy to the end. Higher up (scan::PlanOf) a stream's start
// costs more than its pages, and chunks are as long as a thread's share.
inline constexpr Chunks kScanChunks{4, 64};

// How many pages' sieving the start of one prime stream costs at the height of `page`:
// before its first prime libprimesieve makes the sieving primes below the square root
// of the stream's end and finds the first multiple of each. Measured as the time of a
// stream of one page less that of one page in a stream of 33, on one core
// (bench/prime_run_start prints the measurement beside this).
inline double StreamStartPages(std::uint64_t page) {
  struct Row {
    double height;  // log10 of the page's first number
    double pages;
  };
  static constexpr Row kMeasured[] = {
      {11.0, 1.2}, {12.0, 1.8}, {13.0, 2.9}, {14.0, 4.7}, {15.0, 9.3},
      {16.0, 12},  {17.0, 15},  {18.0, 21},  {19.0, 50},  {19.266, 56},
  };
  constexpr std::size_t kRows = std::size(kMeasured);
  const double height = std::log10(std::max(1.0, static_cast<double>(page) * static_cast<double>(kNumbersPerAtlasPage)));
  if (height <= kMeasured[0].height) return kMeasured[0].pages;
  if (height >= kMeasured[kRows - 1].height) return kMeasured[kRows - 1].pages;
  std::size_t r = 0;
  while (kMeasured[r + 1].height < height) ++r;
  const double t = (height - kMeasured[r].height) / (kMeasured[r + 1].height - kMeasured[r].height);
  return kMeasured[r].pages + t * (kMeasured[r + 1].pages - kMeasured[r].pages);
}

// From where a stream's start costs more than this many pages, a scan is cut into
// chunks of a thread's share (scan::PlanOf): from about 10^14 on.
inline constexpr double kFewPages = 4;
// A thread's share is at least this many times as long as its stream's start costs, so
// that the starts of all streams together cost at most half as much again as the start
// and the pages of one: near 10^18 42 pages, and 100 pages run on two threads.
inline constexpr double kShareOfStarts = 2;
// The most one prime stream of a scan without a budget holds, by PrimeRunBytes (which
// runs high past 64 pages): about 180 pages near 10^18, 100 near 2^64, so that -j 1
// does 100 pages near 10^18 in one stream; a core holds one stream at a time.
inline constexpr std::size_t kStreamBytes = std::size_t{256} << 20;
// The most pages of one stream where its memory hardly grows with its length (below
// about 10^16): a few seconds on a core, what a stop may cost of a chunk under way.
inline constexpr std::uint64_t kMostPagesOfAScanStream = 1024;

struct ScanJob {
  std::uint64_t count = 0;                                // pages in the scan
  std::function<std::uint64_t(std::uint64_t k)> page_at;  // the k-th page, in the order results come
  std::function<bool(std::uint64_t page)> skip;           // pages that need not be read (none when empty)
  std::filesystem::path atlas = ".";
  BadFilePolicy bad_files;
  int threads = 0;  // 0: all cores
  std::stop_token stop;
  std::function<void(std::uint64_t pages)> done;  // pages finished, told from the worker threads
  Chunks chunks = kScanChunks;                    // pages per chunk, where streams start quickly
  // A search may stop at its first hits, so its first chunks stay small; a scan of
  // every page of a list (stats, index build) has no early stop.
  bool search = true;
  // When given, every stretch of pages a worker looks at first takes a lease of one
  // core and the memory it will hold from here (a prime stream's PrimeRunBytes, a page
  // file's image), waiting for it, so that scans sharing the budget never hold more;
  // a stream larger than a quarter of the budget is cut into shorter ones.
  Budget* budget = nullptr;
};

// The fewest prime streams a budget holds at once, when each is cut to fit (scan::ScanChunk).
inline constexpr std::size_t kStreamsAtOnce = 4;
// The memory a worker holds while it reads page files: the page and its neighbour, decoded.
inline constexpr std::size_t kFileStretchBytes = std::size_t{4} << 20;

// One callable of several lambdas: ScanPages's look has one for pages read from
// their files and one for pages from a prime stream.
template <class... Fns>
struct Overloaded : Fns... {
  using Fns::operator()...;
};

// The pieces of ScanPages.
namespace scan {

// The most a prime stream of the job may hold: a quarter of its budget, or kStreamBytes.
inline std::size_t StreamBytes(const ScanJob& job) {
  return job.budget != nullptr ? job.budget->Bytes() / kStreamsAtOnce : kStreamBytes;
}

// The longest stream from `page` on (at least one page, at most kMostPagesOfAScanStream) that holds
// no more than `bytes`.
inline std::uint64_t LongestStream(std::uint64_t page, std::size_t bytes) {
  std::uint64_t lo = 1;  // fits, or is the least
  std::uint64_t hi = kMostPagesOfAScanStream;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo + 1) / 2;
    if (PrimeRunBytes(page, page + mid - 1) <= bytes) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// How a scan runs: its chunks and the threads that take them.
struct ScanPlan {
  Chunks chunks;
  int threads = 1;
};

// How the job's pages are cut into chunks on at most `threads` threads. Where a stream
// starts quickly, as the job says, on all of them. Higher up, where its start costs
// more than kFewPages pages, each thread's share of the pages is one chunk and one
// stream: as many shares as there are threads, but none shorter than kShareOfStarts
// times what its stream's start costs, so that a short list runs on fewer threads
// instead of spending its time starting streams; and none longer than a stream may be
// (StreamBytes, kMostPagesOfAScanStream), after which the chunks take turns. A search keeps its
// small first chunks, which grow to a share.
inline ScanPlan PlanOf(const ScanJob& job, int threads) {
  threads = std::max(threads, 1);
  if (job.count == 0) return {job.chunks, threads};
  // The highest page, where streams start slowest: the list runs up or down.
  const std::uint64_t top = std::max(job.page_at(0), job.page_at(job.count - 1));
  const double start = StreamStartPages(top);
  if (start <= kFewPages) return {job.chunks, threads};
  const auto worth = static_cast<std::uint64_t>(std::ceil(kShareOfStarts * start));
  const std::uint64_t shares = std::clamp<std::uint64_t>(job.count / worth, 1, static_cast<std::uint64_t>(threads));
  const std::uint64_t share =
      std::min(job.count / shares + (job.count % shares != 0 ? 1 : 0), LongestStream(top, StreamBytes(job)));
  const int on = static_cast<int>(shares);
  if (job.search) return {Chunks{job.chunks.first, std::max(job.chunks.first, share)}, on};
  return {Chunks{share, share}, on};
}

// One round of a scan: the job's pages offset .. offset+count-1, in chunks on threads.
struct Round {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  int threads = 1;
  Chunks chunks;
};

// The rounds the plan's scan runs in, one after the other. One, unless the job is a
// search high up, where each stream's start costs many pages: it widens as it goes
// without an end. Each round runs one chunk a thread, all of one size, and the next
// has twice the threads and twice the size (up to the plan's), so that a search whose
// hits lie in its first pages has started no more streams than one thread would, and
// a long one soon runs on every thread; once both are the plan's, the rest runs in one
// round in turns, with no wait for a round's last chunk. The rounds follow each other,
// so the results stay in the list's order.
inline std::vector<Round> RoundsOf(const ScanJob& job, const ScanPlan& plan) {
  const bool slow_starts = job.count > 0 && StreamStartPages(std::max(job.page_at(0), job.page_at(job.count - 1))) > kFewPages;
  if (!job.search || !slow_starts || plan.threads == 1) return {{0, job.count, plan.threads, plan.chunks}};
  std::vector<Round> rounds;
  std::uint64_t offset = 0;
  int threads = 1;
  std::uint64_t size = plan.chunks.first;
  while (offset < job.count) {
    if (threads == plan.threads && size == plan.chunks.most) {
      rounds.push_back({offset, job.count - offset, threads, Chunks{size, size}});
      break;
    }
    const std::uint64_t count = std::min(job.count - offset, static_cast<std::uint64_t>(threads) * size);
    rounds.push_back({offset, count, threads, Chunks{size, size}});
    offset += count;
    threads = std::min(2 * threads, plan.threads);
    size = std::min(2 * size, plan.chunks.most);
  }
  return rounds;
}

// A page's result in a chunk, and whether it is there.
template <typename Result>
struct Slot {
  Result result{};
  bool done = false;  // looked at, or skipped
  std::string error;
};

// A page of a chunk to look at, and its slot.
struct Wanted {
  std::uint64_t page;
  std::size_t slot;
  bool has_file = false;
  bool operator<(const Wanted& other) const { return page != other.page ? page < other.page : slot < other.slot; }
};

// The pages first .. first+n-1 of the job that are not skipped (those are done), in
// increasing order, so that neighbours share a stream, each with whether it has a
// file, looked up once.
template <typename Result>
std::vector<Wanted> WantedPages(const ScanJob& job, std::uint64_t first, std::uint64_t n, std::vector<Slot<Result>>& out) {
  std::vector<Wanted> wanted;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t page = job.page_at(first + i);
    if (job.skip && job.skip(page)) {
      out[static_cast<std::size_t>(i)].done = true;
      continue;
    }
    wanted.push_back({page, static_cast<std::size_t>(i)});
  }
  std::sort(wanted.begin(), wanted.end());
  for (Wanted& w : wanted) w.has_file = PathExists(FindPageFile(job.atlas, w.page));
  return wanted;
}

// Looks at the wanted pages i .. j-1, consecutive pages that all have files: read
// from them, each with its neighbour. False, with *page_error, when a file stops it.
template <typename Result, typename Look, typename Told>
bool LookAtFiles(const ScanJob& job, Look& look, const std::vector<Wanted>& wanted, std::size_t i, std::size_t j,
                 std::vector<Slot<Result>>& out, const std::stop_token& stop, Told& told, std::string* page_error) {
  PageSource source(job.atlas, wanted[j - 1].page + 1, job.bad_files);
  return WalkPages(
      source, j - i, [&](std::uint64_t k) { return wanted[i + static_cast<std::size_t>(k)].page; },
      [&](std::uint64_t k, std::uint64_t, const PageImage& image, const PageImage* next) {
        const Wanted& w = wanted[i + static_cast<std::size_t>(k)];
        Slot<Result>& s = out[w.slot];
        look(w.page, image, next, s.result);
        s.done = true;
        told(1);
      },
      [&] { return stop.stop_requested(); }, page_error);
}

// Looks at the wanted pages i .. j-1, consecutive pages without files, from one
// prime stream.
template <typename Result, typename Look, typename Told>
void LookAtRun(Look& look, const std::vector<Wanted>& wanted, std::size_t i, std::size_t j, std::vector<Slot<Result>>& out,
               const std::stop_token& stop, Told& told) {
  PrimeRun run(wanted[i].page, wanted[j - 1].page);
  for (std::size_t k = i; k < j && !stop.stop_requested(); ++k) {
    run.Next();
    Slot<Result>& s = out[wanted[k].slot];
    look(run, s.result);
    s.done = true;
    told(1);
  }
}

// One chunk of the scan, on a worker thread: the job's pages first .. first+n-1 into
// out, and the first page not done carries the message of a page file that stopped it.
// Each page is told to job.done as it is done (skipped ones at once; at the end, those
// a stop left), and final(k) once out[0 .. k) are all done, so that they can be handed
// on before the chunk ends.
template <typename Result, typename Look, typename Final>
void ScanChunk(const ScanJob& job, Look& look, std::uint64_t first, std::uint64_t n, std::vector<Slot<Result>>& out,
               const std::stop_token& stop, const Final& final) {
  std::uint64_t told_pages = 0;
  std::size_t done_upto = 0;  // out[0 .. done_upto) are done
  const auto told = [&](std::uint64_t pages) {
    told_pages += pages;
    if (job.done) job.done(pages);
    const std::size_t before = done_upto;
    while (done_upto < out.size() && out[done_upto].done) ++done_upto;
    if (done_upto != before) final(done_upto);
  };
  const std::vector<Wanted> wanted = WantedPages(job, first, n, out);
  if (wanted.size() < n) told(n - wanted.size());
  std::string page_error;
  bool ok = true;
  const std::size_t most = StreamBytes(job);
  for (std::size_t i = 0; i < wanted.size() && ok && !stop.stop_requested();) {
    // The longest stretch of consecutive pages from i that all have files, or all have none.
    const bool files = wanted[i].has_file;
    std::size_t j = i + 1;
    while (j < wanted.size() && wanted[j].page == wanted[j - 1].page + 1 && wanted[j].has_file == files) ++j;
    if (files) {
      std::optional<Budget::Lease> lease;
      if (job.budget != nullptr && !(lease = job.budget->Take(1, kFileStretchBytes, stop))) break;
      ok = LookAtFiles(job, look, wanted, i, j, out, stop, told, &page_error);
    } else {
      // A stream of at most StreamBytes (one page at the least), then the rest: near
      // 2^64 a stream of 64 pages holds 170 MB, and a budget that holds one of them runs
      // one stream at a time, where four of 16 pages search twice as fast.
      std::size_t end = j;
      while (end - i > 1 && PrimeRunBytes(wanted[i].page, wanted[end - 1].page) > most) end = i + (end - i) / 2;
      std::optional<Budget::Lease> lease;
      if (job.budget != nullptr) {
        const std::size_t bytes = std::min(job.budget->Bytes(), PrimeRunBytes(wanted[i].page, wanted[end - 1].page));
        if (!(lease = job.budget->Take(1, bytes, stop))) break;  // stopped
      }
      LookAtRun(look, wanted, i, end, out, stop, told);
      j = end;
    }
    i = j;
  }
  if (!ok && !stop.stop_requested()) {
    // The first page in the scan's order that was not done carries the message.
    for (Slot<Result>& s : out) {
      if (!s.done) {
        s.error = page_error;
        break;
      }
    }
  }
  if (told_pages < n) told(n - told_pages);
}

}  // namespace scan

// Calls look for every page of the job that is not skipped, on the worker threads:
// look(page, image, next, result) for a page whose file is in the atlas folder (with
// its neighbour, whole or its first row, or nullptr after the last page), and
// look(run, result) for the others, whose primes come from one prime stream over
// each run of consecutive pages, without a page image. Then emit(k, page, result)
// for k = 0 .. count-1 in order, one call at a time (a skipped page's result is as
// it was made). Stops once emit returns false or the stop is requested. False, with
// *error, when a page file stops the work (a strict policy); an exception in a
// worker is thrown here.
template <typename Result, typename Look, typename Emit>
bool ScanPages(const ScanJob& job, Look look, Emit emit, std::string* error) {
  using Slot = scan::Slot<Result>;
  bool failed = false;
  // Ends the chunks under way, not only those still to come, once emit has had
  // enough or the job's stop is requested: a search that has its hits does not wait
  // for every chunk in flight to run to its end.
  std::stop_source ended;
  const std::stop_callback forward(job.stop, [&ended] { ended.request_stop(); });
  const std::stop_token stop = ended.get_token();
  const scan::ScanPlan plan = scan::PlanOf(job, Threads(job.threads));
  // The pages offset .. offset+count-1 of the job, in chunks of `chunks` on `threads` threads.
  const auto run = [&](std::uint64_t offset, std::uint64_t count, int threads, Chunks chunks) {
    RunInOrder<Slot>(
        count, threads, chunks, stop,
        [&](std::uint64_t first, std::uint64_t n, std::vector<Slot>& out, const std::function<void(std::size_t)>& final) {
          scan::ScanChunk(job, look, offset + first, n, out, stop, final);
        },
        [&](std::uint64_t k, const Slot& s) {
          if (!s.error.empty()) {
            *error = s.error;
            failed = true;
            ended.request_stop();
            return false;
          }
          if (emit(offset + k, job.page_at(offset + k), s.result)) return true;
          ended.request_stop();
          return false;
        });
  };
  for (const scan::Round& round : scan::RoundsOf(job, plan)) {
    if (stop.stop_requested()) break;
    run(round.offset, round.count, round.threads, round.chunks);
  }
  return !failed;
}

}  // namespace zemtar
