// The batch scan without page images, against a plain walk over primesieve's primes:
// every pattern, gaps and records forwards and backwards, page 0's first group, a
// page border, the last page below 2^64 and the borders of the prime stream's
// buffers inside a sextuplet, a quadruplet and a long gap; and the figures of whole pages.
#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "atlas/batch.h"
#include "atlas/find.h"
#include "atlas/scan.h"
#include "page/model.h"
#include "page/stream.h"
#include "parallel/budget.h"
#include "parallel/run.h"
#include "support/commands.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

// The members of each pattern's forms after the first prime, written out here.
const std::vector<std::vector<std::vector<std::uint64_t>>> kPlainForms = {
    {{2}}, {{2, 6}, {4, 6}}, {{2, 6, 8}}, {{2, 6, 8, 12}, {4, 6, 10, 12}}, {{4, 6, 10, 12, 16}}, {{4}},  // cousin primes
    {{6}},                                                                                               // sexy primes
};

// The primes of lo..hi and the 2,000 numbers after (none past the atlas's last number).
struct Primes {
  std::vector<std::uint64_t> list;
  std::set<std::uint64_t> set;
  Primes(std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t top = std::min(kLastNumber, hi + std::min<std::uint64_t>(2000, kLastNumber - hi));
    primesieve::generate_primes(lo, top, &list);
    set.insert(list.begin(), list.end());
  }
};

// Every hit of a query in lo..hi by definition, in increasing order.
std::vector<Hit> PlainHits(const FindQuery& q, const Primes& primes, std::uint64_t hi) {
  std::vector<Hit> hits;
  std::uint64_t record = 0;
  for (std::size_t i = 0; i < primes.list.size() && primes.list[i] <= hi; ++i) {
    const std::uint64_t p = primes.list[i];
    Hit hit;
    hit.members.push_back(p);
    if (q.kind == FindKind::kPattern) {
      bool found = false;
      for (const auto& form : kPlainForms[static_cast<std::size_t>(q.pattern)]) {
        if (found) break;
        found = std::all_of(form.begin(), form.end(), [&](std::uint64_t d) { return primes.set.contains(p + d); });
        if (found) {
          for (const std::uint64_t d : form) hit.members.push_back(p + d);
        }
      }
      if (found) hits.push_back(hit);
      continue;
    }
    if (i + 1 >= primes.list.size()) break;
    hit.end = primes.list[i + 1];
    if (q.kind == FindKind::kGap ? hit.Gap() >= q.min_gap : hit.Gap() > record) {
      record = std::max(record, hit.Gap());
      hits.push_back(hit);
    }
  }
  return hits;
}

// Backward records: each gap larger than every gap between it and the top.
std::vector<Hit> PlainRecordsDown(const Primes& primes, std::uint64_t hi) {
  FindQuery all;
  all.kind = FindKind::kGap;
  all.min_gap = 1;
  const std::vector<Hit> gaps = PlainHits(all, primes, hi);
  std::vector<Hit> records;
  std::uint64_t record = 0;
  for (auto it = gaps.rbegin(); it != gaps.rend(); ++it) {
    if (it->Gap() > record) {
      record = it->Gap();
      records.push_back(*it);
    }
  }
  return records;
}

std::vector<Hit> Searched(const FindOptions& o, std::uint64_t record = 0) {
  std::vector<Hit> hits;
  SearchEvents events;
  events.hit = [&](const Hit& hit, bool) {
    hits.push_back(hit);
    return true;
  };
  const auto searched = Search(o, record, events);
  EXPECT_TRUE(searched) << (searched ? "" : InfoOf(searched.error().kind).code);
  return hits;
}

std::string Text(const std::vector<Hit>& hits) {
  std::string text;
  for (const Hit& h : hits) {
    for (const std::uint64_t m : h.members) text += std::to_string(m) + " ";
    if (h.end != 0) text += "-> " + std::to_string(h.end);
    text += "\n";
  }
  return text;
}

