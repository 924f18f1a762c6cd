// What the atlas explorer computes off the screen: the jump to the next or previous
// pattern (against a plain walk over primesieve's primes) and the index of a prime
// (against the primecount command).
#include <gtest/gtest.h>

#include <primecount.hpp>
#include <primesieve.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "explorer/atlas_view.h"
#include "atlas/find.h"
#include "live/live_atlas.h"
#include "live/page_store.h"
#include "live/prime_counts.h"
#include "page/builder.h"
#include "page/model.h"
#include "support/commands.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

// The first prime p after `from` (before it when backward) with p + d prime for every
// d of `with`, or whose next prime is at least `gap` away: a plain walk.
std::uint64_t PlainWalk(std::uint64_t from, bool backward, std::initializer_list<std::uint64_t> with, std::uint64_t gap) {
  const auto prime = [](std::uint64_t n) { return primesieve::count_primes(n, n) == 1; };
  primesieve::iterator it(backward ? from - 1 : from + 1);
  std::uint64_t p = backward ? it.prev_prime() : it.next_prime();
  if (backward && p >= from) p = it.prev_prime();
  primesieve::iterator after(p + 1);
  std::uint64_t next = after.next_prime();  // the prime after p
  for (;;) {
    bool hit = gap > 0 ? next - p >= gap : true;
    for (const std::uint64_t d : with) hit = hit && prime(p + d);
    if (hit) return p;
    if (backward) {
      next = p;
      p = it.prev_prime();
    } else {
      p = next;
      next = after.next_prime();
    }
  }
}

