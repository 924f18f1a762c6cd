// The page store for many readers: readers at once each get their page, one's asking
// takes none away, the pages kept are the most recently used, and a wait ends with the
// page, at its deadline or at a stop. Each page against an independent build.
#include "live/page_store.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "live/page.h"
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

// A page that is only remembered, by a weak pointer as the server's log remembers the
// pages it has told of, keeps none of its memory: its image and its counts go with
// the last shared pointer. Measured as glibc's bytes in use, small blocks and mapped.
TEST(ExplorePageCache, AWeakPointerToAPageKeepsNoneOfItsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#else
  testing::ScratchDir atlas;
  std::shared_ptr<const AtlasPage> page = PageCache::Load(atlas.path(), 7);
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
