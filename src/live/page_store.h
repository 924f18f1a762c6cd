// Pages for the explorer, the server and any other reader, prepared on worker
// threads: the page a reader asked for first, then its neighbours, so that paging on
// shows the next page at once. Each page comes with its figures and a running count
// of its primes (live/page.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "live/page.h"
#include "parallel/budget.h"

namespace zemtar {

struct PageCacheOptions {
  int workers = 1;              // threads that build pages, at least 1
  std::size_t others_kept = 5;  // pages kept that no reader wants: the most recently used
  // When given, each page being prepared holds PageLoadBytes of it until it is kept.
  Budget* budget = nullptr;
};

// Pages are wanted through readers: each reader wants one page and the pages beside
// it, and readers do not disturb each other's wants. A free worker takes the next page
// that some reader wants and that is neither kept nor being built: the first page of
// every reader before any neighbour, and among readers the one whose wants changed
// longest ago first. A page being built is built to the end while some reader wants
// it, also when a first page is asked for meanwhile; it is abandoned only when no
// reader wants it any more, or the cache stops.
//
// Kept are every page some reader wants, and of the others the `others_kept` used
// most recently (built, or handed out by a reader's Get); the rest are dropped when a
// page is added and when a reader's wants change or are withdrawn.
//
// A page that is built leaves its prime stream standing at the next page, and the
// stream is kept until that page is kept or being built: the next page then costs
// only its sieving, not a new start of libprimesieve's sieve (0.3 s and more from
// 10^18 on, which first makes every sieving prime below the square root). Past the
// pages a stream was started for libprimesieve starts again, and more pages cost more
// at the start and in memory: a page that nothing was started for gets a stream for
// itself and the page after it (itself alone when that one is there already). Once a
// page comes from a kept stream (a reader pages on), the stream for the kStreamPages
// pages after it (fewer when the budget is small) is started ahead on a thread of its
// own, so that paging on does not wait for a start. At most one stream a worker and
// the one started ahead are kept, the most recently used; with a budget, a kept stream
// holds the bytes it was started with, and gives them up when a page to be built needs
// them (a stream is started ahead only with bytes to spare).
class PageCache {
 public:
  using Options = PageCacheOptions;

  // One reader's wants: the page it asked for last and the pages beside it. Made by
  // NewReader; movable (a reader moved from may only be assigned to or destroyed);
  // its destructor withdraws its wants. A reader must not outlive its cache, and is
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
    friend class PageCache;
    Reader(PageCache* cache, std::uint64_t id) : cache_(cache), id_(id) {}
    void Withdraw();

    PageCache* cache_;  // nothing once moved from
    std::uint64_t id_;
  };

  // `ready` (which may be empty) is called on a worker thread, with no lock of the
  // cache held, whenever a page is ready, at each step of a page some reader asked for
  // first, and when a stream started ahead is there. Readers waiting in WaitFor are woken without it.
  PageCache(std::filesystem::path atlas, std::function<void()> ready, Options options = {});
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // A reader that wants nothing yet.
  Reader NewReader();

  // How far the page is built, in rows, while it is being built.
  std::optional<int> RowsBuilt(std::uint64_t page) const;

  // The pages a stream was started for, at most.
  static constexpr std::uint64_t kStreamPages = 8;
  // The pages at which the kept streams stand, in increasing order.
  std::vector<std::uint64_t> StreamsKept() const;
  // How many prime streams the workers have started so far for pages they build (not
  // counting those started ahead).
  std::uint64_t StreamsStarted() const;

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
  // A prime stream that built a page and stands at the next, with the bytes it holds.
  struct Stream {
    std::optional<PageBuilder> builder;
    std::optional<Budget::Lease> lease;
    std::uint64_t used = 0;  // when it was last kept
  };

  void Run(const std::stop_token& stop);
  // Under mutex_:
  // Sets what the reader wants: the page, then its neighbours.
  void Want(std::uint64_t reader, std::uint64_t page);
  // The page when it is kept, now counted as used; else nothing.
  std::shared_ptr<const AtlasPage> HandOut(std::uint64_t page);
  std::optional<std::uint64_t> NextToBuild() const;
  bool Wanted(std::uint64_t page) const;
  bool WantedFirst(std::uint64_t page) const;
  // A reader's first page is neither kept nor being built.
  bool FirstWaiting() const;
  void Trim();
  // Drops the kept streams whose page is kept or being built, and past one a worker the
  // least recently used; the dropped ones go into *dropped.
  void TrimStreams(std::vector<Stream>* dropped);
  // The last page of a stream started at `page` for at most `pages` pages.
  std::uint64_t StreamEnd(std::uint64_t page, std::uint64_t pages) const;
  // A lease of `bytes` from the budget; kept streams give theirs up while it is short.
  std::optional<Budget::Lease> TakeBytes(std::size_t bytes, const std::stop_token& stop);
  // A stream to be started ahead: its first and last page, and its bytes.
  struct Ahead {
    std::uint64_t page = 0;
    std::uint64_t last = 0;
    std::optional<Budget::Lease> lease;
  };
  // Under mutex_: whether a stream is to be started ahead for the pages from `page` on
  // (none is being started, and the page has nothing yet); marks it as being started.
  std::optional<Ahead> PlanAhead(std::uint64_t page);
  // Starts it on the starter thread, once the one before has ended.
  void StartAhead(Ahead ahead);

  std::filesystem::path atlas_;
  std::function<void()> ready_;
  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;   // the workers wait on it for something to build
  std::condition_variable_any added_;  // readers wait on it for their page
  std::uint64_t clock_ = 0;            // counts the changes of wants and the uses of pages
  std::uint64_t readers_made_ = 0;
  std::map<std::uint64_t, Wants> wants_;   // by reader
  std::map<std::uint64_t, int> building_;  // the pages being built, and their rows done
  int idle_ = 0;                           // workers waiting for something to build
  std::map<std::uint64_t, Kept> pages_;
  std::map<std::uint64_t, Stream> streams_;  // by the page each stands at
  std::uint64_t streams_started_ = 0;
  std::optional<std::uint64_t> starting_;  // the page a stream is being started ahead for
  std::condition_variable_any started_;    // told when that stream is there
  std::mutex starter_mutex_;               // for starter_ alone
  std::jthread starter_;
  std::vector<std::jthread> workers_;  // last: they stop before the rest goes
};

}  // namespace zemtar
