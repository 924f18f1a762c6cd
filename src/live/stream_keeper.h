// The prime streams the page store keeps between pages: a stream that built a page
// stands at the next one, and building that page from it costs only its sieving, not
// a new start of libprimesieve's sieve (0.3 s and more from 10^18 on, which first makes
// every sieving prime below the square root).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "page/builder.h"
#include "parallel/budget.h"
#include "parallel/thread_annotations.h"

namespace zemtar {

// A prime stream that built a page and stands at the next, with the bytes it holds.
struct PrimeStream {
  std::optional<PageBuilder> builder;
  std::optional<Budget::Lease> lease;
  std::uint64_t used = 0;  // when it was last kept
};

// Past the pages a stream was started for libprimesieve starts again, and more pages
// cost more at the start and in memory. Once a page comes from a kept stream (a reader
// pages on), the stream for the kPagesStartedAhead pages after it (fewer when the
// budget is small) is started ahead on a thread of its own, so that paging on does not
// wait for a start. At most one stream a worker and the one started ahead are kept, the
// most recently used; with a budget, a kept stream holds the bytes it was started with,
// and gives them up when a page to be built needs them (a stream is started ahead only
// with bytes to spare).
//
// Safe to use from many threads. Its own lock is taken after the page store's: the
// `taken` predicates it is given are called under it, and it calls nothing else of the
// store's while it holds it.
class StreamKeeper {
 public:
  // Whether a page is kept or being built: a stream that stands there has nothing to give.
  using Taken = std::function<bool(std::uint64_t page)>;
  // A stream to be started ahead: its first and last page, and its bytes.
  struct Ahead {
    std::uint64_t page = 0;
    std::uint64_t last = 0;
    std::optional<Budget::Lease> lease;
  };

  // The pages a stream started ahead is started for, at most.
  static constexpr std::uint64_t kPagesStartedAhead = 8;

  // Up to one stream for each of `workers` (at least 1) is kept besides the one started
  // ahead; with a budget, a stream takes at most half of it.
  StreamKeeper(int workers, Budget* budget);
  // Waits for a stream being started ahead, then drops every stream.
  ~StreamKeeper();
  StreamKeeper(const StreamKeeper&) = delete;
  StreamKeeper& operator=(const StreamKeeper&) = delete;

  // The last page of a stream started at `page` for at most `pages` pages.
  std::uint64_t StreamEnd(std::uint64_t page, std::uint64_t pages) const;

  // The stream that stands at `page`, no longer kept; one without a builder when none does.
  PrimeStream Take(std::uint64_t page) EXCLUDES(mutex_);
  // Keeps a stream that built a page and now stands at the next (in place of one kept
  // there), then trims as Trim does; the streams that go are handed back, to be
  // dropped where the caller likes.
  [[nodiscard]] std::vector<PrimeStream> Keep(PrimeStream stream, const Taken& taken) EXCLUDES(mutex_);
  // Drops the kept streams whose page is taken, and past one a worker the least
  // recently used, into the result.
  [[nodiscard]] std::vector<PrimeStream> Trim(const Taken& taken) EXCLUDES(mutex_);
  // Drops the least recently used kept stream, its bytes given back; false when none is kept.
  bool DropOldest() EXCLUDES(mutex_);

  // Whether a stream is being started ahead for `page`.
  bool Starting(std::uint64_t page) const EXCLUDES(mutex_);
  // Waits until no stream is being started ahead for `page`; false when `stop` came first.
  bool WaitStarted(std::uint64_t page, const std::stop_token& stop) EXCLUDES(mutex_);
  // Whether a stream is to be started ahead for the pages from `page` on, a page that
  // the caller found neither kept nor being built: none is being started, none stands
  // there, and without a budget or with bytes to spare. Marks it as being started.
  std::optional<Ahead> PlanAhead(std::uint64_t page) EXCLUDES(mutex_);
  // Starts it on the starter thread, once the one before has ended, and hands it to
  // `arrived` there; `arrived` passes it on to Arrive.
  void StartAhead(Ahead ahead, std::function<void(PrimeStream)> arrived) EXCLUDES(starter_mutex_);
  // A stream started ahead is there: kept unless its page is taken meanwhile, and
  // those waiting in WaitStarted are told.
  [[nodiscard]] std::vector<PrimeStream> Arrive(PrimeStream stream, const Taken& taken) EXCLUDES(mutex_);

  // Counts a stream started for a page being built.
  void CountStart() EXCLUDES(mutex_);
  // How many streams were started for pages being built (not counting those started ahead).
  std::uint64_t Started() const EXCLUDES(mutex_);
  // The pages at which the kept streams stand, in increasing order.
  std::vector<std::uint64_t> Kept() const EXCLUDES(mutex_);

 private:
  void TrimLocked(const Taken& taken, std::vector<PrimeStream>* dropped) REQUIRES(mutex_);

  const int workers_;
  Budget* const budget_;
  mutable Mutex mutex_;
  std::map<std::uint64_t, PrimeStream> streams_ GUARDED_BY(mutex_);  // by the page each stands at
  std::uint64_t clock_ GUARDED_BY(mutex_) = 0;                       // counts the streams kept
  std::uint64_t started_ GUARDED_BY(mutex_) = 0;
  std::optional<std::uint64_t> starting_ GUARDED_BY(mutex_);  // the page a stream is being started ahead for
  CondVar started_ahead_;                                     // told when that stream is there
  Mutex starter_mutex_;
  std::jthread starter_ GUARDED_BY(starter_mutex_);
};

}  // namespace zemtar
