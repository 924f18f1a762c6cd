#include "live/prime_counts.h"

#include <sys/resource.h>
#include <unistd.h>

#include <primecount.hpp>

#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "page/model.h"
#include "page/wide.h"
#include "parallel/thread_annotations.h"

namespace zemtar {

struct PrimeCounts::State {
  Mutex mutex;
  CondVar wake;   // the counting thread waits on it for a page to count
  CondVar told;   // WaitBefore waits on it for a count known or failed
  CondVar quiet;  // the destructor waits on it for the calls of `ready` under way
  std::map<std::uint64_t, std::uint64_t> counts GUARDED_BY(mutex);
  std::map<std::uint64_t, std::uint64_t> page_primes GUARDED_BY(mutex);  // the primes on a page, from its image
  std::set<std::uint64_t> failed GUARDED_BY(mutex);
  std::optional<std::uint64_t> asked GUARDED_BY(mutex);
  bool closed GUARDED_BY(mutex) = false;
  int telling GUARDED_BY(mutex) = 0;  // calls of `ready` under way
  std::function<void()> ready;        // set before the threads start, and not changed

  // The count under way: its page, when it was last asked for, who waits for it, and
  // its stop.
  std::optional<std::uint64_t> counting GUARDED_BY(mutex);
  std::uint64_t counts_started GUARDED_BY(mutex) = 0;
  std::chrono::steady_clock::time_point counting_asked GUARDED_BY(mutex);
  std::map<std::uint64_t, int> waiting GUARDED_BY(mutex);  // WaitBefore calls under way, by page
  std::stop_source count_stop GUARDED_BY(mutex);
  CondVar watch;  // the watch waits on it for a count and for its end

  // What the counter gave for a page: the count, or nothing when it failed or was stopped.
  struct Counted {
    std::optional<std::uint64_t> before;
    bool stopped = false;
  };

  // A count becomes known (or is known again).
  void Know(std::uint64_t page, std::uint64_t before) REQUIRES(mutex) {
    counts[page] = before;
    failed.erase(page);
  }

