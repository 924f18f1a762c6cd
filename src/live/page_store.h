// Pages for the explorer, the server and any other reader, prepared on worker
// threads: the page a reader asked for first, then its neighbours, so that paging on
// shows the next page at once. Each page comes with its figures and a running count
// of its primes (live/page.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "live/page.h"
#include "live/stream_keeper.h"
#include "parallel/budget.h"
#include "parallel/thread_annotations.h"

namespace zemtar {

struct PageStoreOptions {
  int workers = 1;              // threads that build pages, at least 1
  std::size_t others_kept = 5;  // pages kept that no reader wants: the most recently used
  // When given, each page being prepared holds PageLoadBytes of it until it is kept.
  Budget* budget = nullptr;
  // The threads that share the build of a page past 2^64 - 1 (from the wide kernel),
  // 0: every core.
  int wide_threads = 0;
};

// Pages are wanted through readers: each reader wants one page and the pages beside
// it, and readers do not disturb each other's wants. A free worker takes the next page
// that some reader wants and that is neither kept nor being built: the first page of
// every reader before any neighbour, and among readers the one whose wants changed
// longest ago first. A page being built is built to the end while some reader wants
// it, also when a first page is asked for meanwhile; it is abandoned only when no
// reader wants it any more, or the store stops.
//
// Kept are every page some reader wants, and of the others the `others_kept` used
// most recently (built, or handed out by a reader's Get); the rest are dropped when a
// page is added and when a reader's wants change or are withdrawn.
//
// A page that is built leaves its prime stream standing at the next page, and the
// stream keeper (live/stream_keeper.h) keeps it until that page is kept or being
// built. A page that nothing was started for gets a stream for itself and the page
// after it (itself alone when that one is there already); once a page comes from a
// kept stream, the stream after it is started ahead. Past 2^64 - 1 there are no
// streams: the page after the one handed out last is built ahead instead.
class PageStore {
 public:
  using Options = PageStoreOptions;

  // One reader's wants: the page it asked for last and the pages beside it. Made by
  // NewReader; movable (a reader moved from may only be assigned to or destroyed);
  // its destructor withdraws its wants. A reader must not outlive its store, and is
  // used by one thread at a time; other readers may be used on other threads at the
  // same time.
  class Reader {
   public:
    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&& other) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // The page when it is ready, else nothing. Either way this reader now wants the
    // page and then its neighbours (page + 1, page - 1), in place of what it wanted
    // before; asking again for the same page keeps the reader's turn.
    std::shared_ptr<const AtlasPage> Get(std::uint64_t page);
    // Wants the page as Get does and waits for it: the page once it is ready, or
    // nothing when the deadline passes or `stop` is requested first.
    std::shared_ptr<const AtlasPage> WaitFor(std::uint64_t page, std::chrono::steady_clock::time_point deadline,
                                             std::stop_token stop);

   private:
    friend class PageStore;
    Reader(PageStore* store, std::uint64_t id) : store_(store), id_(id) {}
    void Withdraw();

    PageStore* store_;  // nothing once moved from
    std::uint64_t id_;
  };

  // `ready` (which may be empty) is called on a worker thread, with no lock of the
  // store held, whenever a page is ready, at each step of a page some reader asked for
  // first, and when a stream started ahead is there. Readers waiting in WaitFor are woken without it.
  PageStore(std::filesystem::path atlas, std::function<void()> ready, Options options = {});
  ~PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // A reader that wants nothing yet.
  Reader NewReader() EXCLUDES(mutex_);

  // How far the page is built, in rows, while it is being built.
  std::optional<int> RowsBuilt(std::uint64_t page) const EXCLUDES(mutex_);
  // Whether the page is kept: a reader's Get would hand it out at once.
  bool Holds(std::uint64_t page) const EXCLUDES(mutex_);

  // The pages a stream started ahead is started for, at most.
  static constexpr std::uint64_t kPagesStartedAhead = StreamKeeper::kPagesStartedAhead;
  // The pages at which the kept streams stand, in increasing order.
  std::vector<std::uint64_t> StreamsKept() const { return streams_.Kept(); }
  // How many prime streams the workers have started so far for pages they build (not
  // counting those started ahead).
  std::uint64_t StreamsStarted() const { return streams_.Started(); }