// The first prime of a run of consecutive primes with these steps between them
// (primesieve's primes) that is the last prime before a border of the stretches the
// prime stream of page p alone gives (as a search within page p walks it), on the
// first of the pages from `from` on that has one; 0 when none of `pages` pages has.
// `carried`: the border ends a stretch of at most PrimeRun::kLook primes, those
// carried over a buffer's end (else a longer one, in a buffer). Steps of 0 match any
// gap of at least 20.
std::uint64_t AcrossAStretchBorder(std::uint64_t from, std::uint64_t pages, const std::vector<std::uint64_t>& steps,
                                   bool carried) {
  for (std::uint64_t page = from; page < from + pages; ++page) {
    std::vector<std::uint64_t> borders;  // the last prime of each such stretch before another
    PrimeRun run(page, page);
    run.Next();
    run.Walk([&](std::span<const std::uint64_t> primes, std::size_t n) {
      if ((n <= PrimeRun::kLook) == carried && primes[n] <= LastNumberOf(page)) borders.push_back(primes[n - 1]);
      return true;
    });
    const Primes plain(FirstNumberOf(page), LastNumberOf(page));
    const std::vector<std::uint64_t>& list = plain.list;
    for (const std::uint64_t border : borders) {
      const auto j = static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), border) - list.begin());
      // The run starts at the border's prime: all the primes after it lie past the border.
      bool all = j + steps.size() < list.size();
      for (std::size_t k = 0; k < steps.size() && all; ++k) {
        const std::uint64_t gap = list[j + k + 1] - list[j + k];
        all = steps[k] == 0 ? gap >= 20 : gap == steps[k];
      }
      if (all) return list[j];
    }
  }
  return 0;
}

TEST(Scan, AgreesWithAPlainWalkOverPrimesievesPrimes) {
  testing::ScratchDir dir;  // no page files: every page comes from the prime stream
  const std::uint64_t border = 222'223 * kNumbersPerAtlasPage;
  const std::uint64_t last = kLastPage * kNumbersPerAtlasPage;
  struct Range {
    std::uint64_t lo;
    std::uint64_t hi;
    const char* what;
    std::vector<int> kinds;  // patterns 0 .. 6, then 7 for gaps of 20 or more and 8 for records
  };
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<Range> ranges = {
      {0, 2000, "page 0's first groups", all},
      {border - 3000, border + 3000, "a page border near 10^12", all},
      {kNumbersPerAtlasPage - 2000, kNumbersPerAtlasPage + 2000, "the border of pages 0 and 1", all},
      // Every start of a stream near 2^64 takes a second: the last page whole, once a kind.
      {last - 3000, kLastNumber, "the border and the end of the last page", {0, 4, 6, 7, 8}},
  };
  // Where a stretch of the prime stream ends inside a sextuplet, a quadruplet, a twin
  // pair and a gap of 20 or more, the search walks across its border there.
  struct Across {
    std::vector<std::uint64_t> steps;
    bool carried;
    const char* what;
  };
  const std::vector<Across> across = {
      // A buffer ends at a group of 30's end, which only twins and gaps reach past.
      {{4, 2, 4, 2, 4}, false, "a sextuplet from the last prime before the carried ones"},
      {{2, 4, 2}, false, "a quadruplet from the last prime before the carried ones"},
      {{2}, true, "a twin pair from a buffer's last prime"},
      {{0}, true, "a gap of 20 or more from a buffer's last prime"},
  };
  for (const auto& [steps, carried, what] : across) {
    const std::uint64_t p = AcrossAStretchBorder(1, 2000, steps, carried);
    ASSERT_NE(p, 0U) << "no page has " << what;
    const std::uint64_t page = p / kNumbersPerAtlasPage;
    ranges.push_back({std::max(FirstNumberOf(page), p - 2000), std::min(LastNumberOf(page), p + 2000), what, all});
  }
  for (const Range& r : ranges) {
    const Primes primes(r.lo, r.hi);
    for (const int pattern : r.kinds) {
      for (const bool backward : {false, true}) {
        FindOptions o;
        o.atlas = dir.path();
        if (pattern < kPatternCount) {
          o.pattern = static_cast<Pattern>(pattern);
        } else if (pattern == kPatternCount) {
          o.kind = FindKind::kGap;
          o.min_gap = 20;
        } else {
          o.kind = FindKind::kRecords;
        }
        o.backward = backward;
        o.from = backward ? r.hi : r.lo;
        o.to = backward ? r.lo : r.hi;
        std::vector<Hit> want;
        if (o.kind == FindKind::kRecords && backward) {
          want = PlainRecordsDown(primes, r.hi);
        } else {
          want = PlainHits(o, primes, r.hi);
          if (backward) std::reverse(want.begin(), want.end());
        }
        EXPECT_EQ(Text(Searched(o)), Text(want)) << r.what << ", pattern " << pattern << (backward ? " backward" : "");
      }
    }
  }
}

