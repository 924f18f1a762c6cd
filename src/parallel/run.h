// Running work on threads: one thread budget for the machine, chunks of work taken
// in turn and their results handed on in order, and a stop asked for by a token.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace zemtar {

// The cores this process may run on.
int Cores();
// The number of threads to use for -j N (0 = all cores).
int Threads(int requested);

// How work is cut into chunks of consecutive items: `first` items a chunk to begin
// with, twice as many after each round of one chunk a thread, up to `most`. A search
// that ends with its first hits waits for little; a long scan starts few streams.
struct Chunks {
  std::uint64_t first = 8;
  std::uint64_t most = 8;
};

class ChunkPlan {
 public:
  ChunkPlan(Chunks chunks, int threads);
  // The first item of chunk c, and the number of chunks that cover `count` items.
  std::uint64_t Start(std::uint64_t c) const;
  std::uint64_t CountFor(std::uint64_t count) const;

 private:
  std::uint64_t Size(std::uint64_t stage) const;
  Chunks chunks_;
  std::uint64_t threads_;
  std::uint64_t stages_ = 0;  // rounds before chunks reach `most`
};

// Runs work(first, n, results) for chunks of consecutive indices of [0, count), as
// `plan` cuts them, on `threads` threads; `results` comes sized n. emit(index,
// result) sees every result in index order, one call at a time. Stops taking new
// chunks once `stop` is requested or an emit returns false; returns false then. An
// exception in a worker stops the run and is thrown again here.
template <typename Result, typename Work, typename Emit>
bool RunInOrder(std::uint64_t count, int threads, Chunks cut, const std::stop_token& stop_token, Work work, Emit emit) {
  const ChunkPlan plan(cut, threads);
  std::atomic<std::uint64_t> next_chunk{0};
  const std::uint64_t chunks = plan.CountFor(count);
  std::mutex mutex;
  std::map<std::uint64_t, std::vector<Result>> ready;
  std::uint64_t next_emit = 0;
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  const auto worker = [&] {
    for (;;) {
      if (stop || stop_token.stop_requested()) return;
      const std::uint64_t c = next_chunk++;
      if (c >= chunks) return;
      const std::uint64_t first = plan.Start(c);
      const std::uint64_t n = std::min(plan.Start(c + 1), count) - first;
      std::vector<Result> results(static_cast<std::size_t>(n));
      try {
        work(first, n, results);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
        return;
      }
      if (stop_token.stop_requested()) return;  // the chunk may be cut short: none of it counts
      const std::lock_guard<std::mutex> lock(mutex);
      ready.emplace(c, std::move(results));
      while (!stop && !ready.empty() && ready.begin()->first == next_emit) {
        const std::uint64_t base = plan.Start(next_emit);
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
  const int n = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), std::max<std::uint64_t>(chunks, 1)));
  for (int i = 1; i < n; ++i) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return !stop && !stop_token.stop_requested() && next_emit == chunks;
}

}  // namespace zemtar
