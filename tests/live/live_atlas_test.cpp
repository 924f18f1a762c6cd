// The live atlas under both windows: the window and a request each get their page at
// once, with the page's figures and its groups' facts against primesieve and the
// primecount command; the groups the panel treats apart; and search jobs that find what
// a plain walk finds and stop as asked.
#include "live/live_atlas.h"

#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "atlas/find.h"
#include "live/page_store.h"
#include "page/model.h"
#include "support/commands.h"
#include "support/live_pages.h"
#include "support/plain_walk.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace zemtar {
namespace {

using testing::ExpectBuiltAlone;
using testing::kBound;
using testing::PlainWalk;
using testing::Signal;
using testing::Told;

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
TEST(LiveAtlas, TheWindowAndARequestEachGetTheirPageAtOnce) {
  for (const int workers : {1, 2}) {
    testing::ScratchDir atlas;
    Told told;
    LiveAtlas live(atlas.path(), [&] { told.Tell(); }, {.workers = workers, .pages_kept = 5});
    const std::uint64_t window_page = 7;
    const std::uint64_t request_page = 222'222;
    std::shared_ptr<const AtlasPage> shown;
    std::shared_ptr<const AtlasPage> answered;
    std::thread window([&] {
      PageStore::Reader reader = live.NewReader();
      std::unique_lock lock(told.mutex);
      told.cv.wait_for(lock, kBound, [&] { return (shown = reader.Get(window_page)) != nullptr; });
    });
    std::thread request([&] {
      PageStore::Reader reader = live.NewReader();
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
TEST(LiveAtlas, TheFirstGroupTheBlankGroupsAndAPageNotReady) {
  testing::ScratchDir atlas;
  LiveAtlas live(atlas.path(), nullptr);
  PageStore::Reader reader = live.NewReader();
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
TEST(LiveAtlas, SearchJobsFindAndStopAsAsked) {
  testing::ScratchDir atlas;
  LiveAtlas live(atlas.path(), nullptr);
  FindOptions quads;
  quads.pattern = Pattern::kQuadruplet;
  Signal done;
  std::atomic<int> reached{0};
  const auto next =
      live.StartNext(quads, 1'000'000'000'079, {.reached = [&](std::uint64_t) { ++reached; }, .done = [&] { done.Raise(); }});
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
  ASSERT_TRUE(three->Ok()) << (three->WhatFailed() ? InfoOf(three->WhatFailed()->kind).code : "");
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

// A search that cannot see its stop for a while (here its first page's report is held)
// is left at its deadline when its owner asks for that: the answer goes out, the job
// ends later on its own thread, and an abandoned job goes with the atlas.
TEST(LiveAtlas, ASearchLeftAtItsDeadlineEndsOnItsOwn) {
  testing::ScratchDir atlas;
  LiveAtlas live(atlas.path(), nullptr);
  FindOptions far;
  far.kind = FindKind::kGap;
  far.min_gap = 10'000;
  far.from = 1'000'000'000'000;
  Signal held;
  Signal release;
  SearchJob::Events events;
  events.reached = [&](std::uint64_t) {
    held.Raise();
    release.WaitFor(kBound);
  };
  std::unique_ptr<SearchJob> job = live.StartSearch(far, events);
  ASSERT_TRUE(held.WaitFor(kBound));
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(job->Await(now, nullptr, SearchJob::Leave::kWhenStopped), SearchEnd::kTimedOut);
  // Its search is still held in the report: it has not ended, and nothing was found.
  EXPECT_FALSE(job->Done());
  EXPECT_EQ(job->FoundSoFar(), 0U);
  SearchJob* const raw = job.get();
  live.Abandon(std::move(job));
  release.Raise();
  EXPECT_EQ(raw->Await(std::chrono::steady_clock::now() + kBound, nullptr), SearchEnd::kTimedOut);
  EXPECT_TRUE(raw->Done());
  // Ended jobs go at the next abandon; the atlas's end joins any left.
  live.Abandon(nullptr);
}

}  // namespace
}  // namespace zemtar
