// The page store for many readers: readers at once each get their page, one's asking
// takes none away, the pages kept are the most recently used, and a wait ends with the
// page, at its deadline or at a stop. Each page against an independent build.
#include "live/page_store.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "live/page.h"
#include "page/stream.h"
#include "parallel/budget.h"
#include "support/live_pages.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace zemtar {
namespace {

using testing::ExpectBuiltAlone;
using testing::kBound;
using testing::Signal;
using testing::Told;

// Two readers on two threads want different pages near 10^12, none of them on disk,
// at the same time: each gets its own, with one worker and with two.
TEST(PageStore, TwoReadersAtOnceEachGetTheirPage) {
  for (const int workers : {1, 2}) {
    testing::ScratchDir atlas;
    Told told;
    PageStore store(atlas.path(), [&] { told.Tell(); }, {.workers = workers, .others_kept = 5});
    const std::uint64_t pages[2] = {222'230, 222'260};
    std::shared_ptr<const AtlasPage> got[2];
    const auto read = [&](int i) {
      PageStore::Reader reader = store.NewReader();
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
TEST(PageStore, AnotherReadersAskingDoesNotTakeAPageAway) {
  testing::ScratchDir atlas;
  Told told;
  PageStore store(atlas.path(), [&] { told.Tell(); }, {.workers = 1, .others_kept = 5});
  PageStore::Reader a = store.NewReader();
  PageStore::Reader b = store.NewReader();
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
TEST(PageStore, ThePagesKeptAreTheMostRecentlyUsed) {
  testing::ScratchDir atlas;
  Told told;
  PageStore store(atlas.path(), [&] { told.Tell(); }, {.workers = 1, .others_kept = 3});
  PageStore::Reader reader = store.NewReader();  // stays on 50 and its neighbours
  for (std::uint64_t page = 100; page >= 50; page -= 10) {
    std::unique_lock lock(told.mutex);
    ASSERT_TRUE(told.cv.wait_for(lock, kBound, [&] { return reader.Get(page) != nullptr; })) << page;
  }
  PageStore::Reader recent = store.NewReader();
  const auto kept = recent.Get(60);
  ASSERT_NE(kept, nullptr);
  ExpectBuiltAlone(*kept, 60);
  PageStore::Reader oldest = store.NewReader();
  EXPECT_EQ(oldest.Get(100), nullptr);
}

// WaitFor waits for the page it wants: nothing at its deadline or at a stop while the
// page cannot be ready, the page once it is. The store's one worker is held in the
// store's callback (called at each step of a reader's first page) until the gate
// opens, so that no other page can be built before then.
TEST(PageStore, AWaitEndsWithThePageAtItsDeadlineOrAtAStop) {
  testing::ScratchDir atlas;
  Signal gate;
  PageStore store(atlas.path(), [&] { gate.WaitFor(kBound); }, {.workers = 1, .others_kept = 5});
  PageStore::Reader holder = store.NewReader();
  PageStore::Reader waiter = store.NewReader();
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

// The stream that built a page stands at the next one and builds it when it is
// wanted: one worker builds a reader's page and its neighbours with two streams (the
// page and the one after it from one, the one before from its own), and paging on
// builds each next page from the kept stream, no new one started for a page (the
// stream for the pages past the first stream's is started ahead, and is no such
// start); each page equals BuildPage of it and holds as many primes as primesieve
// counts (the pages before the reader's are not looked at: asking for one would make
// its neighbour wanted). A jump elsewhere, also to the page just past the one a stream
// stands at, starts a stream of its own.
TEST(PageStore, TheNextPageIsBuiltFromTheKeptStream) {
  testing::ScratchDir atlas;
  Told told;
  PageStore store(atlas.path(), [&] { told.Tell(); }, {.workers = 1, .others_kept = 5});
  PageStore::Reader reader = store.NewReader();
  const std::uint64_t first = 222'300;
  // Waits until the streams started for pages are `started` and one stands at `at`.
  const auto settles = [&](std::uint64_t started, std::uint64_t at) {
    std::unique_lock lock(told.mutex);
    return told.cv.wait_for(lock, kBound, [&] {
      const std::vector<std::uint64_t> kept = store.StreamsKept();
      return store.StreamsStarted() == started && std::find(kept.begin(), kept.end(), at) != kept.end();
    });
  };
  ASSERT_EQ(reader.Get(first), nullptr);
  // The page, then the next from its stream, then the one before from a new stream.
  ASSERT_TRUE(settles(2, first + 2)) << store.StreamsStarted();
  const auto at_first = reader.Get(first);
  ASSERT_NE(at_first, nullptr);
  ExpectBuiltAlone(*at_first, first);
  for (std::uint64_t page = first + 1; page <= first + 3; ++page) {
    const auto shown = reader.Get(page);
    ASSERT_NE(shown, nullptr) << page;
    ExpectBuiltAlone(*shown, page);
    ASSERT_TRUE(settles(2, page + 2)) << page;  // the next page came from the kept stream
  }
  const auto next = reader.Get(first + 4);
  ASSERT_NE(next, nullptr);
  ExpectBuiltAlone(*next, first + 4);
  // The stream stands at first + 6 now: a jump to first + 7 is built on a stream of its
  // own (the page before it may come from the stream at first + 6, if that is still kept).
  ASSERT_TRUE(settles(2, first + 6));
  const std::uint64_t jump = first + 7;
  {
    std::unique_lock lock(told.mutex);
    ASSERT_TRUE(told.cv.wait_for(lock, kBound, [&] {
      // The page after the jump is built once the stream that built it stands past it
      // (between the jump's page and the next, neither is being built).
      const std::vector<std::uint64_t> kept = store.StreamsKept();
      return reader.Get(jump) != nullptr && !store.RowsBuilt(jump + 1) && !store.RowsBuilt(jump - 1) &&
             store.StreamsStarted() >= 3 && std::find(kept.begin(), kept.end(), jump + 2) != kept.end();
    }));
  }
  EXPECT_LE(store.StreamsStarted(), 4U);
  for (const std::uint64_t page : {jump, jump + 1}) {
    const auto got = reader.Get(page);
    ASSERT_NE(got, nullptr) << page;
    ExpectBuiltAlone(*got, page);
  }
}

// Paging on past the pages a stream was started for: the stream for the pages after
// them is started ahead once a page comes from a kept stream, and those pages are built
// from it, no stream started for them; each as BuildPage builds it.
TEST(PageStore, TheStreamAfterAStreamIsStartedAhead) {
  testing::ScratchDir atlas;
  Told told;
  PageStore store(atlas.path(), [&] { told.Tell(); }, {.workers = 1, .others_kept = 5});
  PageStore::Reader reader = store.NewReader();
  const std::uint64_t first = 222'800;
  const std::uint64_t after = first + PageStore::kPagesStartedAhead;  // the first page past the first stream
  std::uint64_t started = 0;
  for (std::uint64_t page = first; page <= after + 1; ++page) {
    std::shared_ptr<const AtlasPage> got;
    {
      std::unique_lock lock(told.mutex);
      // The page, and its neighbours built, before the next.
      ASSERT_TRUE(told.cv.wait_for(lock, kBound, [&] {
        got = reader.Get(page);
        return got != nullptr && !store.RowsBuilt(page + 1) && !store.RowsBuilt(page - 1) &&
               (page + 1 > kLastPage || reader.Get(page) != nullptr);
      })) << page;
    }
    ExpectBuiltAlone(*got, page);
    if (page == first + 1) started = store.StreamsStarted();
  }
  {
    std::unique_lock lock(told.mutex);
    ASSERT_TRUE(told.cv.wait_for(lock, kBound, [&] { return !store.RowsBuilt(after + 2); }));
  }
  // Past first + 1 no page needed a stream of its own: the one after the first stream
  // was started ahead.
  EXPECT_EQ(store.StreamsStarted(), started);
}

// Kept streams hold bytes of the build budget, and give them up to a page that needs
// them: two workers and a budget of two builds, so that the streams kept after the
// first two pages hold all of it, and a third reader's page comes only when a kept
// stream lets its bytes go. Every page is as BuildPage builds it, builds and kept
// streams together never hold more than the budget, a stream holds its share while it
// is kept, and everything goes back when the store goes.
TEST(PageStore, KeptStreamsStayWithinTheBuildBudget) {
  testing::ScratchDir atlas;
  const std::uint64_t pages[3] = {222'400, 222'500, 222'600};
  // The share of a stream started on the highest page here (the share grows with the height).
  const std::size_t lease = kAtlasPageBytes + PrimeRunBytes(222'710, 222'710 + PageStore::kPagesStartedAhead - 1);
  Budget budget(2, 2 * lease);
  std::mutex mutex;
  std::size_t most = 0;
  Told told;
  {
    PageStore store(atlas.path(),
                    [&] {
                      {
                        std::lock_guard lock(mutex);
                        most = std::max(most, budget.Used().bytes);
                      }
                      told.Tell();
                    },
                    {.workers = 2, .others_kept = 5, .budget = &budget});
    {
      std::vector<PageStore::Reader> readers;
      for (int i = 0; i < 3; ++i) readers.push_back(store.NewReader());
      for (int i = 0; i < 3; ++i) readers[static_cast<std::size_t>(i)].Get(pages[i]);
      for (int i = 0; i < 3; ++i) {
        std::shared_ptr<const AtlasPage> got;
        {
          std::unique_lock lock(told.mutex);
          ASSERT_TRUE(told.cv.wait_for(lock, kBound, [&] {
            return (got = readers[static_cast<std::size_t>(i)].Get(pages[i])) != nullptr;
          })) << pages[i];
        }
        ExpectBuiltAlone(*got, pages[i]);
      }
    }
    // One reader alone, paging on. (With two workers the page after the reader's may be
    // built by the other worker on a stream of its own while the first builds the
    // reader's page, and a build may take the bytes of a kept stream: which streams are
    // kept then depends on which worker is first; that the next page comes from the
    // kept stream is shown with one worker above.)
    PageStore::Reader reader = store.NewReader();
    const std::uint64_t page = 222'700;
    for (const std::uint64_t at : {page, page + 1}) {
      std::unique_lock lock(told.mutex);
      ASSERT_TRUE(told.cv.wait_for(lock, kBound, [&] {
        const bool shown = reader.Get(at) != nullptr;  // first: asking sets what the reader wants
        return shown && !store.RowsBuilt(at - 1) && !store.RowsBuilt(at + 1);
      })) << at;
    }
    // Once the builds are over, the budget holds what the kept streams hold (none, when
    // builds took their bytes), at most one a worker and the one started ahead.
    {
      std::unique_lock lock(told.mutex);
      ASSERT_TRUE(told.cv.wait_for(lock, kBound,
                                   [&] {
                                     const std::size_t kept = store.StreamsKept().size();
                                     const std::size_t used = budget.Used().bytes;
                                     return used >= kept * kAtlasPageBytes && used <= kept * (budget.Bytes() / 2);
                                   }))
          << budget.Used().bytes << " bytes held by " << store.StreamsKept().size() << " streams";
    }
    EXPECT_LE(store.StreamsKept().size(), 3U);
    std::lock_guard lock(mutex);
    EXPECT_LE(most, budget.Bytes());
  }
  EXPECT_EQ(budget.Used().bytes, 0U);
}

// A page that is only remembered, by a weak pointer as the server's log remembers the
// pages it has told of, keeps none of its memory: its image and its counts go with
// the last shared pointer. Measured as glibc's bytes in use, small blocks and mapped.
TEST(PageStore, AWeakPointerToAPageKeepsNoneOfItsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#else
  testing::ScratchDir atlas;
  std::shared_ptr<const AtlasPage> page = PageStore::Load(atlas.path(), 7);
  ASSERT_NE(page, nullptr);
  const std::weak_ptr<const AtlasPage> remembered = page;
  const auto in_use = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  const std::size_t before = in_use();
  page.reset();
  const std::size_t after = in_use();
  EXPECT_TRUE(remembered.expired());
  const std::size_t counts = (static_cast<std::size_t>(kGroupsPerPage) + 1) * sizeof(std::uint32_t);
  ASSERT_GT(before, after);
  EXPECT_GE(before - after, sizeof(PageImage) + counts);
#endif
}

}  // namespace
}  // namespace zemtar
