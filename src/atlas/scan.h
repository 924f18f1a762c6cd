// The batch scan that find, stats and index build share: the pages of a list, each
// with a look at its neighbour, on all cores, results handed on in the list's order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "atlas/page_source.h"
#include "work/run.h"

namespace zemtar {

// Pages per piece of work: consecutive pages share one prime stream, and pieces are
// small enough that every core stays busy to the end and a search that has its hits
// stops soon.
inline constexpr std::uint64_t kScanChunk = 4;

struct ScanJob {
  std::uint64_t count = 0;                              // pages in the scan
  std::function<std::uint64_t(std::uint64_t k)> page_at;  // the k-th page, in the order results come
  std::function<bool(std::uint64_t page)> skip;          // pages that need not be read (none when empty)
  std::filesystem::path atlas = ".";
  BadFilePolicy bad_files;
  int threads = 0;  // 0: all cores
  std::stop_token stop;
  std::function<void(std::uint64_t pages)> done;  // pages finished, told from the worker threads
  std::uint64_t chunk = kScanChunk;               // pages per piece of work
};

// Calls look(page, image, next, result) for every page of the job that is not
// skipped, on the worker threads, and then emit(k, page, result) for k = 0 .. count-1
// in order, one call at a time (a skipped page's result is as it was made). Stops
// once emit returns false or the stop is requested. False, with *error, when a page
// file stops the work (a strict policy); an exception in a worker is thrown here.
template <typename Result, typename Look, typename Emit>
bool ScanPages(const ScanJob& job, Look look, Emit emit, std::string* error) {
  struct Slot {
    Result result{};
    bool done = false;  // looked at, or skipped
    std::string error;
  };
  bool failed = false;
  RunInOrder<Slot>(
      job.count, Threads(job.threads), job.chunk, job.stop,
      [&](std::uint64_t first, std::uint64_t n, std::vector<Slot>& out) {
        // The piece's pages in increasing order, so that neighbours share images.
        std::vector<std::uint64_t> wanted;
        std::vector<std::size_t> slot;
        for (std::uint64_t i = 0; i < n; ++i) {
          const std::uint64_t k = first + i;
          const std::uint64_t page = job.page_at(k);
          if (job.skip && job.skip(page)) {
            out[static_cast<std::size_t>(i)].done = true;
            continue;
          }
          wanted.push_back(page);
          slot.push_back(static_cast<std::size_t>(i));
        }
        std::vector<std::size_t> order(wanted.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return wanted[a] < wanted[b]; });
        if (!order.empty()) {
          PageSource source(job.atlas, wanted[order.back()] + 1, job.bad_files);
          std::string page_error;
          const bool ok = WalkPages(
              source, order.size(), [&](std::uint64_t i) { return wanted[order[static_cast<std::size_t>(i)]]; },
              [&](std::uint64_t i, std::uint64_t page, const PageImage& image, const PageImage* next) {
                Slot& s = out[slot[order[static_cast<std::size_t>(i)]]];
                look(page, image, next, s.result);
                s.done = true;
              },
              [&] { return job.stop.stop_requested(); }, &page_error);
          if (!ok && !job.stop.stop_requested()) {
            // The first page in the scan's order that was not done carries the message.
            for (Slot& s : out) {
              if (!s.done) {
                s.error = page_error;
                break;
              }
            }
          }
        }
        if (job.done) job.done(n);
      },
      [&](std::uint64_t k, const Slot& s) {
        if (!s.error.empty()) {
          *error = s.error;
          failed = true;
          return false;
        }
        return emit(k, job.page_at(k), s.result);
      });
  return !failed;
}

}  // namespace zemtar