TEST(ExploreJumps, NextAndPreviousPatternsAgreeWithAPlainWalk) {
  struct Case {
    FindKind kind;
    Pattern pattern;
    std::uint64_t gap;
    std::uint64_t from;
    bool backward;
  };
  const std::uint64_t border = 222'223 * kNumbersPerAtlasPage;  // a page border near 10^12
  const std::array<Case, 8> cases = {{
      {FindKind::kPattern, Pattern::kQuadruplet, 0, 1'000'000'000'079, false},
      {FindKind::kPattern, Pattern::kQuadruplet, 0, 1'000'000'000'079, true},
      {FindKind::kPattern, Pattern::kTwin, 0, border - 200, false},
      {FindKind::kPattern, Pattern::kTwin, 0, border + 200, true},
      {FindKind::kGap, Pattern::kTwin, 300, 1'000'000'000'000, false},
      {FindKind::kGap, Pattern::kTwin, 200, border + 1000, true},
      {FindKind::kPattern, Pattern::kQuadruplet, 0, 20, true},  // 11, 13, 17, 19
      {FindKind::kPattern, Pattern::kTwin, 0, 100'000'000'000'000'000ULL, false},
  }};
  for (const Case& c : cases) {
    FindOptions o;
    o.kind = c.kind;
    o.pattern = c.pattern;
    o.min_gap = c.gap;
    o.backward = c.backward;
    std::string error;
    const auto hit = FindNext(o, c.from, [](std::uint64_t) { return false; }, &error);
    ASSERT_TRUE(hit.has_value()) << c.from << " " << error;
    const std::uint64_t want = c.pattern == Pattern::kQuadruplet && c.kind == FindKind::kPattern
                                   ? PlainWalk(c.from, c.backward, {2, 6, 8}, 0)
                                   : c.kind == FindKind::kGap ? PlainWalk(c.from, c.backward, {}, c.gap)
                                                              : PlainWalk(c.from, c.backward, {2}, 0);
    EXPECT_EQ(hit->First(), want) << "from " << c.from << (c.backward ? " backward" : " forward");
    if (c.kind == FindKind::kGap) {
      primesieve::iterator next(hit->First() + 1);
      EXPECT_EQ(hit->end, next.next_prime());
    }
  }
}

TEST(ExploreJumps, NothingBeforeTheFirstAndAStopEndsTheSearch) {
  FindOptions o;
  o.pattern = Pattern::kQuadruplet;
  o.backward = true;
  std::string error;
  EXPECT_FALSE(FindNext(o, 5, [](std::uint64_t) { return false; }, &error).has_value());  // 5, 7, 11, 13 is the first
  EXPECT_TRUE(error.empty());
  // A gap of 10^4 lies far beyond 10^12; a stop ends the search where it has got to,
  // and it is told the pages it reaches.
  o.kind = FindKind::kGap;
  o.min_gap = 10'000;
  o.backward = false;
  int asked = 0;
  std::uint64_t reached = 0;
  EXPECT_FALSE(FindNext(o, 1'000'000'000'000, [&](std::uint64_t page) {
                 reached = std::max(reached, page);
                 return ++asked > 200;
               }, &error).has_value());
  EXPECT_GT(asked, 200);
  EXPECT_GE(reached, 222'222U);
  EXPECT_LT(reached, 222'222U + 1000);
  EXPECT_TRUE(error.empty());
}

// The index of each prime of a group: the primes before the page from primecount,
// those on the page up to it from the page's running count.
TEST(ExploreIndices, AgreeWithPrimecount) {
  struct Case {
    std::uint64_t page;
    int x;
    int y;
  };
  for (Case c : {Case{0, 0, 0}, Case{0, 456, 97}, Case{0, 470, 468}, Case{222'222, 0, 0}, Case{222'222, 110, 0},
                 Case{222'222, 638, 300}, Case{222'222, 400, 468}}) {
    const auto page = PageCache::Load(".", c.page);
    ASSERT_TRUE(page->error.empty());
    const std::uint64_t before = c.page == 0 ? 0 : PrimeCounts::Pi(c.page * kNumbersPerAtlasPage - 1);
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
      const std::uint64_t n = AtlasGroupStart(c.page, c.x, c.y) + static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(i)]);
      const std::uint64_t want = std::stoull(testing::CommandOutput("primecount " + std::to_string(n)));
      EXPECT_EQ(before + page->PrimesUpTo(group, i), want) << n;
    }
    EXPECT_GT(primes, 0) << "page " << c.page << " (" << c.x << ", " << c.y << ") holds no prime to test";
  }
  // The page's figures agree with its running count.
  const auto page = PageCache::Load(".", 222'222);
  EXPECT_EQ(page->primes_before.back(), page->stats.primes);
}

// A count that fails is said to have failed (the panel is told) and is never handed
// out as a count; one that works is the count of primes below the page.
TEST(ExplorePrimeCounts, AFailedCountIsNeverAKnownCount) {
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
    if (count) count = [&asked, inner = c.count](std::uint64_t m) { ++asked; return inner(m); };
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

// A flag that one thread raises and others wait for, bounded.
class Signal {
 public:
  void Raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    raised_cv_.notify_all();
  }
  bool Raised() {
    std::lock_guard lock(mutex_);
    return raised_;
  }
  bool WaitFor(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return raised_cv_.wait_for(lock, bound, [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable raised_cv_;
  bool raised_ = false;
};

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
TEST(ExplorePrimeCounts, TheCountingThreadIsJoinedOrDetachedAsAsked) {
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
  auto counts = std::make_unique<PrimeCounts>([] {}, std::move(count), PrimeCounts::Options{.primecount_threads = 1, .detach = true});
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

// The page as an independent build makes it: the image from BuildPage, the number of
// its primes from primesieve.
void ExpectBuiltAlone(const AtlasPage& got, std::uint64_t page) {
  EXPECT_EQ(got.page, page);
  EXPECT_TRUE(got.known);
  EXPECT_FALSE(got.from_file);
  PageImage alone;
  BuildPage(page, alone);
  EXPECT_TRUE(got.image.codes == alone.codes) << "page " << page;
  const std::uint64_t first = page * kNumbersPerAtlasPage;
  EXPECT_EQ(got.primes_before.back(), primesieve::count_primes(first, first + kNumbersPerAtlasPage - 1)) << "page " << page;
}

// Calls `ready` of a cache: the tests wait on it for the state they check.
struct Told {
  std::mutex mutex;
  std::condition_variable cv;
  void Tell() {
    std::lock_guard lock(mutex);
    cv.notify_all();
  }
};

constexpr auto kBound = std::chrono::seconds(120);

// Two readers on two threads want different pages near 10^12, none of them on disk,
// at the same time: each gets its own, with one worker and with two.
TEST(ExplorePageCache, TwoReadersAtOnceEachGetTheirPage) {
  for (const int workers : {1, 2}) {
    testing::ScratchDir atlas;
    Told told;
    PageCache cache(atlas.path(), [&] { told.Tell(); }, {.workers = workers, .others_kept = 5});
    const std::uint64_t pages[2] = {222'230, 222'260};
    std::shared_ptr<const AtlasPage> got[2];
    const auto read = [&](int i) {
      PageCache::Reader reader = cache.NewReader();
      std::unique_lock lock(told.mutex);
      told.cv.wait_for(lock, kBound, [&] { return (got[i] = reader.Get(pages[i])) != nullptr; });
    };
    std::thread a(read, 0);
    std::thread b(read, 1);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(got[i], nullptr) << "page " << pages[i] << " with " << workers << " workers";
      ExpectBuiltAlone(*got[i], pages[i]);
    }
  }
}

// Reader A asks for a page once; reader B then asks for another, and goes on asking
// for it while A waits: A's page still comes, and so does B's.
TEST(ExplorePageCache, AnotherReadersAskingDoesNotTakeAPageAway) {
  testing::ScratchDir atlas;
  Told told;
  PageCache cache(atlas.path(), [&] { told.Tell(); }, {.workers = 1, .others_kept = 5});
  PageCache::Reader a = cache.NewReader();
  PageCache::Reader b = cache.NewReader();
  const std::uint64_t x = 222'240;
  const std::uint64_t y = 222'250;
  std::shared_ptr<const AtlasPage> got_x = a.Get(x);
  std::shared_ptr<const AtlasPage> got_y;
  {
    std::unique_lock lock(told.mutex);
    told.cv.wait_for(lock, kBound, [&] {
      // B asks last each time.
      if (!got_x) got_x = a.Get(x);
      got_y = b.Get(y);
      return got_x && got_y;
    });
  }
  ASSERT_NE(got_x, nullptr);
  ASSERT_NE(got_y, nullptr);
  ExpectBuiltAlone(*got_x, x);
  ExpectBuiltAlone(*got_y, y);
}

// A reader walks down pages 100, 90, ... 50, each awaited, and stays on 50. With
// three pages kept that no reader wants, 60, the page it left last, is still there (a
// new reader gets it at once) and 100, used before four others, is not: the most
// recently used are kept, whatever their numbers. Of the pages no reader wants, only
// 59 and 61, built after 60 was handed out, can have been used later than 60.
TEST(ExplorePageCache, ThePagesKeptAreTheMostRecentlyUsed) {
  testing::ScratchDir atlas;
  Told told;
  PageCache cache(atlas.path(), [&] { told.Tell(); }, {.workers = 1, .others_kept = 3});
  PageCache::Reader reader = cache.NewReader();  // stays on 50 and its neighbours
  for (std::uint64_t page = 100; page >= 50; page -= 10) {
    std::unique_lock lock(told.mutex);
    ASSERT_TRUE(told.cv.wait_for(lock, kBound, [&] { return reader.Get(page) != nullptr; })) << page;
  }
  PageCache::Reader recent = cache.NewReader();
  const auto kept = recent.Get(60);
  ASSERT_NE(kept, nullptr);
  ExpectBuiltAlone(*kept, 60);
  PageCache::Reader oldest = cache.NewReader();
  EXPECT_EQ(oldest.Get(100), nullptr);
}

// WaitFor waits for the page it wants: nothing at its deadline or at a stop while the
// page cannot be ready, the page once it is. The store's one worker is held in the
// store's callback (called at each step of a reader's first page) until the gate
// opens, so that no other page can be built before then.
TEST(ExplorePageCache, AWaitEndsWithThePageAtItsDeadlineOrAtAStop) {
  testing::ScratchDir atlas;
  Signal gate;
  PageCache cache(atlas.path(), [&] { gate.WaitFor(kBound); }, {.workers = 1, .others_kept = 5});
  PageCache::Reader holder = cache.NewReader();
  PageCache::Reader waiter = cache.NewReader();
  const std::uint64_t held = 222'270;
  const std::uint64_t wanted = 222'280;
  EXPECT_EQ(holder.Get(held), nullptr);
  const auto now = [] { return std::chrono::steady_clock::now(); };
  EXPECT_EQ(waiter.WaitFor(wanted, now() + std::chrono::milliseconds(50), {}), nullptr);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(waiter.WaitFor(wanted, now() + kBound, stopped.get_token()), nullptr);
  // A stop that comes while the wait is under way ends it long before its deadline.
  std::stop_source stop;
  std::shared_ptr<const AtlasPage> got_while_held;
  const auto asked = now();
  std::thread waiting([&] { got_while_held = waiter.WaitFor(wanted, now() + kBound, stop.get_token()); });
  stop.request_stop();
  waiting.join();
  EXPECT_EQ(got_while_held, nullptr);
  EXPECT_LT(now() - asked, kBound / 2);
  gate.Raise();
  const auto got = waiter.WaitFor(wanted, now() + kBound, {});
  ASSERT_NE(got, nullptr);
  ExpectBuiltAlone(*got, wanted);
  const auto got_held = holder.WaitFor(held, now() + kBound, {});
  ASSERT_NE(got_held, nullptr);
  ExpectBuiltAlone(*got_held, held);
}

// WaitBefore waits for a count: nothing at its deadline or at a stop while the counter
// is held, the count once it comes. Two waiters that want two other pages meanwhile
// both get theirs, though each asking takes the other's turn.
TEST(ExplorePrimeCounts, AWaitEndsWithTheCountAtItsDeadlineOrAtAStop) {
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

// A page's figures and the facts of some of its groups as primesieve and the primecount
// command count them: the primes of the page, its first and last, the primes below it,
// and each candidate of the groups, prime or not, with its index among all primes.
void ExpectFactsAgree(LiveAtlas& live, const AtlasPage& got, std::uint64_t page) {
  const std::uint64_t first = page * kNumbersPerAtlasPage;
  const std::uint64_t last = first + kNumbersPerAtlasPage - 1;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  const std::optional<std::uint64_t> before = live.WaitPrimesBefore(page, deadline);
  // Below 10^12 primesieve alone would take seconds: the primecount command counts them.
  const std::uint64_t below = page == 0 ? 0 : std::stoull(testing::CommandOutput("primecount " + std::to_string(first - 1)));
  ASSERT_TRUE(before.has_value()) << "page " << page;
  EXPECT_EQ(*before, below) << "page " << page;
  const PageFacts facts = live.Figures(got);
  EXPECT_EQ(facts.page, page);
  EXPECT_EQ(facts.first, first);
  EXPECT_EQ(facts.last, last);
  EXPECT_FALSE(facts.from_file);
  EXPECT_FALSE(facts.Counting());
  EXPECT_EQ(facts.primes_before, below);
  EXPECT_EQ(facts.stats.primes, primesieve::count_primes(first, last)) << "page " << page;
  const auto prime = [](std::uint64_t n) { return primesieve::count_primes(n, n) == 1; };
  EXPECT_TRUE(prime(facts.stats.first_prime));
  EXPECT_EQ(primesieve::count_primes(first, facts.stats.first_prime), 1U) << "page " << page;
  EXPECT_TRUE(prime(facts.stats.last_prime));
  EXPECT_EQ(primesieve::count_primes(facts.stats.last_prime, last), 1U) << "page " << page;
  for (const std::uint64_t g : {std::uint64_t{0}, std::uint64_t{77'777}, std::uint64_t{kGroupsPerPage - 1}}) {
    const int x = static_cast<int>(2 * (g % kGroupsPerRow));
    const int row = static_cast<int>(g / kGroupsPerRow);
    const GroupFacts group = live.Group(page, x, row, &got);
    EXPECT_EQ(group.start, first + g * kNumbersPerGroup);
    EXPECT_TRUE(group.on_page);
    EXPECT_FALSE(group.Counting());
    for (const CandidateFacts& c : group.candidates) {
      EXPECT_EQ(c.primality, prime(c.number) ? Primality::kPrime : Primality::kNotPrime) << c.number;
      if (c.primality != Primality::kPrime) continue;
      EXPECT_EQ(c.index.state, PrimeIndex::State::kKnown) << c.number;
      EXPECT_EQ(c.index.value, below + primesieve::count_primes(first, c.number)) << c.number;
    }
  }
}

// The window and a server's request want different pages of one live atlas at the
// same time, each the way its front end asks: the window keeps one reader and asks
// again whenever the atlas says something has changed, the request makes a reader
// and waits for its page. Both get theirs, with one worker and with two.
TEST(ExploreLiveAtlas, TheWindowAndARequestEachGetTheirPageAtOnce) {
  for (const int workers : {1, 2}) {
    testing::ScratchDir atlas;
    Told told;
    LiveAtlas live(atlas.path(), [&] { told.Tell(); }, {.workers = workers, .pages_kept = 5});
    const std::uint64_t window_page = 7;
    const std::uint64_t request_page = 222'222;
    std::shared_ptr<const AtlasPage> shown;
    std::shared_ptr<const AtlasPage> answered;
    std::thread window([&] {
      PageCache::Reader reader = live.NewReader();
      std::unique_lock lock(told.mutex);
      told.cv.wait_for(lock, kBound, [&] { return (shown = reader.Get(window_page)) != nullptr; });
    });
    std::thread request([&] {
      PageCache::Reader reader = live.NewReader();
      answered = live.WaitForPage(reader, request_page, std::chrono::steady_clock::now() + kBound);
    });
    window.join();
    request.join();
    ASSERT_NE(shown, nullptr) << "the window's page with " << workers << " workers";
    ASSERT_NE(answered, nullptr) << "the request's page with " << workers << " workers";
    ExpectBuiltAlone(*shown, window_page);
    ExpectBuiltAlone(*answered, request_page);
    ExpectFactsAgree(live, *shown, window_page);
    ExpectFactsAgree(live, *answered, request_page);
  }
}

// The groups the panel treats apart: page 0's first, whose slot of 1 stands for 2, 3
// and 5; the blank groups at the end of the last row; any group of a page not ready.
TEST(ExploreLiveAtlas, TheFirstGroupTheBlankGroupsAndAPageNotReady) {
  testing::ScratchDir atlas;
  LiveAtlas live(atlas.path(), nullptr);
  PageCache::Reader reader = live.NewReader();
  const auto page0 = live.WaitForPage(reader, 0, std::chrono::steady_clock::now() + kBound);
  ASSERT_NE(page0, nullptr);
  ASSERT_EQ(live.WaitPrimesBefore(0, std::chrono::steady_clock::now() + kBound), 0U);
  const GroupFacts first = live.Group(0, 0, 0, page0.get());
  EXPECT_TRUE(first.first_of_atlas);
  EXPECT_EQ(first.primes_before, 0U);
  const auto prime = [](std::uint64_t n) { return primesieve::count_primes(n, n) == 1; };
  EXPECT_EQ(first.candidates[0].number, 1U);
  EXPECT_EQ(first.candidates[0].primality, Primality::kNotPrime);
  for (std::size_t i = 1; i < 8; ++i) {
    const CandidateFacts& c = first.candidates[i];
    EXPECT_EQ(c.primality, prime(c.number) ? Primality::kPrime : Primality::kNotPrime) << c.number;
    if (c.primality == Primality::kPrime) {
      EXPECT_EQ(c.index.value, primesieve::count_primes(0, c.number)) << c.number;
    }
  }
  // 11, 13, 17 and 19: the first group holds a quadruplet.
  EXPECT_TRUE(first.HoldsQuadruplet());
  EXPECT_FALSE(live.Group(0, 2, 0, page0.get()).first_of_atlas);
  const GroupFacts blank = live.Group(0, kContentLimitX, kLastPageRow, page0.get());
  EXPECT_FALSE(blank.on_page);
  EXPECT_EQ(blank.start, kNumbersPerAtlasPage);  // the next page's first group
  for (const CandidateFacts& c : blank.candidates) EXPECT_EQ(c.primality, Primality::kUnknown) << c.number;
  EXPECT_FALSE(blank.HoldsQuadruplet());
  const GroupFacts waiting = live.Group(5, 0, 0, nullptr);
  EXPECT_EQ(waiting.start, 5 * kNumbersPerAtlasPage);
  for (const CandidateFacts& c : waiting.candidates) {
    EXPECT_EQ(c.primality, Primality::kUnknown) << c.number;
    EXPECT_EQ(c.index.state, PrimeIndex::State::kNone) << c.number;
  }
}

// A search job finds what a plain walk finds; one that cannot end soon (a gap of 10^4
// lies far beyond 10^12) stops at its deadline, when its client has gone and at its
// atlas's stop, and says which it was.
TEST(ExploreLiveAtlas, SearchJobsFindAndStopAsAsked) {
  testing::ScratchDir atlas;
  LiveAtlas live(atlas.path(), nullptr);
  FindOptions quads;
  quads.pattern = Pattern::kQuadruplet;
  Signal done;
  std::atomic<int> reached{0};
  const auto next = live.StartNext(quads, 1'000'000'000'079,
                                   {.reached = [&](std::uint64_t) { ++reached; }, .done = [&] { done.Raise(); }});
  ASSERT_TRUE(done.WaitFor(kBound));
  ASSERT_TRUE(next->Done());
  EXPECT_EQ(next->End(), SearchEnd::kFinished);
  ASSERT_EQ(next->Found().size(), 1U);
  EXPECT_EQ(next->Found().front().First(), PlainWalk(1'000'000'000'079, false, {2, 6, 8}, 0));
  EXPECT_GT(reached.load(), 0);
  EXPECT_TRUE(next->Reached().has_value());

  FindOptions twins;
  twins.from = 1'000'000'000'000;
  twins.count = 3;
  const auto three = live.StartSearch(twins);
  EXPECT_EQ(three->Await(std::chrono::steady_clock::now() + kBound, nullptr), SearchEnd::kFinished);
  ASSERT_TRUE(three->Ok()) << three->Error();
  ASSERT_EQ(three->Found().size(), 3U);
  std::uint64_t from = twins.from - 1;
  for (const Hit& hit : three->Found()) {
    from = PlainWalk(from, false, {2}, 0);
    EXPECT_EQ(hit.First(), from);
  }

  FindOptions far;
  far.kind = FindKind::kGap;
  far.min_gap = 10'000;
  far.from = 1'000'000'000'000;
  const auto now = [] { return std::chrono::steady_clock::now(); };
  EXPECT_EQ(live.StartSearch(far)->Await(now(), nullptr), SearchEnd::kTimedOut);
  EXPECT_EQ(live.StartSearch(far)->Await(now() + kBound, [] { return true; }), SearchEnd::kGone);
  const auto stopped = live.StartSearch(far);
  live.Stop();
  EXPECT_EQ(stopped->Await(now() + kBound, nullptr), SearchEnd::kStopped);
  EXPECT_TRUE(stopped->Found().empty());
  // Begun after the stop, a job stops at once.
  EXPECT_EQ(live.StartNext(far, far.from)->Await(now() + kBound, nullptr), SearchEnd::kStopped);
}

// "Every prime lit": a pixel with a prime is lit, highlighted when one of its primes
// has a prime 2 away, whichever group or page that one lies in. Checked against
// primesieve's primes around the whole page, the page's border included.
TEST(ExploreColours, EveryPrimeLitAgreesWithPrimesieve) {
  // A page whose first number 1 and the 29 before it are twins across two pages.
  std::uint64_t across = 1;
  const auto prime = [](std::uint64_t n) { return primesieve::count_primes(n, n) == 1; };
  while (across < 10'000 && !(prime(across * kNumbersPerAtlasPage - 1) && prime(across * kNumbersPerAtlasPage + 1))) ++across;
  ASSERT_LT(across, 10'000U);
  for (const std::uint64_t page : {std::uint64_t{0}, across - 1, across, std::uint64_t{222'222}}) {
    PageImage image;
    BuildPage(page, image);
    const std::vector<std::uint8_t> codes = EveryPrimeCodes(page, image);
    const std::uint64_t first = page * kNumbersPerAtlasPage;
    std::vector<std::uint64_t> list;
    primesieve::generate_primes(first == 0 ? 0 : first - 2, first + kNumbersPerAtlasPage + 2, &list);
    const std::set<std::uint64_t> primes(list.begin(), list.end());
    int wrong = 0;
    int lit[16] = {};
    for (int y = 0; y < kPageRows; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        // The candidates of the pixel: four of its group's eight.
        int want = 0;
        for (int i = 0; i < 4; ++i) {
          const std::uint64_t n = AtlasGroupStart(page, x & ~1, y) +
                                  static_cast<std::uint64_t>(kCandidateOffsets[static_cast<std::size_t>(4 * (x % 2) + i)]);
          if (n >= first + kNumbersPerAtlasPage || !primes.contains(n)) continue;
          const bool twin = primes.contains(n + 2) || (n >= 2 && primes.contains(n - 2));
          if (twin) want = kTwinPrimeCode;
          if (!twin && want == 0) want = kLonePrimeCode;
        }
        const int got = codes[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
        ++lit[got & 15];
        if (got != want && ++wrong <= 5) ADD_FAILURE() << "page " << page << " (" << x << ", " << y << "): " << got << ", not " << want;
      }
    }
    EXPECT_EQ(wrong, 0) << "page " << page;
    EXPECT_GT(lit[kTwinPrimeCode], 0);
    EXPECT_GT(lit[kLonePrimeCode], 0);
  }
}

// The twin palette is zemtar0's; the others show all 16 codes in the EGA's colours,
// with the panel's colours 12..15 the same in each.
TEST(ExploreColours, PalettesKeepThePanelColours) {
  EXPECT_EQ(PaletteOf(PageColours::kTwins), BuildExplorerPalette());
  for (const PageColours c : {PageColours::kCodes, PageColours::kEveryPrime}) {
    const std::array<int, 16> palette = PaletteOf(c);
    EXPECT_EQ(std::set<int>(palette.begin(), palette.end()).size(), 16U);
    for (int code = 12; code < 16; ++code) EXPECT_EQ(palette[static_cast<std::size_t>(code)], BuildExplorerPalette()[static_cast<std::size_t>(code)]);
  }
}

}  // namespace
}  // namespace zemtar