  // Prepares one page on the calling thread; a page that is built tells its rows
  // done to `progress` on the way, and is abandoned (nothing) when it returns false.
  static std::shared_ptr<const AtlasPage> Load(
      const std::filesystem::path& atlas, std::uint64_t page,
      const std::function<bool(int rows)>& progress = [](int) { return true; });

 private:
  struct Wants {
    std::vector<std::uint64_t> pages;  // the page asked for, then its neighbours
    std::uint64_t since = 0;           // when they were set: the readers' turns go by it
  };
  struct Kept {
    std::shared_ptr<const AtlasPage> page;
    std::uint64_t used = 0;  // when it was last built or handed out by a reader's Get
  };
  // A page a worker builds: from the kept stream that stands at it, if there is one.
  struct Job {
    std::uint64_t page = 0;
    PrimeStream stream;
    bool from_stream = false;
    std::uint64_t end = 0;    // the kept stream's last page; the page itself without one
    bool next_there = false;  // the page after it is kept or being built
  };

  void Run(const std::stop_token& stop) EXCLUDES(mutex_);
  // The next page to build, once there is one, marked as being built; nothing once stopped.
  std::optional<Job> NextJob(const std::stop_token& stop) EXCLUDES(mutex_);
  // Builds or reads the page: nothing when it is abandoned, or when stopped (*stopped).
  std::shared_ptr<const AtlasPage> Build(Job& job, const std::stop_token& stop, bool* stopped) EXCLUDES(mutex_);
  // Keeps the page (when there is one) and the stream that built it; true when it was built.
  bool Finish(Job& job, std::shared_ptr<const AtlasPage> loaded) EXCLUDES(mutex_);
  // A stream started ahead is there.
  void Arrived(PrimeStream stream) EXCLUDES(mutex_);

  // Sets what the reader wants: the page, then its neighbours.
  void Want(std::uint64_t reader, std::uint64_t page) REQUIRES(mutex_);
  // The page when it is kept, now counted as used; else nothing.
  std::shared_ptr<const AtlasPage> HandOut(std::uint64_t page) REQUIRES(mutex_);
  std::optional<std::uint64_t> NextToBuild() const REQUIRES(mutex_);
  bool Wanted(std::uint64_t page) const REQUIRES(mutex_);
  bool WantedFirst(std::uint64_t page) const REQUIRES(mutex_);
  // The page is kept or being built.
  bool Taken(std::uint64_t page) const REQUIRES(mutex_);
  // The same as the stream keeper asks it, under mutex_.
  StreamKeeper::Taken TakenNow() const REQUIRES(mutex_);
  // A reader's first page is neither kept nor being built.
  bool FirstWaiting() const REQUIRES(mutex_);
  void Trim() REQUIRES(mutex_);
  // A lease of `bytes` from the budget; kept streams give theirs up while it is short.
  std::optional<Budget::Lease> TakeBytes(std::size_t bytes, const std::stop_token& stop) EXCLUDES(mutex_);

  std::filesystem::path atlas_;
  std::function<void()> ready_;
  Options options_;
  mutable Mutex mutex_;
  CondVar wake_;                                // the workers wait on it for something to build
  CondVar added_;                               // readers wait on it for their page
  std::uint64_t clock_ GUARDED_BY(mutex_) = 0;  // counts the changes of wants and the uses of pages
  std::uint64_t readers_made_ GUARDED_BY(mutex_) = 0;
  std::map<std::uint64_t, Wants> wants_ GUARDED_BY(mutex_);   // by reader
  std::map<std::uint64_t, int> building_ GUARDED_BY(mutex_);  // the pages being built, and their rows done
  int idle_ GUARDED_BY(mutex_) = 0;                           // workers waiting for something to build
  std::map<std::uint64_t, Kept> pages_ GUARDED_BY(mutex_);
  // The page after the last one handed out past 2^64 - 1, built when no reader wants
  // anything else (HandOut), and then kept as the most recently used of the others.
  std::optional<std::uint64_t> ahead_ GUARDED_BY(mutex_);
  StreamKeeper streams_;               // its lock is taken after mutex_
  std::vector<std::jthread> workers_;  // last: they stop before the rest goes
};

}  // namespace zemtar
