// The live atlas of one program: one page store for all its readers, the prime
// counts and its search jobs, and the facts of groups and pages that the explorer's
// panel and the server's answers are made of. The front ends only draw and take keys,
// or speak HTTP and JSON. Safe to use from many threads at once; a reader is used by
// one thread at a time. The atlas's types a front end hands in or gets back (a search's
// options and hits, a series, a gap's check, the known maximal gaps, where a number
// lies) come with this header: the front ends include nothing of atlas/ themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <vector>

#include "atlas/find.h"
#include "atlas/index.h"
#include "atlas/records.h"
#include "atlas/series.h"
#include "atlas/where.h"
#include "atlas/wide_gap.h"
#include "live/admission.h"
#include "live/facts.h"
#include "live/page.h"
#include "live/page_store.h"
#include "live/prime_counts.h"
#include "live/records_cache.h"
#include "live/search_job.h"
#include "page/problems.h"
#include "page/result.h"

namespace zemtar {

struct LiveAtlasOptions {
  int workers = 1;             // threads that build pages, at least 1
  std::size_t pages_kept = 5;  // built pages kept beyond those some reader wants
  // The threads that share the build of one page past 2^64 - 1 (0: every core).
  int wide_threads = 0;
  // When above 0, primecount's threads (a setting of the whole process); 0 leaves it.
  int primecount_threads = 0;
  // A count near 2^64 takes minutes and cannot be stopped: detached, its thread is
  // left to the end of the process instead of holding up the atlas's end.
  bool detach_counting = false;
  // When given, the counts come from it (pi(n), stopped by its token) instead of from
  // primecount on the counting thread; a count nobody wants for `count_patience` is
  // then stopped (0: never).
  PrimeCounts::StoppableCounter counter{};
  std::chrono::milliseconds count_patience{0};
  // The index whose running totals the counts start from, beside the published counts;
  // none: the atlas folder's, if there. (Not used with a counter of one's own.)
  std::optional<std::filesystem::path> index{};
  // When given, pages being prepared hold their memory from it (live/page_store.h).
  Budget* build_budget = nullptr;
  // The searches' budget and the places of the work that shares it (live/admission.h).
  AdmissionOptions admission{};
};

// Why a series was not made: busy, a range that ends below its start, or an index that
// could not be read; the Problem of the busy answer and of the index.
struct SeriesRefusal {
  enum class Kind : std::uint8_t { kBusy, kToBelowFrom, kIndex };
  Kind kind = Kind::kIndex;
  std::optional<Problem> problem;
};

class LiveAtlas {
 public:
  using Options = LiveAtlasOptions;
  using Clock = std::chrono::steady_clock;

  // `changed` (which may be empty) is called on a worker or the counting thread when a
  // page is ready, at each step of a page some reader asked for first, and when a
  // count is known or has failed: a window redraws then. Waits need no callback.
  LiveAtlas(std::filesystem::path atlas, std::function<void()> changed, Options options = {});
  ~LiveAtlas();
  LiveAtlas(const LiveAtlas&) = delete;
  LiveAtlas& operator=(const LiveAtlas&) = delete;

  const std::filesystem::path& Atlas() const { return atlas_; }
  // The atlas folder's index, when there is one.
  std::optional<std::filesystem::path> Index() const { return FolderIndex(atlas_); }
  // Where a number lies: its page, row, pixel and bit, and its prime neighbours.
  Whereabouts Where(std::uint64_t n) const { return zemtar::Where(n, atlas_); }
  // The same past 2^64 - 1, up to psi13 - 1 (no prime count is known there).
  WideWhereabouts WhereWide(Wide n) const { return zemtar::WhereWide(n, atlas_); }

  // Pages: a reader wants one page and its neighbours (live/page_store.h); it must
  // not outlive the atlas.
  PageStore::Reader NewReader() { return pages_.NewReader(); }
  // The page as the reader waits for it: nothing at the deadline or once Stop is called.
  std::shared_ptr<const AtlasPage> WaitForPage(PageStore::Reader& reader, std::uint64_t page, Clock::time_point deadline);
  // How far the page is built, in rows, while it is being built.
  std::optional<int> RowsBuilt(std::uint64_t page) const { return pages_.RowsBuilt(page); }

  // The primes below the page once they are counted; otherwise they are asked for.
  std::optional<std::uint64_t> PrimesBefore(std::uint64_t page) { return counts_.Before(page); }
  // The same, waited for: nothing when the count fails, at the deadline or once Stop is called.
  std::optional<std::uint64_t> WaitPrimesBefore(std::uint64_t page, Clock::time_point deadline);
  bool CountFailed(std::uint64_t page) const { return counts_.Failed(page); }

