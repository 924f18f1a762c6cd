#include "live/prime_counts.h"

#include <sys/resource.h>
#include <unistd.h>

#include <primecount.hpp>

#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "page/model.h"

namespace zemtar {

struct PrimeCounts::State {
  std::mutex mutex;
  std::condition_variable wake;      // the counting thread waits on it for a page to count
  std::condition_variable_any told;  // WaitBefore waits on it for a count known or failed
  std::map<std::uint64_t, std::uint64_t> counts;
  std::map<std::uint64_t, std::uint64_t> page_primes;  // the primes on a page, from its image
  std::set<std::uint64_t> failed;
  std::optional<std::uint64_t> asked;
  bool closed = false;
  std::function<void()> ready;

  // The count under way: its page, when it was last asked for, who waits for it, and
  // its stop.
  std::optional<std::uint64_t> counting;
  std::uint64_t counts_started = 0;
  std::chrono::steady_clock::time_point counting_asked;
  std::map<std::uint64_t, int> waiting;  // WaitBefore calls under way, by page
  std::stop_source count_stop;
  std::condition_variable_any watch;  // the watch waits on it for a count and for its end

  // Under mutex: a count becomes known (or is known again).
  void Know(std::uint64_t page, std::uint64_t before) {
    counts[page] = before;
    failed.erase(page);
  }

  // Under mutex: carries the counts known from `page` on, both ways, across pages
  // whose primes are known. True when a count became known; a count under way that
  // became known so is stopped (if it can be).
  bool Carry(std::uint64_t page) {
    bool any = false;
    for (std::uint64_t p = page; p < kLastPage && counts.contains(p) && !counts.contains(p + 1); ++p) {
      const auto on = page_primes.find(p);
      if (on == page_primes.end()) break;
      Know(p + 1, counts[p] + on->second);
      any = true;
    }
    for (std::uint64_t p = page; p > 0 && counts.contains(p) && !counts.contains(p - 1); --p) {
      const auto on = page_primes.find(p - 1);
      if (on == page_primes.end() || on->second > counts[p]) break;
      Know(p - 1, counts[p] - on->second);
      any = true;
    }
    if (any && counting && counts.contains(*counting)) count_stop.request_stop();
    return any;
  }

