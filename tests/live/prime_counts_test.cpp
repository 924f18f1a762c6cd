// The prime counts under the pages: a failed count is never a count, the counting
// thread is joined or detached as asked, a wait ends with the count, at its deadline or
// at a stop; and the index of each prime of a group, the count below its page and the
// page's running count, against the primecount command.
#include "live/prime_counts.h"

#include <gtest/gtest.h>

#include <primecount.hpp>
#include <primesieve.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include "live/page_store.h"
#include "page/model.h"
#include "support/commands.h"
#include "support/waiting.h"

namespace zemtar {
namespace {

using testing::kBound;
using testing::kCountBound;
using testing::Signal;

// The index of each prime of a group: the primes before the page from primecount,
// those on the page up to it from the page's running count.
TEST(PrimeIndices, AgreeWithPrimecount) {
  struct Case {
    std::uint64_t page;
    int x;
    int y;
  };
  for (Case c : {Case{0, 0, 0}, Case{0, 456, 97}, Case{0, 470, 468}, Case{222'222, 0, 0}, Case{222'222, 110, 0},
                 Case{222'222, 638, 300}, Case{222'222, 400, 468}}) {
    const auto page = PageStore::Load(".", c.page);
    ASSERT_TRUE(page->error.empty());
    const std::uint64_t before = c.page == 0 ? 0 : PrimeCounts::Primecount(c.page * kNumbersPerAtlasPage - 1);
    // The first group from (x, y) on that holds a prime.
    std::size_t group = static_cast<std::size_t>(c.y) * kGroupsPerRow + static_cast<std::size_t>(c.x / 2);
    const auto mask_of = [&](std::size_t g) {
      const int x = static_cast<int>(2 * (g % kGroupsPerRow));
      const int y = static_cast<int>(g / kGroupsPerRow);
      return MaskOfCodes(page->image.At(x, y), page->image.At(x + 1, y));
    };
    while (mask_of(group) == 0) ++group;
    c.x = static_cast<int>(2 * (group % kGroupsPerRow));
    c.y = static_cast<int>(group / kGroupsPerRow);
    ASSERT_LT(group, static_cast<std::size_t>(kGroupsPerPage));
    const std::uint8_t mask = mask_of(group);
    int primes = 0;
    for (int i = 0; i < 8; ++i) {
      if (((mask >> i) & 1) == 0 || (c.page == 0 && group == 0 && i == 0)) continue;
      ++primes;
      const std::uint64_t n =
          AtlasGroupStart(c.page, c.x, c.y) + static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(i)]);
      const std::uint64_t want = std::stoull(testing::CommandOutput("primecount " + std::to_string(n)));
      EXPECT_EQ(before + page->PrimesUpTo(group, i), want) << n;
    }
    EXPECT_GT(primes, 0) << "page " << c.page << " (" << c.x << ", " << c.y << ") holds no prime to test";
  }
  // The page's figures agree with its running count.
  const auto page = PageStore::Load(".", 222'222);
  EXPECT_EQ(page->primes_before.back(), page->stats.primes);
}

// A count carries to the neighbours of a page whose primes are known, both ways and
// along a run of such pages, with no count of the counter's: each as the primecount
// program counts it.
TEST(PrimeCounts, ACountCarriesAcrossPagesWhosePrimesAreKnown) {
  std::atomic<int> counted{0};
  std::atomic<int> told{0};
  PrimeCounts counts([&] { ++told; },
                     [&](std::uint64_t n) {
                       ++counted;
                       return PrimeCounts::Pi(n);
                     });
  const std::uint64_t p = 222'222;
  ASSERT_TRUE(counts.WaitBefore(p, std::chrono::steady_clock::now() + kCountBound, {}).has_value());
  ASSERT_EQ(counted.load(), 1);
  const auto holds = [&](std::uint64_t page) {
    const auto built = PageStore::Load(".", page);
    ASSERT_TRUE(built->error.empty());
    counts.PageHolds(page, [&] { return built->PrimesUpToNumber(LastNumberOf(page)); });
  };
  holds(p);      // carries forwards to p + 1
  holds(p - 1);  // and backwards to p - 1
  holds(p + 1);  // and on to p + 2
  for (const std::uint64_t page : {p - 1, p + 1, p + 2}) {
    const std::optional<std::uint64_t> before = counts.Before(page);
    ASSERT_TRUE(before.has_value()) << page;
    EXPECT_EQ(*before, std::stoull(testing::CommandOutput("primecount " + std::to_string(page * kNumbersPerAtlasPage - 1))))
        << page;
  }
  EXPECT_EQ(counted.load(), 1);  // none of them was counted
  EXPECT_GT(told.load(), 0);     // the window was told of the counts carried
  // A page two away from any known one is counted.
  EXPECT_FALSE(counts.Before(p + 5).has_value());
}

// `changed` is called with no lock of the counts held: a callback that asks the counts
// again, as a window's redraw does, gets its answer, both from the counting thread and
// from PageHolds. Called under the lock, it would wait for itself: the test then fails
// at its bound and leaves the stuck counts to the end of the process.
TEST(PrimeCounts, AChangedCallbackMayAskTheCountsAgain) {
  struct Asked {
    std::atomic<PrimeCounts*> counts{nullptr};
    std::atomic<std::uint64_t> before_1{0};
    std::atomic<std::uint64_t> before_2{0};
    Signal counted;
    Signal carried;
  };
  auto asked = std::make_shared<Asked>();
  PrimeCounts::Counter count = [](std::uint64_t n) -> std::uint64_t { return primesieve::count_primes(0, n); };
  auto* counts = new PrimeCounts(
      [asked] {
        PrimeCounts& again = *asked->counts.load();
        if (const std::optional<std::uint64_t> before = again.Before(1)) {
          asked->before_1 = *before;
          asked->counted.Raise();
        }
        if (const std::optional<std::uint64_t> before = again.Before(2); before && !again.Failed(2)) {
          asked->before_2 = *before;
          asked->carried.Raise();
        }
      },
      std::move(count), PrimeCounts::Options{.detach = true});
  asked->counts = counts;
  EXPECT_FALSE(counts->Before(1).has_value());
  ASSERT_TRUE(asked->counted.WaitFor(kBound)) << "the callback did not get the count of page 1";
  EXPECT_EQ(asked->before_1.load(), primesieve::count_primes(0, kNumbersPerAtlasPage - 1));
  // The primes of page 1 carry its count to page 2, and PageHolds tells the callback.
  std::thread holder([counts] {
    counts->PageHolds(1, [] { return primesieve::count_primes(kNumbersPerAtlasPage, 2 * kNumbersPerAtlasPage - 1); });
  });
  if (!asked->carried.WaitFor(kBound)) {
    holder.detach();
    FAIL() << "the callback did not get the count carried to page 2";
  }
  holder.join();
  EXPECT_EQ(asked->before_2.load(), primesieve::count_primes(0, 2 * kNumbersPerAtlasPage - 1));
  delete counts;
}

// A count that fails is said to have failed (the panel is told) and is never handed
// out as a count; one that works is the count of primes below the page.
TEST(PrimeCounts, AFailedCountIsNeverAKnownCount) {
  struct Case {
    const char* what;
    PrimeCounts::Counter count;  // nothing: primecount itself
    bool fails;
  };
  const std::uint64_t page = 10;
  const std::uint64_t n = page * kNumbersPerAtlasPage - 1;
  const std::uint64_t want = primesieve::count_primes(0, n);
  const Case cases[] = {
      {"throws", [](std::uint64_t) -> std::uint64_t { throw std::runtime_error("no count"); }, true},
      {"throws no std::exception", [](std::uint64_t) -> std::uint64_t { throw 7; }, true},
      {"more primes than numbers", [](std::uint64_t m) { return m + 1; }, true},
      {"a count", [&](std::uint64_t) { return want; }, false},
      {"primecount", nullptr, false},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::condition_variable told;
    int changes = 0;
    std::atomic<int> asked{0};
    PrimeCounts::Counter count = c.count;
    if (count)
      count = [&asked, inner = c.count](std::uint64_t m) {
        ++asked;
        return inner(m);
      };
    PrimeCounts counts(
        [&] {
          std::lock_guard lock(mutex);
          ++changes;
          told.notify_all();
        },
        count);
    EXPECT_FALSE(counts.Before(page).has_value()) << c.what;
    {
      // Bounded: a count that never comes fails the test instead of hanging it.
      std::unique_lock lock(mutex);
      ASSERT_TRUE(told.wait_for(lock, std::chrono::minutes(2), [&] { return changes > 0; })) << c.what;
    }
    EXPECT_EQ(counts.Failed(page), c.fails) << c.what;
    const auto before = counts.Before(page);
    if (c.fails) {
      EXPECT_FALSE(before.has_value()) << c.what << ": " << *before;
      // Asked again, a failed page is not counted again.
      EXPECT_FALSE(counts.Before(page).has_value()) << c.what;
      EXPECT_EQ(asked.load(), 1) << c.what;
    } else {
      ASSERT_TRUE(before.has_value()) << c.what;
      EXPECT_EQ(*before, want) << c.what;
    }
  }
}

// Raises its signal when it goes: held only by a counter, it tells when the counting
// thread has let go of the counter.
struct RaisedWhenGone {
  explicit RaisedWhenGone(std::shared_ptr<Signal> s) : signal(std::move(s)) {}
  ~RaisedWhenGone() { signal->Raise(); }
  std::shared_ptr<Signal> signal;
};

// Joined, the counting thread has ended when the counts are gone; detached, the
// counts go while a count is under way, and the thread ends when the count does.
// primecount's thread setting is changed only when asked for.
TEST(PrimeCounts, TheCountingThreadIsJoinedOrDetachedAsAsked) {
  const int threads = primecount::get_num_threads();
  {
    auto told = std::make_shared<Signal>();
    auto gone = std::make_shared<Signal>();
    PrimeCounts::Counter count = [held = std::make_shared<RaisedWhenGone>(gone)](std::uint64_t) -> std::uint64_t { return 0; };
    {
      PrimeCounts counts([told] { told->Raise(); }, std::move(count), {.primecount_threads = 0, .detach = false});
      EXPECT_EQ(primecount::get_num_threads(), threads);
      EXPECT_FALSE(counts.Before(10).has_value());
      ASSERT_TRUE(told->WaitFor(std::chrono::seconds(120)));
      EXPECT_FALSE(gone->Raised());
    }
    EXPECT_TRUE(gone->Raised());
  }
  auto started = std::make_shared<Signal>();
  auto gate = std::make_shared<Signal>();
  auto gone = std::make_shared<Signal>();
  PrimeCounts::Counter count = [held = std::make_shared<RaisedWhenGone>(gone), started, gate](std::uint64_t) -> std::uint64_t {
    started->Raise();
    gate->WaitFor(std::chrono::seconds(120));
    return 0;
  };
  auto counts =
      std::make_unique<PrimeCounts>([] {}, std::move(count), PrimeCounts::Options{.primecount_threads = 1, .detach = true});
  EXPECT_EQ(primecount::get_num_threads(), 1);
  EXPECT_FALSE(counts->Before(10).has_value());
  ASSERT_TRUE(started->WaitFor(std::chrono::seconds(120)));
  Signal destroyed;
  std::thread destroyer([&] {
    counts.reset();
    destroyed.Raise();
  });
  // The count is held at the gate: the counts must go without waiting for it.
  EXPECT_TRUE(destroyed.WaitFor(std::chrono::seconds(120)));
  EXPECT_FALSE(gone->Raised());
  gate->Raise();
  destroyer.join();
  EXPECT_TRUE(gone->WaitFor(std::chrono::seconds(120)));
  primecount::set_num_threads(threads);  // as the other tests of this process found it
}

// WaitBefore waits for a count: nothing at its deadline or at a stop while the counter
// is held, the count once it comes. Two waiters that want two other pages meanwhile
// both get theirs, though each asking takes the other's turn.
TEST(PrimeCounts, AWaitEndsWithTheCountAtItsDeadlineOrAtAStop) {
  auto gate = std::make_shared<Signal>();
  PrimeCounts::Counter count = [gate](std::uint64_t n) {
    gate->WaitFor(kBound);
    return PrimeCounts::Pi(n);
  };
  PrimeCounts counts(nullptr, std::move(count));
  const auto now = [] { return std::chrono::steady_clock::now(); };
  const auto below = [](std::uint64_t page) { return primesieve::count_primes(0, page * kNumbersPerAtlasPage - 1); };
  EXPECT_FALSE(counts.WaitBefore(10, now() + std::chrono::milliseconds(50), {}).has_value());
  std::stop_source stop;
  std::optional<std::uint64_t> got_while_held;
  const auto asked = now();
  std::thread waiting([&] { got_while_held = counts.WaitBefore(10, now() + kBound, stop.get_token()); });
  stop.request_stop();
  waiting.join();
  EXPECT_FALSE(got_while_held.has_value());
  EXPECT_LT(now() - asked, kBound / 2);
  std::optional<std::uint64_t> got[2];
  const std::uint64_t pages[2] = {20, 30};
  std::thread a([&] { got[0] = counts.WaitBefore(pages[0], now() + kBound, {}); });
  std::thread b([&] { got[1] = counts.WaitBefore(pages[1], now() + kBound, {}); });
  gate->Raise();
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(got[i].has_value()) << "page " << pages[i];
    EXPECT_EQ(*got[i], below(pages[i])) << "page " << pages[i];
  }
  const auto ten = counts.WaitBefore(10, now() + kBound, {});
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(*ten, below(10));
  // A failed count ends the wait at once, with nothing.
  PrimeCounts failing(nullptr, [](std::uint64_t) -> std::uint64_t { throw std::runtime_error("no count"); });
  EXPECT_FALSE(failing.WaitBefore(10, now() + kBound, {}).has_value());
  EXPECT_TRUE(failing.Failed(10));
}

