#include "live/live_atlas.h"

#include <algorithm>
#include <utility>

#include "atlas/index.h"
#include "page/model.h"

namespace zemtar {

LiveAtlas::LiveAtlas(std::filesystem::path atlas, std::function<void()> changed, Options options)
    : atlas_(std::move(atlas)),
      changed_(std::move(changed)),
      admission_(options.admission),
      counts_(
          [this] {
            if (changed_) changed_();
          },
          std::move(options.counter),
          {.primecount_threads = options.primecount_threads,
           .detach = options.detach_counting,
           .patience = options.count_patience,
           .index = options.index ? options.index : FolderIndex(atlas_)}),
      pages_(atlas_,
             [this] {
               if (changed_) changed_();
             },
             {.workers = std::max(1, options.workers),
              .others_kept = options.pages_kept,
              .budget = options.build_budget,
              .wide_threads = options.wide_threads}) {}

std::optional<WideMaximalGap> LiveAtlas::PublishedGapPast2To64(Wide from, std::uint64_t min_gap) {
  for (const MaximalGap& g : KnownMaximalGaps()) {
    if (g.gap >= min_gap) return std::nullopt;  // below 2^64
  }
  for (const WideMaximalGap& g : MaximalGapsPast2To64()) {
    if (g.gap >= min_gap) return g.prime >= from ? std::optional<WideMaximalGap>(g) : std::nullopt;
  }
  return std::nullopt;
}

LiveAtlas::~LiveAtlas() {
  Stop();
  // The abandoned jobs follow the atlas's stop; their threads are joined here.
  const std::lock_guard lock(abandoned_mutex_);
  abandoned_.clear();
}

void LiveAtlas::Abandon(std::unique_ptr<SearchJob> job) {
  std::vector<std::unique_ptr<SearchJob>> ended;
  {
    const std::lock_guard lock(abandoned_mutex_);
    std::erase_if(abandoned_, [&](std::unique_ptr<SearchJob>& kept) {
      if (!kept->Done()) return false;
      ended.push_back(std::move(kept));
      return true;
    });
    if (job && !job->Done()) abandoned_.push_back(std::move(job));
  }
  // Jobs that have ended are joined without the lock (and `job`, if it has ended too).
}

std::shared_ptr<const AtlasPage> LiveAtlas::WaitForPage(PageStore::Reader& reader, std::uint64_t page,
                                                        Clock::time_point deadline) {
  return reader.WaitFor(page, deadline, stop_.get_token());
}

std::optional<std::uint64_t> LiveAtlas::WaitPrimesBefore(std::uint64_t page, Clock::time_point deadline) {
  return counts_.WaitBefore(page, deadline, stop_.get_token());
}

void LiveAtlas::Holds(const AtlasPage& shown) {
  counts_.PageHolds(shown.page, [&] { return shown.PrimesOn(); });
}

GroupFacts LiveAtlas::Group(std::uint64_t page, int x, int row, const AtlasPage* shown) {
  if (shown != nullptr && shown->page == page) Holds(*shown);
  const std::optional<std::uint64_t> before = counts_.Before(page);
  return GroupFactsOf(page, x, row, shown, before, !before && counts_.Failed(page));
}

PageFacts LiveAtlas::Figures(const AtlasPage& shown) {
  Holds(shown);
  const std::optional<std::uint64_t> before = counts_.Before(shown.page);
  return PageFactsOf(shown, before, !before && counts_.Failed(shown.page));
}

std::unique_ptr<SearchJob> LiveAtlas::StartNext(FindOptions options, std::uint64_t from, SearchJob::Events events) {
  options.atlas = atlas_;
  return SearchJob::Next(std::move(options), from, std::move(events), stop_.get_token());
}

std::unique_ptr<SearchJob> LiveAtlas::StartSearch(FindOptions options, SearchJob::Events events) {
  options.atlas = atlas_;
  return SearchJob::Hits(std::move(options), std::move(events), stop_.get_token());
}

std::unique_ptr<SearchJob> LiveAtlas::StartSearch(FindOptions options, const Admission::Ticket&, SearchJob::Events events) {
  options.budget = &admission_.Shared();
  return StartSearch(std::move(options), std::move(events));
}

std::unique_ptr<SearchJob> LiveAtlas::StartWideSearch(WideFind find, const Admission::Ticket&, SearchJob::Events events) {
  find.options.atlas = atlas_;
  find.options.budget = &admission_.Shared();
  return SearchJob::WideHits(std::move(find), std::move(events), stop_.get_token());
}

Result<GapCheck, Problem> LiveAtlas::VerifyGap(std::uint64_t p, std::uint64_t g, std::chrono::milliseconds wait,
                                               const Admission::Gone& gone) {
  Result<Admission::Ticket, Problem> admitted =
      admission_.Admit({.kind = WorkKind::kGapCheck, .page = p / kNumbersPerAtlasPage}, wait, gone);
  if (!admitted) return Failure{admitted.error()};
  return CheckGap(p, g);
}

Result<std::optional<WideGapCheck>, Problem> LiveAtlas::VerifyWideGap(Wide p, std::uint64_t g, std::chrono::milliseconds wait,
                                                                      const Admission::Gone& gone) {
  const auto page = static_cast<std::uint64_t>(p / kNumbersPerAtlasPage);
  Result<Admission::Ticket, Problem> admitted = admission_.Admit({.kind = WorkKind::kGapCheck, .page = page}, wait, gone);
  if (!admitted) return Failure{admitted.error()};
  return CheckWideGap(p, g, stop_.get_token());
}

Result<Series, SeriesRefusal> LiveAtlas::SeriesOf(SeriesOptions options, const std::optional<std::filesystem::path>& index,
                                                  std::chrono::milliseconds wait, const Admission::Gone& gone) {
  Result<Admission::Ticket, Problem> admitted = admission_.Admit({.kind = WorkKind::kSeries}, wait, gone);
  if (!admitted) return Failure{SeriesRefusal{.kind = SeriesRefusal::Kind::kBusy, .problem = admitted.error()}};
  // Its threads are the cores it holds.
  options.threads = admitted->Cores();
  std::optional<PageIndex> opened;
  if (index) {
    Result<PageIndex, Problem> read = PageIndex::Open(*index, PageIndex::Mode::kRead);
    if (!read) return Failure{SeriesRefusal{.kind = SeriesRefusal::Kind::kIndex, .problem = read.error()}};
    opened.emplace(std::move(*read));
  }
  SeriesProblem problem = SeriesProblem::kNone;
  Result<std::optional<Series>, Problem> series = MakeSeries(opened ? &*opened : nullptr, options, &problem);
  if (problem == SeriesProblem::kToBelowFrom)
    return Failure{SeriesRefusal{.kind = SeriesRefusal::Kind::kToBelowFrom, .problem = {}}};
  if (!series) return Failure{SeriesRefusal{.kind = SeriesRefusal::Kind::kIndex, .problem = series.error()}};
  return std::move(**series);
}

}  // namespace zemtar