  // Carries the counts known from `page` on, both ways, across pages whose primes are
  // known. True when a count became known; a count under way that became known so is
  // stopped (if it can be).
  bool Carry(std::uint64_t page) REQUIRES(mutex) {
    bool any = false;
    for (std::uint64_t p = page; p < kWideLastPage && counts.contains(p) && !counts.contains(p + 1); ++p) {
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

  // The count if known; else, unless it has failed, the page is the next one counted.
  std::optional<std::uint64_t> Ask(std::uint64_t page) REQUIRES(mutex) {
    const auto it = counts.find(page);
    if (it != counts.end()) return it->second;
    if (counting == page) counting_asked = std::chrono::steady_clock::now();
    // Past 2^64 - 1 nothing is counted (CountBefore): such a count is failed at once,
    // unless it carries from the pages before.
    if (page > kLastNumber / kNumbersPerAtlasPage) {
      failed.insert(page);
      return std::nullopt;
    }
    if (failed.contains(page) || asked == page || counting == page) return std::nullopt;
    asked = page;
    wake.NotifyAll();
    return std::nullopt;
  }

  // Whether `ready` is to be called, after the lock is given up: not once closed. A
  // call so begun ends with Tell, and the destructor waits for it.
  bool BeginTelling() REQUIRES(mutex) {
    if (closed || !ready) return false;
    ++telling;
    return true;
  }
  // Calls `ready` with no lock held, so that it may call back into the counts.
  void Tell() EXCLUDES(mutex) {
    ready();
    const MutexLock lock(&mutex);
    if (--telling == 0) quiet.NotifyAll();
  }

  // Waits for the next page to count and marks it as counted; nothing once closed.
  std::optional<std::uint64_t> NextPage() REQUIRES(mutex) {
    for (;;) {
      wake.Wait(mutex, [&]() REQUIRES(mutex) { return closed || asked.has_value(); });
      if (closed) return std::nullopt;
      const std::uint64_t page = *asked;
      asked.reset();
      if (counts.contains(page) || failed.contains(page)) continue;
      counting = page;
      ++counts_started;
      counting_asked = std::chrono::steady_clock::now();
      count_stop = std::stop_source();
      watch.NotifyAll();
      return page;
    }
  }

  // What the counter says of the primes below `page`, with no lock held.
  static Counted CountBefore(const StoppableCounter& count, std::uint64_t page, const std::stop_token& stop) {
    Counted counted;
    if (page == 0) {
      counted.before = 0;
      return counted;
    }
    // Past 2^64 - 1 primes are not counted: a count there is known only as it carries
    // from the pages before (PageHolds), and otherwise failed.
    if (page > kLastNumber / kNumbersPerAtlasPage) return counted;
    const std::uint64_t n = page * kNumbersPerAtlasPage - 1;
    try {
      // A count above n cannot be pi(n): it is taken as a failure, not as a count.
      const std::optional<std::uint64_t> c = count(n, stop);
      if (!c) {
        counted.stopped = true;
      } else if (*c <= n) {
        counted.before = *c;
      }
    } catch (...) {
      // No count for this page; it is not asked for again.
    }
    return counted;
  }

  // Takes in what was counted for `page`; true when `ready` is to be told.
  bool Record(std::uint64_t page, const Counted& counted) REQUIRES(mutex) {
    counting.reset();
    watch.NotifyAll();
    // A count stopped because nobody wanted it is neither known nor failed: asked for
    // again, it is counted again.
    if (counted.stopped) {
      told.NotifyAll();
      return false;
    }
    if (counts.contains(page)) {
      // Carried from a neighbour meanwhile: the count it has stands.
    } else if (counted.before) {
      Know(page, *counted.before);
      Carry(page);
    } else {
      failed.insert(page);
    }
    told.NotifyAll();
    // Either way the panel has something new to say: the index or that there is none.
    return BeginTelling();
  }

  // The counting thread: the page asked for last, one at a time, until closed.
  static void Count(const std::shared_ptr<State>& state, const StoppableCounter& count) EXCLUDES(state->mutex) {
    // Counting is background work: at the lowest priority the window and the page
    // builds go first. The counter's own threads (and processes) are made by this one
    // and share it.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    for (;;) {
      std::optional<std::uint64_t> page;
      std::stop_token stop;
      {
        const MutexLock lock(&state->mutex);
        page = state->NextPage();
        if (!page) return;
        stop = state->count_stop.get_token();
      }
      const Counted counted = CountBefore(count, *page, stop);
      bool tell = false;
      {
        const MutexLock lock(&state->mutex);
        tell = state->Record(*page, counted);
        if (state->closed) return;
      }
      if (tell) state->Tell();
    }
  }

  // The watch: a count that nobody waits for and nobody has asked for within the
  // patience is stopped. It wakes at each count's start and end and when the patience
  // of the count under way may have run out.
  static void Watch(const std::shared_ptr<State>& state, std::chrono::milliseconds patience) EXCLUDES(state->mutex) {
    const MutexLock lock(&state->mutex);
    while (!state->closed) {
      if (!state->counting) {
        state->watch.Wait(state->mutex);
        continue;
      }
      const std::uint64_t page = *state->counting;
      const std::uint64_t started = state->counts_started;
      const auto waits = state->waiting.find(page);
      const auto until = state->counting_asked + patience;
      if (waits == state->waiting.end() && std::chrono::steady_clock::now() >= until) {
        state->count_stop.request_stop();
        // Until the count has ended: then the next one is watched.
        state->watch.Wait(state->mutex, [&]() REQUIRES(state->mutex) {
          return state->closed || !state->counting || state->counts_started != started;
        });
        continue;
      }
      state->watch.WaitUntil(state->mutex, waits == state->waiting.end() ? until : std::chrono::steady_clock::now() + patience);
    }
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
  thread_ = std::thread([state = state_, count = std::move(count)] { State::Count(state, count); });
  if (options.detach) thread_.detach();
  if (options.patience.count() <= 0) return;
  watch_ = std::thread([state = state_, patience = options.patience] { State::Watch(state, patience); });
}

PrimeCounts::~PrimeCounts() {
  {
    // A call of `changed` under way ends first, and none follows. A count that can be
    // stopped is stopped.
    const MutexLock lock(&state_->mutex);
    state_->closed = true;
    state_->count_stop.request_stop();
    state_->wake.NotifyAll();
    state_->watch.NotifyAll();
    state_->quiet.Wait(state_->mutex, [&]() REQUIRES(state_->mutex) { return state_->telling == 0; });
  }
  if (watch_.joinable()) watch_.join();
  if (thread_.joinable()) thread_.join();
}

void PrimeCounts::PageHolds(std::uint64_t page, const std::function<std::uint64_t()>& primes) {
  {
    const MutexLock lock(&state_->mutex);
    if (state_->page_primes.contains(page)) return;
  }
  const std::uint64_t on = primes();
  {
    const MutexLock lock(&state_->mutex);
    if (state_->closed || !state_->page_primes.emplace(page, on).second) return;
    // Forwards from this page, backwards from the next.
    const bool forwards = state_->Carry(page);
    const bool backwards = page < kWideLastPage && state_->Carry(page + 1);
    if (!forwards && !backwards) return;
    state_->told.NotifyAll();
    if (!state_->BeginTelling()) return;
  }
  state_->Tell();
}

std::optional<std::uint64_t> PrimeCounts::Before(std::uint64_t page) {
  const MutexLock lock(&state_->mutex);
  return state_->Ask(page);
}

std::optional<std::uint64_t> PrimeCounts::WaitBefore(std::uint64_t page, std::chrono::steady_clock::time_point deadline,
                                                     std::stop_token stop) {
  const MutexLock lock(&state_->mutex);
  std::optional<std::uint64_t> count;
  // While it waits, its page's count is wanted, however long it takes.
  ++state_->waiting[page];
  // Asked again at each count that comes: another page asked for meanwhile may have
  // taken this one's turn.
  state_->told.WaitUntil(state_->mutex, stop, deadline, [&]() REQUIRES(state_->mutex) {
    count = state_->Ask(page);
    return count.has_value() || state_->failed.contains(page);
  });
  if (--state_->waiting[page] == 0) state_->waiting.erase(page);
  // The count's patience runs from the end of the last wait.
  if (state_->counting == page) state_->counting_asked = std::chrono::steady_clock::now();
  state_->watch.NotifyAll();
  return count;
}

bool PrimeCounts::Failed(std::uint64_t page) const {
  const MutexLock lock(&state_->mutex);
  return state_->failed.contains(page);
}

}  // namespace zemtar