// The pages beside a published count are counted from it, with a short sieve: near
// 10^12 and 10^16 as primecount counts them, and the last page, where primecount would
// count for minutes, as pi(2^64) (OEIS A007053) less primesieve's primes above.
TEST(PrimeCounts, PagesNearAPublishedCountAreCountedFromIt) {
  PrimeCounts counts(nullptr, PrimeCounts::StoppableCounter{}, {});
  const auto now = [] { return std::chrono::steady_clock::now(); };
  constexpr std::uint64_t kPiOf2To64 = 425'656'284'035'217'743ULL;
  for (const std::uint64_t page : {std::uint64_t{222'222}, std::uint64_t{222'223}, std::uint64_t{2'222'222'222}, kLastPage}) {
    const std::uint64_t n = page * kNumbersPerAtlasPage - 1;
    const std::uint64_t expected =
        page == kLastPage ? kPiOf2To64 - primesieve::count_primes(n + 1, kLastNumber) : PrimeCounts::Primecount(n);
    const std::optional<std::uint64_t> got = counts.WaitBefore(page, now() + kCountBound, {});
    ASSERT_TRUE(got.has_value()) << "page " << page;
    EXPECT_EQ(*got, expected) << "page " << page;
  }
}

// A count that can be stopped goes on while a wait for it is under way, however long
// past the patience, and is stopped once nobody waits and nobody has asked within the
// patience; asked for again, it is counted anew, and then it is known.
TEST(PrimeCounts, ACountNobodyWantsAnyMoreIsStopped) {
  struct Counter {
    std::mutex mutex;
    std::condition_variable_any cv;
    int started = 0;
    int stopped = 0;
    bool answer = false;  // the counts from now on answer instead of waiting for a stop
  };
  auto c = std::make_shared<Counter>();
  PrimeCounts::StoppableCounter count = [c](std::uint64_t n, const std::stop_token& stop) -> std::optional<std::uint64_t> {
    std::unique_lock lock(c->mutex);
    ++c->started;
    c->cv.notify_all();
    c->cv.wait_for(lock, stop, kBound, [&] { return c->answer; });
    if (c->answer) return PrimeCounts::Pi(n);
    ++c->stopped;
    c->cv.notify_all();
    return std::nullopt;
  };
  constexpr auto kPatience = std::chrono::milliseconds(100);
  PrimeCounts counts(nullptr, std::move(count), {.primecount_threads = 0, .detach = false, .patience = kPatience});
  const auto now = [] { return std::chrono::steady_clock::now(); };
  // Waited for through ten times its patience: the count is not stopped.
  EXPECT_FALSE(counts.WaitBefore(10, now() + 10 * kPatience, {}).has_value());
  {
    std::unique_lock lock(c->mutex);
    EXPECT_EQ(c->started, 1);
    EXPECT_EQ(c->stopped, 0);
    // Nobody waits any more and nobody asks: it is stopped.
    EXPECT_TRUE(c->cv.wait_for(lock, kBound, [&] { return c->stopped == 1; }));
  }
  EXPECT_FALSE(counts.Failed(10));
  {
    std::lock_guard lock(c->mutex);
    c->answer = true;
  }
  const std::optional<std::uint64_t> again = counts.WaitBefore(10, now() + kBound, {});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, primesieve::count_primes(0, 10 * kNumbersPerAtlasPage - 1));
  std::lock_guard lock(c->mutex);
  EXPECT_EQ(c->started, 2);
  EXPECT_EQ(c->stopped, 1);
}

// The destructor stops a count under way instead of waiting for it.
TEST(PrimeCounts, ACountUnderWayIsStoppedWhenTheCountsGo) {
  Signal started;
  auto stopped = std::make_shared<Signal>();
  {
    PrimeCounts counts(nullptr,
                       [&started, stopped](std::uint64_t, const std::stop_token& stop) -> std::optional<std::uint64_t> {
                         started.Raise();
                         std::mutex mutex;
                         std::condition_variable_any cv;
                         std::unique_lock lock(mutex);
                         if (cv.wait_for(lock, stop, kBound, [] { return false; }) || stop.stop_requested()) stopped->Raise();
                         return std::nullopt;
                       },
                       {.primecount_threads = 0, .detach = false, .patience = std::chrono::milliseconds{0}});
    counts.Before(3);
    ASSERT_TRUE(started.WaitFor(kBound));
  }
  EXPECT_TRUE(stopped->Raised());
}

}  // namespace
}  // namespace zemtar
