// Pages for the explorer, prepared on worker threads: the page asked for first, then
// its neighbours, so that paging on shows the next page at once. Each page comes
// with its figures and a running count of its primes, and the count of the primes
// before the page comes from primecount on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "page/image.h"
#include "page/stats.h"

namespace zemtar {

struct AtlasPage {
  std::uint64_t page = 0;
  PageImage image;
  PageStats stats;
  bool from_file = false;
  // Primes of the page in the groups before group g (g = 0 .. 150,000); on page 0
  // 2, 3 and 5 are counted and 1 is not.
  std::vector<std::uint32_t> primes_before;
  std::string error;  // names a page file that does not hold the page intact; the page is then built instead
  bool known = true;  // false when the page could not be built at all: its image is blank

  // How many primes of the page are at most the candidate `candidate` of group g.
  std::uint64_t PrimesUpTo(std::size_t g, int candidate) const;
};

class PageCache {
 public:
  // `ready` is called (on a worker thread) whenever a page is ready.
  PageCache(std::filesystem::path atlas, std::function<void()> ready);
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The page when it is ready, else nothing; either way it is prepared first, and
  // the pages beside it after it.
  std::shared_ptr<const AtlasPage> Get(std::uint64_t page);

  // How far the page is built, in rows, while it is being built.
  std::optional<int> RowsBuilt(std::uint64_t page) const;

  // Prepares one page on the calling thread; a page that is built tells its rows
  // done to `progress` on the way, and is abandoned (nothing) when it returns false.
  static std::shared_ptr<const AtlasPage> Load(const std::filesystem::path& atlas, std::uint64_t page,
                                               const std::function<bool(int rows)>& progress = [](int) { return true; });

 private:
  void Run(const std::stop_token& stop);

  std::filesystem::path atlas_;
  std::function<void()> ready_;
  mutable std::mutex mutex_;
  std::optional<std::uint64_t> building_;  // the page being built, and its rows done
  int rows_built_ = 0;
  std::condition_variable_any wake_;
  std::map<std::uint64_t, std::shared_ptr<const AtlasPage>> pages_;
  std::vector<std::uint64_t> wanted_;  // in the order they are prepared
  std::jthread worker_;
};

// The number of primes below the first number of a page, from primecount. Counting
// near 2^64 takes minutes and cannot be stopped: the thread is left to the end of
// the process, and the newest page asked for is counted next.
class PrimeCounts {
 public:
  // pi(n) for n below 2^64; it may throw when it cannot count.
  using Counter = std::function<std::uint64_t(std::uint64_t n)>;

  // `changed` is called (on the counting thread) when a count is known and when
  // one has failed; a failed count is never handed out as a count. `count` is
  // primecount's pi unless another counter is given.
  explicit PrimeCounts(std::function<void()> changed, Counter count = nullptr);
  ~PrimeCounts();
  PrimeCounts(const PrimeCounts&) = delete;
  PrimeCounts& operator=(const PrimeCounts&) = delete;

  // The count when it is known; otherwise it is asked for.
  std::optional<std::uint64_t> Before(std::uint64_t page);
  // True when primecount could not count for that page.
  bool Failed(std::uint64_t page) const;
  // pi(n): the number of primes up to n, for any n below 2^64.
  static std::uint64_t Pi(std::uint64_t n);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zemtar