  // The facts of the group at (x, row) of `page` (x its left pixel), of which `shown`
  // is the page when it is ready, and of a page; both ask for the page's count.
  GroupFacts Group(std::uint64_t page, int x, int row, const AtlasPage* shown);
  PageFacts Figures(const AtlasPage& shown);

  // Search jobs on the atlas's folder, stopped by Stop as well.
  std::unique_ptr<SearchJob> StartNext(FindOptions options, std::uint64_t from, SearchJob::Events events = {});
  std::unique_ptr<SearchJob> StartSearch(FindOptions options, SearchJob::Events events = {});
  // A search admitted on the searches' budget: its stretches take their cores and bytes from it.
  std::unique_ptr<SearchJob> StartSearch(FindOptions options, const Admission::Ticket& admitted, SearchJob::Events events);
  // A search admitted the same way whose numbers may pass 2^64 - 1 (SearchJob::WideHits):
  // it runs on cores it leases from the searches' budget.
  std::unique_ptr<SearchJob> StartWideSearch(WideFind find, const Admission::Ticket& admitted, SearchJob::Events events);

  // Work on the searches' budget: a place for it, waited for at most `wait` (or not at
  // all) and while `gone` says the client stays, held by the ticket; the problem to tell
  // when there is none.
  Result<Admission::Ticket, Problem> Admit(const Work& work, std::chrono::milliseconds wait, const Admission::Gone& gone = {}) {
    return admission_.Admit(work, wait, gone);
  }
  Result<Admission::Ticket, Problem> TryAdmit(const Work& work) { return admission_.TryAdmit(work); }
  const Budget& SearchBudget() const { return admission_.Shared(); }
  int Running(WorkKind kind) const { return admission_.Running(kind); }

  // Whether p and p + g are consecutive primes (g at least 1, p + g below 2^64), checked on
  // one core of the searches' budget, waited for at most `wait` and while the client stays.
  Result<GapCheck, Problem> VerifyGap(std::uint64_t p, std::uint64_t g, std::chrono::milliseconds wait,
                                      const Admission::Gone& gone = {});
  // The same for p + g past 2^64 - 1, up to psi13 - 1 (CheckWideGap): nothing when the
  // atlas stopped the count of a long stretch between them.
  Result<std::optional<WideGapCheck>, Problem> VerifyWideGap(Wide p, std::uint64_t g, std::chrono::milliseconds wait,
                                                             const Admission::Gone& gone = {});
  // A series of the index (none: the predictions alone), read afresh so that rows a build
  // adds meanwhile are seen, on the cores its place gets of the searches' budget (waited
  // for at most `wait` and while the client stays).
  Result<Series, SeriesRefusal> SeriesOf(SeriesOptions options, const std::optional<std::filesystem::path>& index,
                                         std::chrono::milliseconds wait, const Admission::Gone& gone = {});
  // The gap a forward search for a gap of at least `min_gap` from `from` finds, when the
  // published maximal gaps say it and it lies past 2^64 - 1: the first published maximal
  // gap of at least min_gap is the first such gap of all, so from anywhere up to its
  // prime it is the next one. None when that gap lies below 2^64 (a search finds it),
  // begins below `from`, or no published gap is that long.
  static std::optional<WideMaximalGap> PublishedGapPast2To64(Wide from, std::uint64_t min_gap);
  // What the index shows of the known maximal gaps, read again only when the file has changed.
  RecordsCache::RecordsRead Records(const std::filesystem::path& index) { return records_.Read(index); }

  // A job its owner no longer waits for (stopped, and left at its deadline): it ends
  // here, on its own thread, instead of holding up the one who gave it up. Jobs that
  // have ended meanwhile go at each call, the others with the atlas.
  void Abandon(std::unique_ptr<SearchJob> job);

  // Every wait for a page, a count or a place on the searches' budget ends, and every
  // search job stops; waits and searches begun later end at once.
  void Stop() {
    stop_.request_stop();
    admission_.Stop();
  }
  bool Stopping() const { return stop_.stop_requested(); }

 private:
  // Tells the counts how many primes a page shown holds, so that counts carry to its
  // neighbours.
  void Holds(const AtlasPage& shown);

  std::filesystem::path atlas_;
  std::function<void()> changed_;
  std::stop_source stop_;
  std::mutex abandoned_mutex_;
  std::vector<std::unique_ptr<SearchJob>> abandoned_;  // stopped, still ending
  Admission admission_;
  RecordsCache records_;
  PrimeCounts counts_;
  PageStore pages_;  // last: its workers stop before the rest goes
};

}  // namespace zemtar
