// Batch work over many pages: all cores, results in page order, a progress bar on
// a terminal, and a clean stop on Ctrl+C or a terminate signal.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atlas/pages.h"

namespace zemtar {

// Set once SIGINT or SIGTERM arrives (after InstallInterruptHandlers).
bool Interrupted();
void InstallInterruptHandlers();

// A one-line progress bar on standard error, redrawn a few times a second:
// "label [#####-----] 120/1000  45.2/s  0:19 left". Shown only on a terminal, and
// only once the work has taken half a second. With a place (a text such as
// "page 12, at 54000000", asked at each draw) the line names where the work has
// got to; open-ended work has no bar and no time left, only the place, the count
// and the rate. The line is cut to the terminal's width, so that clearing it
// clears all of it.
struct ProgressLine {
  std::function<std::string()> place;
  bool open_ended = false;
  const char* unit = "";  // after the counts and the rate: " pages" gives "120 pages  45.2 pages/s"
};

class Progress {
 public:
  using Line = ProgressLine;
  Progress(std::uint64_t total, std::string label, bool enabled, Line line = {});
  ~Progress();
  void Add(std::uint64_t n) { done_ += n; }
  // Runs print(), which writes results to standard output. When they go to the
  // terminal too, the line is cleared off the screen first and the results are
  // flushed before it can be drawn again, so that they never share a line with it;
  // it comes back at the next redraw. Returns what print() returns.
  template <typename Print>
  auto Output(Print print) {
    return Held(print, output_on_screen_);
  }
  // The same for a message on standard error, which is always on the screen.
  template <typename Print>
  auto Say(Print print) {
    return Held(print, true);
  }
  // Clears the line for good: nothing is drawn after this.
  void Finish();

 private:
  template <typename Print>
  auto Held(Print print, bool clear) {
    if (!enabled_ || !clear) return print();
    const std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    struct Flush {
      ~Flush() { std::fflush(stdout); }
    } flush;
    return print();
  }
  void Draw();
  void Clear();  // with mutex_ held
  std::uint64_t total_;
  std::string label_;
  Line line_;
  std::atomic<bool> enabled_;
  bool output_on_screen_;  // standard output is a terminal too
  std::atomic<std::uint64_t> done_{0};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool shown_ = false;  // the line is on the screen
  std::thread drawer_;
};

// One line on standard error while a progress bar may be drawn: the bar's line is
// cleared first, and the bar comes back at its next redraw.
void TellLine(const std::string& line);

// How batch commands treat a page file that fails its check: each such file is named
// once on standard error ("zemtar COMMAND: FILE holds page 7, not page 5; page 5 is
// built in memory instead") and its page is built; with `strict` the work stops with
// that message instead.
BadFilePolicy TellBadFiles(const std::string& command, bool strict);

// The cores this process may run on.
int Cores();
// The number of threads to use for -j N (0 = all cores).
int Threads(int requested);

// Runs work(first, n, results) for chunks of `chunk` consecutive indices of
// [0, count) on `threads` threads; `results` comes sized n. emit(index, result) sees
// every result in index order, one call at a time. Stops taking new chunks once
// Interrupted() or an emit returns false; returns false then. An exception in a
// worker stops the run and is thrown again here.
template <typename Result, typename Work, typename Emit>
bool RunInOrder(std::uint64_t count, int threads, std::uint64_t chunk, Work work, Emit emit) {
  std::atomic<std::uint64_t> next_chunk{0};
  const std::uint64_t chunks = (count + chunk - 1) / chunk;
  std::mutex mutex;
  std::map<std::uint64_t, std::vector<Result>> ready;
  std::uint64_t next_emit = 0;
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  const auto worker = [&] {
    for (;;) {
      if (stop || Interrupted()) return;
      const std::uint64_t c = next_chunk++;
      if (c >= chunks) return;
      const std::uint64_t first = c * chunk;
      const std::uint64_t n = std::min(chunk, count - first);
      std::vector<Result> results(static_cast<std::size_t>(n));
      try {
        work(first, n, results);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
        return;
      }
      if (Interrupted()) return;  // the chunk may be cut short: none of it counts
      const std::lock_guard<std::mutex> lock(mutex);
      ready.emplace(c, std::move(results));
      while (!stop && !ready.empty() && ready.begin()->first == next_emit) {
        const std::uint64_t base = next_emit * chunk;
        const std::vector<Result>& done = ready.begin()->second;
        for (std::size_t i = 0; i < done.size() && !stop; ++i) {
          if (!emit(base + i, done[i])) stop = true;
        }
        ready.erase(ready.begin());
        ++next_emit;
      }
    }
  };
  std::vector<std::thread> pool;
  const int n = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), std::max<std::uint64_t>(chunks, 1)));
  for (int i = 1; i < n; ++i) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return !stop && !Interrupted() && next_emit == chunks;
}

}  // namespace zemtar