TEST(Scan, FiguresOfWholePagesAgreeWithAPlainWalk) {
  testing::ScratchDir dir;
  // Page 41's largest gap, 168, occurs four times: the first is the page's.
  for (const std::uint64_t page :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{41}, std::uint64_t{222'222}, kLastPage - 1, kLastPage}) {
    BatchOptions o;
    o.pages = {{page, page}};
    o.atlas = dir.path();
    PageStats got;
    ASSERT_TRUE(ScanStats(o, [&](std::uint64_t, const PageOutcome& outcome) {
      got = outcome.stats;
      return true;
    }));
    const std::uint64_t lo = page * kNumbersPerAtlasPage;
    const std::uint64_t hi = LastNumberOf(page);
    const Primes primes(lo, hi);
    PageStats want;
    want.page = page;
    want.first_number = lo;
    want.last_number = hi;
    std::uint64_t* counts[] = {&want.twins,      &want.triplets, &want.quadruplets, &want.quintuplets,
                               &want.sextuplets, &want.cousins,  &want.sexy};
    for (std::size_t i = 0; i < primes.list.size() && primes.list[i] <= hi; ++i) {
      const std::uint64_t p = primes.list[i];
      ++want.primes;
      if (want.first_prime == 0) want.first_prime = p;
      want.last_prime = p;
      if (i + 1 < primes.list.size() && primes.list[i + 1] - p > want.max_gap) {
        want.max_gap = primes.list[i + 1] - p;
        want.max_gap_start = p;
      }
      for (std::size_t k = 0; k < kPlainForms.size(); ++k) {
        const bool any = std::any_of(kPlainForms[k].begin(), kPlainForms[k].end(), [&](const auto& form) {
          return std::all_of(form.begin(), form.end(), [&](std::uint64_t d) { return primes.set.contains(p + d); });
        });
        if (any) ++*counts[k];
      }
    }
    EXPECT_EQ(got, want) << "page " << page;
    EXPECT_EQ(want.primes, primesieve::count_primes(lo, hi)) << "page " << page;
  }
}

// Once emit has had enough, a chunk under way on another thread stops at its next
// page instead of running to its end. The second chunk's first page waits until the
// first chunk's result has been refused; the pages it looks at after that are those
// the stop did not spare.
TEST(Scan, AChunkUnderWayStopsWhenEmitHasHadEnough) {
  const std::filesystem::path empty = ::testing::TempDir() + "scan-no-files";
  std::filesystem::create_directories(empty);
  ScanJob job;
  job.count = 200;
  job.page_at = [](std::uint64_t k) { return 1000 + k; };
  job.atlas = empty;
  job.threads = 2;
  job.chunks = Chunks{100, 100};
  std::mutex mutex;
  std::condition_variable changed;
  bool refused = false;
  int later = 0;  // pages of the second chunk looked at
  const bool ok = ScanPages<int>(
      job,
      Overloaded{[](std::uint64_t, const PageImage&, const PageImage*, int&) { ADD_FAILURE() << "no page has a file"; },
                 [&](const PrimeRun& run, int& result) {
                   result = static_cast<int>(run.Page() - 1000);
                   std::unique_lock lock(mutex);
                   if (run.Page() < 1100) {
                     // The first page is handed on as soon as it is done: only once
                     // the second chunk is under way.
                     if (run.Page() == 1000) changed.wait_for(lock, std::chrono::seconds(60), [&] { return later > 0; });
                     return;
                   }
                   if (later++ == 0) {
                     changed.notify_all();
                     changed.wait_for(lock, std::chrono::seconds(60), [&] { return refused; });
                   }
                 }},
      [&](std::uint64_t, std::uint64_t, int) {
        const std::lock_guard lock(mutex);
        refused = true;
        changed.notify_all();
        return false;
      },
      nullptr);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(refused);
  // The page that waited and the few begun before the stop was seen; run to its
  // end, the chunk looks at all its 100 pages.
  EXPECT_GE(later, 1);
  EXPECT_LT(later, 50) << "the second chunk ran on after the search had ended";
}

// Searches that share a budget too small for their prime streams: the streams are cut
// to what it holds, the workers take turns on its one core, and every hit is still the
// plain walk's, forwards and backwards, across the borders of the shorter streams.
TEST(Scan, SearchesInABudgetFindWhatAPlainWalkFinds) {
  testing::ScratchDir dir;  // no page files: every page comes from a prime stream
  const std::uint64_t first = 1'000'000'000'000'000 / kNumbersPerAtlasPage;
  const std::uint64_t pages = 24;
  Budget budget(1, PrimeRunBytes(first, first + 1));  // two pages a stream at most
  const std::uint64_t lo = first * kNumbersPerAtlasPage;
  const std::uint64_t hi = lo + pages * kNumbersPerAtlasPage - 1;
  const Primes primes(lo, hi);
  FindQuery gaps;
  gaps.kind = FindKind::kGap;
  gaps.min_gap = 300;
  const std::vector<Hit> plain = PlainHits(gaps, primes, hi);
  ASSERT_GE(plain.size(), 10U);  // enough gaps to show their order
  for (const bool backward : {false, true}) {
    std::vector<Hit> expected = plain;
    if (backward) std::reverse(expected.begin(), expected.end());
    const auto search = [&] {
      FindOptions o;
      o.atlas = dir.path();
      o.kind = FindKind::kGap;
      o.min_gap = 300;
      o.from = backward ? hi : lo;
      o.to = backward ? lo : hi;
      o.count = plain.size() + 1;
      o.backward = backward;
      o.threads = 4;
      o.budget = &budget;
      return Searched(o);
    };
    std::vector<Hit> found[2];
    {
      std::jthread other([&] { found[1] = search(); });
      found[0] = search();
    }
    for (const std::vector<Hit>& hits : found) EXPECT_EQ(Text(hits), Text(expected)) << (backward ? "backward" : "forward");
    const Budget::Use after = budget.Used();
    EXPECT_EQ(after.cores, 0);
    EXPECT_EQ(after.bytes, 0U);
  }
}

// A job over the pages first .. first + count - 1, a search or not.
ScanJob JobAt(std::uint64_t first, std::uint64_t count, bool search) {
  ScanJob job;
  job.count = count;
  job.page_at = [first](std::uint64_t k) { return first + k; };
  job.search = search;
  return job;
}

// High up a scan of a list cuts it into one chunk and one prime stream a thread's share,
// none shorter than twice a stream's start (on fewer threads) nor holding more than a
// stream may; a search keeps its small first chunks; low down the job's own chunks
// stand, on every thread.
TEST(Scan, HighUpChunksAreAThreadsShare) {
  const std::uint64_t p12 = 1'000'000'000'000 / kNumbersPerAtlasPage;
  const std::uint64_t p15 = 1'000'000'000'000'000 / kNumbersPerAtlasPage;
  const std::uint64_t p18 = 1'000'000'000'000'000'000 / kNumbersPerAtlasPage;
  // Near 10^15 a stream's start costs about 9 pages, near 10^18 about 21.
  ASSERT_GT(StreamStartPages(p15), 8.0);
  ASSERT_LT(StreamStartPages(p15), 10.0);
  ASSERT_GT(StreamStartPages(p18), 20.0);
  ASSERT_LT(StreamStartPages(p18), 22.5);
  const std::uint64_t longest18 = scan::LongestStream(p18, kStreamBytes);
  struct Case {
    std::uint64_t first;
    std::uint64_t count;
    bool search;
    int threads;
    Chunks want;
    int on;  // threads
    const char* what;
  };
  const std::vector<Case> cases = {
      {p12, 1000, false, 15, kScanChunks, 15, "10^12: the job's own chunks"},
      {p15, 60, false, 3, {20, 20}, 3, "10^15: three shares of 20"},
      {p15, 60, false, 15, {20, 20}, 3, "10^15: no share shorter than twice a start (19 pages)"},
      {p15, 10, false, 15, {10, 10}, 1, "10^15: a short list in one stream"},
      {p15, 60, true, 3, {4, 20}, 3, "10^15: a search starts small"},
      {p18, 100, false, 1, {100, 100}, 1, "10^18: -j 1 in one stream"},
      {p18, 100, false, 15, {50, 50}, 2, "10^18: 100 pages on two threads"},
      {p18, 100, true, 15, {4, 50}, 2, "10^18: a search of 100 pages on two threads"},
      {p18, 100'000, false, 15, {longest18, longest18}, 15, "10^18: shares no longer than a stream may be"},
      {p18, 100'000, true, 15, {4, longest18}, 15, "10^18: a long search grows to a stream's length"},
      {kLastPage - 99, 100, false, 15, {100, 100}, 1, "2^64: 100 pages in one stream"},
  };
  for (const Case& c : cases) {
    const scan::ScanPlan got = scan::PlanOf(JobAt(c.first, c.count, c.search), c.threads);
    EXPECT_EQ(got.chunks.first, c.want.first) << c.what;
    EXPECT_EQ(got.chunks.most, c.want.most) << c.what;
    EXPECT_EQ(got.threads, c.on) << c.what;
  }
  // The longest stream holds no more than a stream may, one page more would.
  EXPECT_GT(longest18, 64U);
  EXPECT_LE(PrimeRunBytes(p18, p18 + longest18 - 1), kStreamBytes);
  EXPECT_GT(PrimeRunBytes(p18, p18 + longest18), kStreamBytes);
  // A list that runs down is cut by its highest page.
  ScanJob down = JobAt(p18, 100, false);
  down.page_at = [&](std::uint64_t k) { return p18 + 99 - k; };
  EXPECT_EQ(scan::PlanOf(down, 15).chunks.most, 50U);
}

// The figures of high pages scanned in shares, one stream a share, come in the list's
// order and equal those of the same pages from streams of one page each (a budget
// that holds one page a stream) and primesieve's program's counts.
TEST(Scan, HighPagesInSharesAgreeWithOnePageStreamsAndPrimesieve) {
  if (std::system("command -v primesieve >/dev/null") != 0) GTEST_SKIP() << "primesieve is missing";
  testing::ScratchDir dir;  // no page files
  const std::uint64_t p = 1'000'000'000'000'000 / kNumbersPerAtlasPage;
  // The figures of each page of a list, in the order told.
  const auto scan = [&](const std::vector<PageRange>& pages, int threads, Budget* budget) {
    BatchOptions o;
    o.pages = pages;
    o.atlas = dir.path();
    o.threads = threads;
    const PageList list(o.pages);
    ScanJob job = JobOf(o, list);
    job.budget = budget;
    std::vector<PageStats> told;
    std::string error;
    EXPECT_TRUE(ScanFigures(
        job,
        [&](const PageStats& s) {
          told.push_back(s);
          return true;
        },
        &error))
        << error;
    EXPECT_EQ(told.size(), list.Count());
    for (std::size_t k = 0; k < told.size() && k < list.Count(); ++k) EXPECT_EQ(told[k].page, list.At(k)) << "result " << k;
    return told;
  };
  // 60 pages in three shares of 20, beside streams of one page, three at a time.
  Budget one_page(3, 3 * PrimeRunBytes(p, p));
  const std::vector<PageStats> shares = scan({{p, p + 59}}, 3, nullptr);
  ASSERT_EQ(shares.size(), 60U);
  EXPECT_EQ(shares, scan({{p, p + 59}}, 3, &one_page));
  // The same pages in other lists and shares.
  struct Case {
    std::vector<PageRange> pages;
    int threads;
    const char* what;
  };
  const std::vector<Case> cases = {
      {{{p + 30, p + 59}, {p, p + 29}}, 2, "the two halves the other way round, two shares"},
      {{{p, p + 19}, {p + 40, p + 59}}, 1, "40 pages with a hole, one thread"},
  };
  for (const Case& c : cases) {
    for (const PageStats& s : scan(c.pages, c.threads, nullptr)) EXPECT_EQ(s, shares[s.page - p]) << c.what;
  }
  // primesieve's counts of the pages on either side of the first two shares' border, and
  // of all 60: every tuplet with its first prime in a..b is whole in a..b+16, and
  // those in b+1..b+16 are taken off.
  const auto counts = [](std::uint64_t a, std::uint64_t b) {
    const std::string out =
        testing::CommandOutput("primesieve " + std::to_string(a) + " " + std::to_string(b) + " -c1 -c2 -c3 -c4 -c5 -c6 -q");
    std::vector<std::uint64_t> n;
    for (std::size_t at = out.find(": "); at != std::string::npos; at = out.find(": ", at + 1))
      n.push_back(std::stoull(out.substr(at + 2)));
    return n;
  };
  const auto check = [&](std::uint64_t a, std::uint64_t b, const PageStats& s, const char* what) {
    const std::vector<std::uint64_t> with = counts(a, b + 16);
    const std::vector<std::uint64_t> after = counts(b + 1, b + 16);
    ASSERT_EQ(with.size(), 6U) << what;
    ASSERT_EQ(after.size(), 6U) << what;
    const std::uint64_t got[] = {s.primes, s.twins, s.triplets, s.quadruplets, s.quintuplets, s.sextuplets};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(got[k], with[k] - after[k]) << what << ", -c" << k + 1;
  };
  check(FirstNumberOf(p + 19), LastNumberOf(p + 19), shares[19], "the last page of the first share");
  check(FirstNumberOf(p + 20), LastNumberOf(p + 20), shares[20], "the first page of the second share");
  PageStats total;
  for (std::size_t k = 0; k < shares.size(); ++k) AddStats(total, shares[k], k == 0);
  check(FirstNumberOf(p), LastNumberOf(p + 59), total, "all 60 pages");
}

// A search high up over every page to the end of the atlas ends once its first result
// has been refused: that result is handed on as soon as its page is done, before the
// end of its chunk, and the other chunks stop at their next page. Every page but the
// first waits until the refusal, so that none is begun after it on a loaded machine.
TEST(Scan, AHighSearchStopsAtItsFirstResult) {
  testing::ScratchDir dir;
  const std::uint64_t first = 1'000'000'000'000'000 / kNumbersPerAtlasPage;
  ScanJob job;
  job.count = kLastPage - first + 1;
  job.page_at = [first](std::uint64_t k) { return first + k; };
  job.atlas = dir.path();
  job.threads = 4;
  // The caller's stop too, requested with the refusal: the pages that wait for the
  // refusal then wake to a scan already stopped, whatever the moment emit returns in.
  std::stop_source caller;
  job.stop = caller.get_token();
  std::mutex mutex;
  std::condition_variable changed;
  bool refused = false;
  std::set<std::uint64_t> looked;
  const bool ok = ScanPages<int>(
      job,
      Overloaded{[](std::uint64_t, const PageImage&, const PageImage*, int&) { ADD_FAILURE() << "no page has a file"; },
                 [&](PrimeRun& run, int& result) {
                   run.Walk([&](std::span<const std::uint64_t>, std::size_t n) {
                     result += static_cast<int>(n);
                     return true;
                   });
                   std::unique_lock lock(mutex);
                   looked.insert(run.Page());
                   if (run.Page() != first) changed.wait_for(lock, std::chrono::seconds(60), [&] { return refused; });
                 }},
      [&](std::uint64_t k, std::uint64_t page, int primes) {
        EXPECT_EQ(k, 0U);
        EXPECT_EQ(page, first);
        EXPECT_GT(primes, 0);
        caller.request_stop();
        const std::lock_guard lock(mutex);
        refused = true;
        changed.notify_all();
        return false;
      },
      nullptr);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(refused);
  const std::lock_guard lock(mutex);
  EXPECT_TRUE(looked.contains(first));
  EXPECT_FALSE(looked.contains(first + 1)) << "the first chunk ran on after its first result was refused";
  // A search high up begins on one thread, as -j 1 does: no other stream was started
  // for a result that lay on the first page.
  EXPECT_EQ(looked.size(), 1U);
}

// A high search that goes on without an end widens round by round: every page comes
// once, in the list's order, with primesieve's count of its primes, forwards and
// backwards, on 4 threads as on 1.
TEST(Scan, AHighSearchWidensAndKeepsItsOrder) {
  testing::ScratchDir dir;
  const std::uint64_t first = 1'000'000'000'000'000 / kNumbersPerAtlasPage;
  constexpr std::uint64_t kPages = 70;
  for (const bool backward : {false, true}) {
    for (const int threads : {1, 4}) {
      ScanJob job;
      job.count = kPages;
      job.page_at = [&](std::uint64_t k) { return backward ? first + kPages - 1 - k : first + k; };
      job.atlas = dir.path();
      job.threads = threads;
      std::vector<std::uint64_t> pages;
      const bool ok = ScanPages<std::uint64_t>(
          job,
          Overloaded{
              [](std::uint64_t, const PageImage&, const PageImage*, std::uint64_t&) { ADD_FAILURE() << "no page has a file"; },
              [&](PrimeRun& run, std::uint64_t& result) {
                run.Walk([&](std::span<const std::uint64_t>, std::size_t n) {
                  result += n;
                  return true;
                });
              }},
          [&](std::uint64_t k, std::uint64_t page, std::uint64_t primes) {
            EXPECT_EQ(k, pages.size());
            EXPECT_EQ(page, job.page_at(k));
            EXPECT_EQ(primes, primesieve::count_primes(FirstNumberOf(page), LastNumberOf(page))) << "page " << page;
            pages.push_back(page);
            return true;
          },
          nullptr);
      EXPECT_TRUE(ok);
      EXPECT_EQ(pages.size(), kPages) << threads << " threads, backward " << backward;
    }
  }
}

// The rounds of a search high up: one chunk of the first size on one thread, then
// twice the threads and pages a chunk, up to the plan's; every other job in one round.
TEST(Scan, AHighSearchStartsOnOneThread) {
  const std::uint64_t p12 = 1'000'000'000'000 / kNumbersPerAtlasPage;
  const std::uint64_t p15 = 1'000'000'000'000'000 / kNumbersPerAtlasPage;
  const std::uint64_t longest = scan::LongestStream(kLastPage - 100'001, kStreamBytes);
  using R = scan::Round;
  struct Case {
    ScanJob job;
    int threads;
    std::vector<R> want;
    const char* what;
  };
  const std::vector<Case> cases = {
      // 70 pages near 10^15 make three shares of 24 (no share under twice a start).
      {JobAt(p15, 70, true), 4, {{0, 4, 1, {4, 4}}, {4, 16, 2, {8, 8}}, {20, 48, 3, {16, 16}}, {68, 2, 3, {24, 24}}}, "10^15"},
      {JobAt(p15, 3, true), 4, {{0, 3, 1, {4, 4}}}, "10^15: a list shorter than the first chunk"},
      {JobAt(kLastPage - 200'000, 100'000, true),
       15,
       {{0, 4, 1, {4, 4}},
        {4, 16, 2, {8, 8}},
        {20, 64, 4, {16, 16}},
        {84, 256, 8, {32, 32}},
        {340, 960, 15, {64, 64}},
        {1300, 98'700, 15, {longest, longest}}},
       "near 2^64: up to 15 threads and streams as long as a stream may be"},
      {JobAt(p15, 70, true), 1, {{0, 70, 1, {4, 70}}}, "-j 1: one round, one stream as long as the list"},
      {JobAt(p15, 70, false), 4, {{0, 70, 3, {24, 24}}}, "no search: one round"},
      {JobAt(p12, 1000, true), 15, {{0, 1000, 15, kScanChunks}}, "10^12: streams start quickly"},
  };
  for (const Case& c : cases) {
    const scan::ScanPlan plan = scan::PlanOf(c.job, c.threads);
    const std::vector<R> got = scan::RoundsOf(c.job, plan);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t r = 0; r < got.size(); ++r) {
      EXPECT_EQ(got[r].offset, c.want[r].offset) << c.what << ", round " << r;
      EXPECT_EQ(got[r].count, c.want[r].count) << c.what << ", round " << r;
      EXPECT_EQ(got[r].threads, c.want[r].threads) << c.what << ", round " << r;
      EXPECT_EQ(got[r].chunks.first, c.want[r].chunks.first) << c.what << ", round " << r;
      EXPECT_EQ(got[r].chunks.most, c.want[r].chunks.most) << c.what << ", round " << r;
    }
  }
}

// Gaps of at least 450 from 10^15 on, forwards and back, as a plain walk over
// primesieve's primes finds them: about one a few pages, so that the search widens
// over several rounds before it has them all.
TEST(Scan, AHighGapSearchFindsWhatPrimesieveFinds) {
  testing::ScratchDir dir;
  constexpr std::uint64_t kFrom = 1'000'000'000'000'000;
  constexpr std::uint64_t kGap = 450;
  constexpr std::size_t kHits = 12;
  for (const bool backward : {false, true}) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    primesieve::iterator it(kFrom);
    std::uint64_t p = backward ? it.prev_prime() : it.next_prime();
    while (expected.size() < kHits) {
      const std::uint64_t q = backward ? it.prev_prime() : it.next_prime();
      const std::uint64_t lo = std::min(p, q);
      const std::uint64_t hi = std::max(p, q);
      if (hi - lo >= kGap && (backward ? hi <= kFrom : lo >= kFrom)) expected.emplace_back(lo, hi);
      p = q;
    }
    FindOptions o;
    o.kind = FindKind::kGap;
    o.min_gap = kGap;
    o.from = kFrom;
    o.backward = backward;
    o.count = kHits;
    o.threads = 4;
    o.atlas = dir.path();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    SearchEvents events;
    events.hit = [&](const Hit& hit, bool) {
      got.emplace_back(hit.First(), hit.end);
      return true;
    };
    const auto searched = Search(o, 0, events);
    ASSERT_TRUE(searched) << (searched ? "" : InfoOf(searched.error().kind).code);
    EXPECT_EQ(got, expected) << "backward " << backward;
  }
}

}  // namespace
}  // namespace zemtar
