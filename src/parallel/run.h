// Running work on threads: one thread budget for the machine, chunks of work taken
// in turn and their results handed on in order, and a stop asked for by a token.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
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
//
// A work that takes a fourth argument, ready(k), may say with it that results[0 .. k)
// are final: when every chunk before its own has been emitted, they are emitted then,
// without waiting for the chunk's end, so that a long chunk hands its results on as
// they come (a search can end at its first hits, rows are written as pages are done).
//
// It is one function of some 60 lines on purpose: its worker shares the run's state (the
// mutex, the chunks ready, the next one to emit) by reference, and that state with the one
// lock that guards it reads best in one place; cut apart, every piece would take all of it.
template <typename Result, typename Work, typename Emit>
bool RunInOrder(std::uint64_t count, int threads, Chunks cut, const std::stop_token& stop_token, Work work, Emit emit) {
  const ChunkPlan plan(cut, threads);
  std::atomic<std::uint64_t> next_chunk{0};
  const std::uint64_t chunks = plan.CountFor(count);
  std::mutex mutex;
  std::map<std::uint64_t, std::vector<Result>> ready;
  std::atomic<std::uint64_t> next_emit{0};  // written under the mutex
  std::size_t emitted = 0;                  // results of chunk next_emit already emitted
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  // Emits results[emitted .. k) of chunk next_emit, under the mutex.
  const auto emit_upto = [&](const std::vector<Result>& results, std::size_t k) {
    const std::uint64_t base = plan.Start(next_emit);
    for (; emitted < k && !stop; ++emitted) {
      if (!emit(base + emitted, results[emitted])) stop = true;
    }
  };
  const auto worker = [&] {
    for (;;) {
      if (stop || stop_token.stop_requested()) return;
      const std::uint64_t c = next_chunk++;
      if (c >= chunks) return;
      const std::uint64_t first = plan.Start(c);
      const std::uint64_t n = std::min(plan.Start(c + 1), count) - first;
      std::vector<Result> results(static_cast<std::size_t>(n));
      try {
        if constexpr (std::is_invocable_v<Work&, std::uint64_t, std::uint64_t, std::vector<Result>&,
                                          const std::function<void(std::size_t)>&>) {
          const std::function<void(std::size_t)> final_upto = [&](std::size_t k) {
            if (next_emit.load() != c) return;  // an earlier chunk is still under way
            const std::lock_guard<std::mutex> lock(mutex);
            if (next_emit.load() == c) emit_upto(results, std::min(k, results.size()));
          };
          work(first, n, results, final_upto);
        } else {
          work(first, n, results);
        }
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
        const std::vector<Result>& done = ready.begin()->second;
        emit_upto(done, done.size());
        if (stop) break;
        ready.erase(ready.begin());
        emitted = 0;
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
