#include "live/page_store.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "atlas/wide_pages.h"
#include "files/files.h"
#include "page/model.h"
#include "page/stream.h"
#include "pagefile/atlas_files.h"

namespace zemtar {
std::shared_ptr<const AtlasPage> PageStore::Load(const std::filesystem::path& atlas, std::uint64_t page,
                                                 const std::function<bool(int rows)>& progress) {
  return LoadAtlasPage(atlas, page, progress);
}

PageStore::PageStore(std::filesystem::path atlas, std::function<void()> ready, Options options)
    : atlas_(std::move(atlas)), ready_(std::move(ready)), options_(options), streams_(options.workers, options.budget) {
  const int workers = std::max(1, options_.workers);
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this](const std::stop_token& stop) { Run(stop); });
}

PageStore::~PageStore() {
  for (std::jthread& worker : workers_) worker.request_stop();
  wake_.NotifyAll();
  for (std::jthread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // The stream keeper then waits for a stream being started ahead, whose arrival
  // still comes here, and drops the kept streams.
}

PageStore::Reader PageStore::NewReader() {
  const MutexLock lock(&mutex_);
  const std::uint64_t id = readers_made_++;
  wants_[id];
  return Reader(this, id);
}

PageStore::Reader::Reader(Reader&& other) noexcept : store_(std::exchange(other.store_, nullptr)), id_(other.id_) {}

PageStore::Reader& PageStore::Reader::operator=(Reader&& other) noexcept {
  if (this != &other) {
    Withdraw();
    store_ = std::exchange(other.store_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

PageStore::Reader::~Reader() { Withdraw(); }

void PageStore::Reader::Withdraw() {
  if (store_ == nullptr) return;
  const MutexLock lock(&store_->mutex_);
  store_->wants_.erase(id_);
  // Fewer wants give the workers nothing new to do: a page being built for this
  // reader alone is abandoned at its next step.
  store_->Trim();
  store_ = nullptr;
}

std::shared_ptr<const AtlasPage> PageStore::Reader::Get(std::uint64_t page) {
  const MutexLock lock(&store_->mutex_);
  store_->Want(id_, page);
  return store_->HandOut(page);
}

std::shared_ptr<const AtlasPage> PageStore::Reader::WaitFor(std::uint64_t page, std::chrono::steady_clock::time_point deadline,
                                                            std::stop_token stop) {
  PageStore& store = *store_;
  const MutexLock lock(&store.mutex_);
  store.Want(id_, page);
  // A page this reader wants is kept: once added it stays until the reader's wants change.
  store.added_.WaitUntil(store.mutex_, stop, deadline, [&]() REQUIRES(store.mutex_) { return store.pages_.contains(page); });
  return store.HandOut(page);
}

void PageStore::Want(std::uint64_t reader, std::uint64_t page) {
  std::vector<std::uint64_t> pages{page};
  if (page < kWideLastPage) pages.push_back(page + 1);
  if (page > 0) pages.push_back(page - 1);
  Wants& wants = wants_[reader];
  if (wants.pages == pages) return;  // a reader that asks again for the same page keeps its turn
  wants.pages = std::move(pages);
  wants.since = ++clock_;
  Trim();
  wake_.NotifyAll();
}

std::shared_ptr<const AtlasPage> PageStore::HandOut(std::uint64_t page) {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return nullptr;
  it->second.used = ++clock_;
  // Paging on past 2^64 - 1 finds the next page built: a reader that goes (a server's
  // request) leaves it wanted by nobody, so it is built ahead once no reader waits.
  // (Also when it is being built for a reader: it is then built to its end.)
  if (IsWidePage(page) && page < kWideLastPage && ahead_ != page + 1 && !pages_.contains(page + 1)) {
    ahead_ = page + 1;
    wake_.NotifyAll();
  }
  return it->second.page;
}

std::optional<int> PageStore::RowsBuilt(std::uint64_t page) const {
  const MutexLock lock(&mutex_);
  const auto it = building_.find(page);
  if (it == building_.end()) return std::nullopt;
  return it->second;
}

bool PageStore::Holds(std::uint64_t page) const {
  const MutexLock lock(&mutex_);
  return pages_.contains(page);
}

std::optional<Budget::Lease> PageStore::TakeBytes(std::size_t bytes, const std::stop_token& stop) {
  Budget& budget = *options_.budget;
  bytes = std::min(budget.Bytes(), bytes);
  for (;;) {
    if (std::optional<Budget::Lease> lease = budget.TryTake(0, bytes)) return lease;
    // The kept streams go first, the least recently used first; then the builds under
    // way give back theirs. A stream kept meanwhile by another worker gives its bytes
    // up at the next round.
    if (streams_.DropOldest()) continue;
    std::optional<Budget::Lease> lease = budget.Take(0, bytes, stop, Budget::Clock::now() + std::chrono::milliseconds(100));
    if (lease || stop.stop_requested()) return lease;
  }
}

bool PageStore::Taken(std::uint64_t page) const { return pages_.contains(page) || building_.contains(page); }

StreamKeeper::Taken PageStore::TakenNow() const {
  return [this](std::uint64_t page) {
    // The keeper calls it with its own lock held, under mutex_ that its caller holds.
    mutex_.AssertHeld();
    return Taken(page);
  };
}

void PageStore::Arrived(PrimeStream stream) {
  std::vector<PrimeStream> dropped;
  {
    const MutexLock lock(&mutex_);
    dropped = streams_.Arrive(std::move(stream), TakenNow());
  }
  dropped.clear();  // outside the lock
  wake_.NotifyAll();
  if (ready_) ready_();  // nothing new to show, but the state of the streams changed
}

std::optional<std::uint64_t> PageStore::NextToBuild() const {
  std::vector<const Wants*> turns;
  for (const auto& [reader, wants] : wants_) {
    if (!wants.pages.empty()) turns.push_back(&wants);
  }
  std::sort(turns.begin(), turns.end(), [](const Wants* a, const Wants* b) { return a->since < b->since; });
  // The first page of each reader in turn, then each one's first neighbour, then
  // the second; last the page built ahead.
  for (std::size_t place = 0;; ++place) {
    bool any = false;
    for (const Wants* wants : turns) {
      if (place >= wants->pages.size()) continue;
      any = true;
      const std::uint64_t page = wants->pages[place];
      if (!Taken(page)) return page;
    }
    if (!any) break;
  }
  if (ahead_ && !Taken(*ahead_)) return ahead_;
  return std::nullopt;
}

bool PageStore::Wanted(std::uint64_t page) const {
  return ahead_ == page || std::any_of(wants_.begin(), wants_.end(), [&](const auto& reader) {
           return std::find(reader.second.pages.begin(), reader.second.pages.end(), page) != reader.second.pages.end();
         });
}

bool PageStore::WantedFirst(std::uint64_t page) const {
  return std::any_of(wants_.begin(), wants_.end(),
                     [&](const auto& reader) { return !reader.second.pages.empty() && reader.second.pages.front() == page; });
}

bool PageStore::FirstWaiting() const {
  return std::any_of(wants_.begin(), wants_.end(), [&](const auto& reader) REQUIRES(mutex_) {
    const std::vector<std::uint64_t>& pages = reader.second.pages;
    return !pages.empty() && !Taken(pages.front());
  });
}

void PageStore::Trim() {
  // A stream whose page is kept goes at once (its memory goes back here, under the
  // lock, in a few calls of free).
  { const std::vector<PrimeStream> dropped = streams_.Trim(TakenNow()); }
  // Every page some reader wants is kept, and of the others the `others_kept` used
  // last; the rest are dropped.
  std::set<std::uint64_t> wanted;
  for (const auto& [reader, wants] : wants_) wanted.insert(wants.pages.begin(), wants.pages.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> others;  // (used, page)
  for (const auto& [page, kept] : pages_) {
    if (!wanted.contains(page)) others.emplace_back(kept.used, page);
  }
  if (others.size() <= options_.others_kept) return;
  std::sort(others.begin(), others.end(), std::greater<>());
  for (std::size_t i = options_.others_kept; i < others.size(); ++i) pages_.erase(others[i].second);
}

std::optional<PageStore::Job> PageStore::NextJob(const std::stop_token& stop) {
  for (;;) {
    std::uint64_t page = 0;
    {
      const MutexLock lock(&mutex_);
      std::optional<std::uint64_t> next;
      // The wait gives its predicate's value, also when it ends for the stop.
      ++idle_;
      const bool woken = wake_.Wait(mutex_, stop, [&]() REQUIRES(mutex_) { return (next = NextToBuild()).has_value(); });
      --idle_;
      if (!woken || stop.stop_requested()) return std::nullopt;
      page = *next;
      if (!streams_.Starting(page)) {
        building_[page] = 0;
        Job job{page, streams_.Take(page), false, page, page >= kWideLastPage || Taken(page + 1)};
        job.from_stream = job.stream.builder.has_value();
        if (job.from_stream) job.end = job.stream.builder->LastPage();
        return job;
      }
    }
    // A stream being started ahead for the page is there sooner than a new one: the
    // page is looked for again once it is.
    if (!streams_.WaitStarted(page, stop)) return std::nullopt;
  }
}

std::shared_ptr<const AtlasPage> PageStore::Build(Job& job, const std::stop_token& stop, bool* stopped) {
  // The page is built on while some reader wants it; a reader that asked for it
  // first is told of each step. A neighbour gives way when a reader's first page
  // waits and no worker is free for it: it is built again once its turn comes. A
  // page from a kept stream is built to its end whatever happens (a few ms): given
  // up, it would take the stream with it.
  const std::uint64_t page = job.page;
  const bool from_stream = job.from_stream;
  const auto progress = [&](int rows) {
    bool first = false;
    {
      const MutexLock lock(&mutex_);
      building_[page] = rows;
      if (stop.stop_requested()) return false;
      first = WantedFirst(page);
      if (from_stream) {
        if (!first) return true;
      } else if (!Wanted(page)) {
        return false;
      }
      if (!first && idle_ == 0 && FirstWaiting()) return false;
    }
    if (first && ready_) ready_();
    return true;
  };
  const bool has_file = !from_stream && PathExists(FindPageFile(atlas_, page));
  const bool wide = IsWidePage(page);
  // A page from a file, or from the wide kernel, needs no stream; a new stream goes on past the page.
  const std::uint64_t last = has_file || from_stream || wide ? page : streams_.StreamEnd(page, job.next_there ? 1 : 2);
  // The memory the build holds comes from the budget, when there is one: a worker
  // waits for it, so that builds under way and kept streams never hold more. A kept
  // stream brings the bytes it holds.
  if (options_.budget != nullptr && !from_stream) {
    job.stream.lease =
        TakeBytes(has_file || wide ? PageLoadBytes(atlas_, page) : kAtlasPageBytes + PrimeRunBytes(page, last), stop);
    if (!job.stream.lease) {
      const MutexLock lock(&mutex_);
      building_.erase(page);
      *stopped = true;
      return nullptr;
    }
  }
  try {
    // Past 2^64 - 1 a page is split between the store's threads, and its build is short
    // (tens of ms on every core): it stops with the store.
    if (wide) return LoadWideAtlasPage(atlas_, page, progress, options_.wide_threads, stop);
    if (!has_file && !from_stream) streams_.CountStart();
    return LoadAtlasPage(atlas_, page, progress, job.stream.builder, last);
  } catch (const std::exception& e) {
    // The page says why it has no image; nothing on it is known.
    job.stream.builder.reset();
    return UnknownAtlasPage(page, e.what());
  }
}

bool PageStore::Finish(Job& job, std::shared_ptr<const AtlasPage> loaded) {
  std::vector<PrimeStream> dropped;
  const bool built = loaded != nullptr;
  std::optional<StreamKeeper::Ahead> ahead;
  {
    const MutexLock lock(&mutex_);
    building_.erase(job.page);
    // A page built ahead is built once: dropped later, it waits for a reader.
    if (built && ahead_ == job.page) ahead_.reset();
    if (built) {
      pages_[job.page] = Kept{std::move(loaded), ++clock_};
      Trim();
    }
    // The stream now stands at the next page, to build it once it is wanted.
    if (job.stream.builder && job.stream.builder->Page() != job.page) {
      dropped = streams_.Keep(std::move(job.stream), TakenNow());
    } else {
      dropped = streams_.Trim(TakenNow());
    }
    // Paging on along a stream: the stream after it is started ahead.
    // (Only as far as libprimesieve's pages go: from the page that crosses 2^64 on,
    // pages come from the wide kernel.)
    if (built && job.from_stream && job.end + 1 < kFirstWidePage && !Taken(job.end + 1)) ahead = streams_.PlanAhead(job.end + 1);
  }
  if (ahead) streams_.StartAhead(std::move(*ahead), [this](PrimeStream stream) { Arrived(std::move(stream)); });
  dropped.clear();  // outside the lock
  return built;
}

void PageStore::Run(const std::stop_token& stop) {
  for (;;) {
    std::optional<Job> job = NextJob(stop);
    if (!job) return;
    bool stopped = false;
    std::shared_ptr<const AtlasPage> loaded = Build(*job, stop, &stopped);
    if (stopped) return;
    if (!Finish(*job, std::move(loaded))) continue;  // abandoned
    added_.NotifyAll();
    if (stop.stop_requested()) return;
    if (ready_) ready_();
  }
}

}  // namespace zemtar
