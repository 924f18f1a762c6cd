// The number of primes below the first number of a page, from primecount on a thread
// of its own, and pi(n) for any n below 2^64.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "atlas/prime_pi.h"

namespace zemtar {

struct PrimeCountsOptions {
  // When above 0, primecount::set_num_threads(primecount_threads) is called: a
  // setting of the whole process. 0 leaves primecount's own setting.
  int primecount_threads = 0;
  // A count near 2^64 takes minutes and cannot be stopped. Detached, the counting
  // thread is left to the end of the process and the destructor returns at once;
  // otherwise the destructor waits for a count under way to end.
  bool detach = false;
  // With a counter that can be stopped: a count that nobody waits for and nobody has
  // asked for in this long is stopped, and counted anew when it is asked for again.
  // Zero keeps every count to its end.
  std::chrono::milliseconds patience{0};
  // The index whose running totals the default counter starts from, beside the
  // published counts (atlas/prime_pi.h).
  std::optional<std::filesystem::path> index{};
};

// The number of primes below the first number of a page, from primecount on a
// thread of its own, at the lowest priority; the newest page asked for is counted
// next.
class PrimeCounts {
 public:
  // pi(n) for n below 2^64; it may throw when it cannot count.
  using Counter = std::function<std::uint64_t(std::uint64_t n)>;
  // The same, stopped when `stop` is requested: nothing then. It may throw when it
  // cannot count.
  using StoppableCounter = std::function<std::optional<std::uint64_t>(std::uint64_t n, const std::stop_token& stop)>;

  using Options = PrimeCountsOptions;

  // `changed` is called (on the counting thread, or in PageHolds) when a count is
  // known and when one has failed, with no lock of the counts held, so that it may
  // call back into them; it is not called or under way once the destructor has
  // returned. A failed count is never handed out as a count. `count` is primecount's
  // pi unless another counter is given.
  explicit PrimeCounts(std::function<void()> changed, Counter count = nullptr, Options options = {});
  // With a counter that can be stopped: the destructor stops a count under way, and
  // options.patience stops one that nobody wants any more.
  PrimeCounts(std::function<void()> changed, StoppableCounter count, Options options);
  ~PrimeCounts();
  PrimeCounts(const PrimeCounts&) = delete;
  PrimeCounts& operator=(const PrimeCounts&) = delete;

  // The count when it is known; otherwise it is asked for.
  std::optional<std::uint64_t> Before(std::uint64_t page);
  // The count, asked for as Before asks and waited for: nothing when it has failed,
  // or when the deadline passes or `stop` is requested before it is known.
  std::optional<std::uint64_t> WaitBefore(std::uint64_t page, std::chrono::steady_clock::time_point deadline,
                                          std::stop_token stop);
  // True when primecount could not count for that page.
  bool Failed(std::uint64_t page) const;
  // How many primes lie on a page, as its image holds them (`primes` is called only
  // when that is not known yet). A known count then carries to the neighbours with no
  // count of primecount's: below page + 1 lie the primes below page and on it; below
  // page, those below page + 1 less those on it. So paging from a counted page, or
  // any page beside one, counts nothing again.
  void PageHolds(std::uint64_t page, const std::function<std::uint64_t()>& primes);
  // pi(n): the number of primes up to n, for any n below 2^64, from the nearest
  // published count and a short sieve where one is near enough, else from primecount.
  static std::uint64_t Pi(std::uint64_t n);
  // The same by `plan` (PlanPi's), the sieve on `threads` threads (0: all cores):
  // nothing when `stop` ends the sieve. primecount, once started, cannot be stopped.
  static std::optional<std::uint64_t> Pi(std::uint64_t n, const PiPlan& plan, int threads, const std::stop_token& stop);
  // pi(n) from primecount alone.
  static std::uint64_t Primecount(std::uint64_t n);
  // The largest k whose k-th prime primecount finds: pi(2^63), as its nth_prime finds
  // only primes below 2^63.
  static constexpr std::uint64_t kLastNthPrime = 216'289'611'853'439'384;
  // The k-th prime (k >= 1; the first is 2): walked to from a published count within
  // a million primes of k, else from primecount on `threads` threads (0: all cores);
  // it throws std::invalid_argument, in our words, for k = 0, or for k above
  // kLastNthPrime and far from every published count.
  static std::uint64_t NthPrime(std::uint64_t k, int threads);

 private:
  struct State;
  void Start(StoppableCounter count, Options options);

  std::shared_ptr<State> state_;
  std::thread thread_;  // joinable unless detached
  std::thread watch_;   // stops counts nobody wants (with patience), joined
};

}  // namespace zemtar