  // Under mutex: the count if known; else, unless it has failed, the page is the
  // next one counted.
  std::optional<std::uint64_t> Ask(std::uint64_t page) {
    const auto it = counts.find(page);
    if (it != counts.end()) return it->second;
    if (counting == page) counting_asked = std::chrono::steady_clock::now();
    if (failed.contains(page) || asked == page || counting == page) return std::nullopt;
    asked = page;
    wake.notify_all();
    return std::nullopt;
  }
};

PrimeCounts::PrimeCounts(std::function<void()> changed, Counter count, Options options) : state_(std::make_shared<State>()) {
  state_->ready = std::move(changed);
  if (!count) count = [index = options.index](std::uint64_t n) { return *Pi(n, PlanPi(n, index), 0, {}); };
  // A count that cannot be stopped is kept to its end.
  options.patience = std::chrono::milliseconds{0};
  Start([count = std::move(count)](std::uint64_t n, const std::stop_token&) -> std::optional<std::uint64_t> { return count(n); },
        options);
}

PrimeCounts::PrimeCounts(std::function<void()> changed, StoppableCounter count, Options options)
    : state_(std::make_shared<State>()) {
  state_->ready = std::move(changed);
  if (!count) {
    // From the nearest published count or the index's running totals when one is
    // near, the sieve stopped with the count; primecount otherwise.
    count = [index = options.index](std::uint64_t n, const std::stop_token& stop) -> std::optional<std::uint64_t> {
      return Pi(n, PlanPi(n, index), 0, stop);
    };
  }
  Start(std::move(count), options);
}

void PrimeCounts::Start(StoppableCounter count, Options options) {
  if (options.primecount_threads > 0) primecount::set_num_threads(options.primecount_threads);
  // The thread holds the state, not this object: detached, it may outlive it.
  thread_ = std::thread([state = state_, count = std::move(count)] {
    // Counting is background work: at the lowest priority the window and the page
    // builds go first. The counter's own threads (and processes) are made by this one
    // and share it.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->closed || state->asked.has_value(); });
      if (state->closed) return;
      const std::uint64_t page = *state->asked;
      state->asked.reset();
      if (state->counts.contains(page) || state->failed.contains(page)) continue;
      state->counting = page;
      ++state->counts_started;
      state->counting_asked = std::chrono::steady_clock::now();
      state->count_stop = std::stop_source();
      const std::stop_token stop = state->count_stop.get_token();
      state->watch.notify_all();
      lock.unlock();
      std::optional<std::uint64_t> before;
      bool stopped = false;
      if (page == 0) {
        before = 0;
      } else {
        const std::uint64_t n = page * kNumbersPerAtlasPage - 1;
        try {
          // A count above n cannot be pi(n): it is taken as a failure, not as a count.
          const std::optional<std::uint64_t> c = count(n, stop);
          if (!c) {
            stopped = true;
          } else if (*c <= n) {
            before = *c;
          }
        } catch (...) {
          // No count for this page; it is not asked for again.
        }
      }
      lock.lock();
      state->counting.reset();
      state->watch.notify_all();
      // A count stopped because nobody wanted it is neither known nor failed: asked
      // for again, it is counted again.
      if (stopped) {
        state->told.notify_all();
        if (state->closed) return;
        continue;
      }
      if (state->counts.contains(page)) {
        // Carried from a neighbour meanwhile: the count it has stands.
      } else if (before) {
        state->Know(page, *before);
        state->Carry(page);
      } else {
        state->failed.insert(page);
      }
      state->told.notify_all();
      if (state->closed) return;
      // Either way the panel has something new to say: the index or that there is none.
      if (state->ready) state->ready();
    }
  });
  if (options.detach) thread_.detach();
  if (options.patience.count() <= 0) return;
  // The watch: a count that nobody waits for and nobody has asked for within the
  // patience is stopped. It wakes at each count's start and end and when the
  // patience of the count under way may have run out.
  watch_ = std::thread([state = state_, patience = options.patience] {
    std::unique_lock lock(state->mutex);
    while (!state->closed) {
      if (!state->counting) {
        state->watch.wait(lock);
        continue;
      }
      const std::uint64_t page = *state->counting;
      const std::uint64_t started = state->counts_started;
      const auto waits = state->waiting.find(page);
      const auto until = state->counting_asked + patience;
      if (waits == state->waiting.end() && std::chrono::steady_clock::now() >= until) {
        state->count_stop.request_stop();
        // Until the count has ended: then the next one is watched.
        state->watch.wait(lock, [&] { return state->closed || !state->counting || state->counts_started != started; });
        continue;
      }
      state->watch.wait_until(lock, waits == state->waiting.end() ? until : std::chrono::steady_clock::now() + patience);
    }
  });
}

PrimeCounts::~PrimeCounts() {
  {
    // Under the lock: a call of `changed` under way ends first, and none follows. A
    // count that can be stopped is stopped.
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->count_stop.request_stop();
    state_->wake.notify_all();
    state_->watch.notify_all();
  }
  if (watch_.joinable()) watch_.join();
  if (thread_.joinable()) thread_.join();
}

void PrimeCounts::PageHolds(std::uint64_t page, const std::function<std::uint64_t()>& primes) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->page_primes.contains(page)) return;
  }
  const std::uint64_t on = primes();
  std::lock_guard lock(state_->mutex);
  if (state_->closed || !state_->page_primes.emplace(page, on).second) return;
  // Forwards from this page, backwards from the next.
  const bool carried = state_->Carry(page) | (page < kLastPage && state_->Carry(page + 1));
  if (!carried) return;
  state_->told.notify_all();
  if (state_->ready) state_->ready();
}

std::optional<std::uint64_t> PrimeCounts::Before(std::uint64_t page) {
  std::lock_guard lock(state_->mutex);
  return state_->Ask(page);
}

std::optional<std::uint64_t> PrimeCounts::WaitBefore(std::uint64_t page, std::chrono::steady_clock::time_point deadline,
                                                     std::stop_token stop) {
  std::unique_lock lock(state_->mutex);
  std::optional<std::uint64_t> count;
  // While it waits, its page's count is wanted, however long it takes.
  ++state_->waiting[page];
  // Asked again at each count that comes: another page asked for meanwhile may have
  // taken this one's turn.
  state_->told.wait_until(lock, stop, deadline, [&] {
    count = state_->Ask(page);
    return count.has_value() || state_->failed.contains(page);
  });
  if (--state_->waiting[page] == 0) state_->waiting.erase(page);
  // The count's patience runs from the end of the last wait.
  if (state_->counting == page) state_->counting_asked = std::chrono::steady_clock::now();
  state_->watch.notify_all();
  return count;
}

bool PrimeCounts::Failed(std::uint64_t page) const {
  std::lock_guard lock(state_->mutex);
  return state_->failed.contains(page);
}

}  // namespace zemtar
