#include "live/page_store.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "files/files.h"
#include "page/model.h"
#include "page/stream.h"
#include "pagefile/atlas_files.h"

namespace zemtar {
std::shared_ptr<const AtlasPage> PageCache::Load(const std::filesystem::path& atlas, std::uint64_t page,
                                                 const std::function<bool(int rows)>& progress) {
  return LoadAtlasPage(atlas, page, progress);
}

PageCache::PageCache(std::filesystem::path atlas, std::function<void()> ready, Options options)
    : atlas_(std::move(atlas)), ready_(std::move(ready)), options_(options) {
  const int workers = std::max(1, options_.workers);
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this](const std::stop_token& stop) { Run(stop); });
}

PageCache::~PageCache() {
  for (std::jthread& worker : workers_) worker.request_stop();
  wake_.notify_all();
  // The kept streams give their bytes back before the budget may go.
  for (std::jthread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  {
    std::lock_guard lock(starter_mutex_);
    if (starter_.joinable()) starter_.join();
  }
  streams_.clear();
}

PageCache::Reader PageCache::NewReader() {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = readers_made_++;
  wants_[id];
  return Reader(this, id);
}

PageCache::Reader::Reader(Reader&& other) noexcept : cache_(std::exchange(other.cache_, nullptr)), id_(other.id_) {}

PageCache::Reader& PageCache::Reader::operator=(Reader&& other) noexcept {
  if (this != &other) {
    Withdraw();
    cache_ = std::exchange(other.cache_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

PageCache::Reader::~Reader() { Withdraw(); }

void PageCache::Reader::Withdraw() {
  if (cache_ == nullptr) return;
  std::lock_guard lock(cache_->mutex_);
  cache_->wants_.erase(id_);
  // Fewer wants give the workers nothing new to do: a page being built for this
  // reader alone is abandoned at its next step.
  cache_->Trim();
  cache_ = nullptr;
}

std::shared_ptr<const AtlasPage> PageCache::Reader::Get(std::uint64_t page) {
  std::lock_guard lock(cache_->mutex_);
  cache_->Want(id_, page);
  return cache_->HandOut(page);
}

std::shared_ptr<const AtlasPage> PageCache::Reader::WaitFor(std::uint64_t page, std::chrono::steady_clock::time_point deadline,
                                                            std::stop_token stop) {
  std::unique_lock lock(cache_->mutex_);
  cache_->Want(id_, page);
  // A page this reader wants is kept: once added it stays until the reader's wants change.
  cache_->added_.wait_until(lock, stop, deadline, [&] { return cache_->pages_.contains(page); });
  return cache_->HandOut(page);
}

void PageCache::Want(std::uint64_t reader, std::uint64_t page) {
  std::vector<std::uint64_t> pages{page};
  if (page < kLastPage) pages.push_back(page + 1);
  if (page > 0) pages.push_back(page - 1);
  Wants& wants = wants_[reader];
  if (wants.pages == pages) return;  // a reader that asks again for the same page keeps its turn
  wants.pages = std::move(pages);
  wants.since = ++clock_;
  Trim();
  wake_.notify_all();
}

std::shared_ptr<const AtlasPage> PageCache::HandOut(std::uint64_t page) {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return nullptr;
  it->second.used = ++clock_;
  return it->second.page;
}

std::optional<int> PageCache::RowsBuilt(std::uint64_t page) const {
  std::lock_guard lock(mutex_);
  const auto it = building_.find(page);
  if (it == building_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::uint64_t> PageCache::StreamsKept() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> pages;
  for (const auto& [page, stream] : streams_) pages.push_back(page);
  return pages;
}

std::uint64_t PageCache::StreamsStarted() const {
  std::lock_guard lock(mutex_);
  return streams_started_;
}

std::uint64_t PageCache::StreamEnd(std::uint64_t page, std::uint64_t pages) const {
  // Longer streams hold more of libprimesieve's sieving primes (near 2^64 about 30 MB
  // for one page, 60 MB for eight) and take longer to start (near 2^64 2.1 s for one
  // page, 2.3 s for eight): with a budget, a stream takes at most half of it.
  const auto bytes = [&](std::uint64_t n) { return kAtlasPageBytes + PrimeRunBytes(page, page + n - 1); };
  while (options_.budget != nullptr && pages > 1 && bytes(pages) > options_.budget->Bytes() / 2) pages /= 2;
  return page + std::min(pages - 1, kLastPage - page);
}

std::optional<Budget::Lease> PageCache::TakeBytes(std::size_t bytes, const std::stop_token& stop) {
  Budget& budget = *options_.budget;
  bytes = std::min(budget.Bytes(), bytes);
  for (;;) {
    if (std::optional<Budget::Lease> lease = budget.TryTake(0, bytes)) return lease;
    // The kept streams go first, the least recently used first; then the builds under
    // way give back theirs. A stream kept meanwhile by another worker gives its bytes
    // up at the next round.
    Stream dropped;
    {
      std::lock_guard lock(mutex_);
      const auto oldest = std::min_element(streams_.begin(), streams_.end(),
                                           [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      if (oldest != streams_.end()) {
        dropped = std::move(oldest->second);
        streams_.erase(oldest);
      }
    }
    if (dropped.builder) continue;
    std::optional<Budget::Lease> lease = budget.Take(0, bytes, stop, Budget::Clock::now() + std::chrono::milliseconds(100));
    if (lease || stop.stop_requested()) return lease;
  }
}

std::optional<PageCache::Ahead> PageCache::PlanAhead(std::uint64_t page) {
  if (starting_ || streams_.contains(page) || pages_.contains(page) || building_.contains(page)) return std::nullopt;
  Ahead ahead{page, StreamEnd(page, kStreamPages), std::nullopt};
  if (options_.budget != nullptr) {
    ahead.lease =
        options_.budget->TryTake(0, std::min(options_.budget->Bytes(), kAtlasPageBytes + PrimeRunBytes(ahead.page, ahead.last)));
    if (!ahead.lease) return std::nullopt;  // no bytes to spare: the page gets its stream when it is built
  }
  starting_ = page;
  return ahead;
}

void PageCache::StartAhead(Ahead ahead) {
  // Not under mutex_: the thread before may still be telling `ready`.
  std::lock_guard lock(starter_mutex_);
  if (starter_.joinable()) starter_.join();
  starter_ = std::jthread([this, ahead = std::move(ahead)]() mutable {
    Stream stream;
    stream.lease = std::move(ahead.lease);
    stream.builder.emplace(ahead.page, ahead.last);
    stream.builder->Start();  // the 0.3 s and more of libprimesieve's start, here
    std::vector<Stream> dropped;
    {
      std::lock_guard cache_lock(mutex_);
      starting_.reset();
      stream.used = ++clock_;
      if (!pages_.contains(ahead.page) && !building_.contains(ahead.page)) streams_[ahead.page] = std::move(stream);
      TrimStreams(&dropped);
    }
    started_.notify_all();
    wake_.notify_all();
    if (ready_) ready_();  // nothing new to show, but the state of the streams changed
  });
}

void PageCache::TrimStreams(std::vector<Stream>* dropped) {
  // A stream builds only the page it stands at: once that page is kept or being built
  // it has nothing to give. Of the others the most recently kept stay, one a worker, so
  // that a page asked for after its neighbour (the next PgDn, the server's next
  // request) still finds one; a page elsewhere never takes a stream that stands at
  // another.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> keep;  // (used, page)
  for (auto it = streams_.begin(); it != streams_.end();) {
    const std::uint64_t page = it->first;
    if (!pages_.contains(page) && !building_.contains(page)) {
      keep.emplace_back(it->second.used, page);
      ++it;
    } else {
      dropped->push_back(std::move(it->second));
      it = streams_.erase(it);
    }
  }
  const std::size_t most = static_cast<std::size_t>(std::max(1, options_.workers)) + 1;
  if (keep.size() <= most) return;
  std::sort(keep.begin(), keep.end(), std::greater<>());
  for (std::size_t i = most; i < keep.size(); ++i) {
    const auto it = streams_.find(keep[i].second);
    dropped->push_back(std::move(it->second));
    streams_.erase(it);
  }
}

std::optional<std::uint64_t> PageCache::NextToBuild() const {
  std::vector<const Wants*> turns;
  for (const auto& [reader, wants] : wants_) {
    if (!wants.pages.empty()) turns.push_back(&wants);
  }
  std::sort(turns.begin(), turns.end(), [](const Wants* a, const Wants* b) { return a->since < b->since; });
  // The first page of each reader in turn, then each one's first neighbour, then
  // the second.
  for (std::size_t place = 0;; ++place) {
    bool any = false;
    for (const Wants* wants : turns) {
      if (place >= wants->pages.size()) continue;
      any = true;
      const std::uint64_t page = wants->pages[place];
      if (!pages_.contains(page) && !building_.contains(page)) return page;
    }
    if (!any) return std::nullopt;
  }
}

bool PageCache::Wanted(std::uint64_t page) const {
  return std::any_of(wants_.begin(), wants_.end(), [&](const auto& reader) {
    return std::find(reader.second.pages.begin(), reader.second.pages.end(), page) != reader.second.pages.end();
  });
}

bool PageCache::WantedFirst(std::uint64_t page) const {
  return std::any_of(wants_.begin(), wants_.end(),
                     [&](const auto& reader) { return !reader.second.pages.empty() && reader.second.pages.front() == page; });
}

bool PageCache::FirstWaiting() const {
  return std::any_of(wants_.begin(), wants_.end(), [&](const auto& reader) {
    const std::vector<std::uint64_t>& pages = reader.second.pages;
    return !pages.empty() && !pages_.contains(pages.front()) && !building_.contains(pages.front());
  });
}

void PageCache::Trim() {
  // A stream whose page is kept goes at once (its memory goes back here, under the
  // lock, in a few calls of free).
  std::vector<Stream> dropped;
  TrimStreams(&dropped);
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

void PageCache::Run(const std::stop_token& stop) {
  for (;;) {
    std::uint64_t page = 0;
    Stream stream;            // the kept stream that stands at the page, if there is one
    bool next_there = false;  // the page after it is kept or being built
    {
      std::unique_lock lock(mutex_);
      std::optional<std::uint64_t> next;
      // The wait gives its predicate's value, also when it ends for the stop.
      ++idle_;
      const bool woken = wake_.wait(lock, stop, [&] { return (next = NextToBuild()).has_value(); });
      --idle_;
      if (!woken || stop.stop_requested()) return;
      page = *next;
      // A stream being started ahead for the page is there sooner than a new one.
      if (starting_ == page) started_.wait(lock, stop, [&] { return starting_ != page; });
      if (stop.stop_requested()) return;
      if (pages_.contains(page) || building_.contains(page)) continue;
      building_[page] = 0;
      if (const auto it = streams_.find(page); it != streams_.end()) {
        stream = std::move(it->second);
        streams_.erase(it);
      }
      next_there = page >= kLastPage || pages_.contains(page + 1) || building_.contains(page + 1);
    }
    // The page is built on while some reader wants it; a reader that asked for it
    // first is told of each step. A neighbour gives way when a reader's first page
    // waits and no worker is free for it: it is built again once its turn comes. A
    // page from a kept stream is built to its end whatever happens (a few ms): given
    // up, it would take the stream with it.
    const bool from_stream = stream.builder.has_value();
    const auto progress = [&](int rows) {
      bool first = false;
      {
        std::lock_guard lock(mutex_);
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
    const std::uint64_t end = from_stream ? stream.builder->LastPage() : page;  // the kept stream's last page
    // A page from a file needs no stream; a new stream goes on past the page.
    const std::uint64_t last = has_file || from_stream ? page : StreamEnd(page, next_there ? 1 : 2);
    // The memory the build holds comes from the budget, when there is one: a worker
    // waits for it, so that builds under way and kept streams never hold more. A kept
    // stream brings the bytes it holds.
    if (options_.budget != nullptr && !from_stream) {
      stream.lease = TakeBytes(has_file ? PageLoadBytes(atlas_, page) : kAtlasPageBytes + PrimeRunBytes(page, last), stop);
      if (!stream.lease) {
        std::lock_guard lock(mutex_);
        building_.erase(page);
        return;  // stopped
      }
    }
    std::shared_ptr<const AtlasPage> loaded;
    try {
      if (!has_file && !from_stream) {
        std::lock_guard lock(mutex_);
        ++streams_started_;
      }
      loaded = LoadAtlasPage(atlas_, page, progress, stream.builder, last);
    } catch (const std::exception& e) {
      // The page says why it has no image; nothing on it is known.
      loaded = UnknownAtlasPage(page, e.what());
      stream.builder.reset();
    }
    std::vector<Stream> dropped;
    const bool built = loaded != nullptr;
    std::optional<Ahead> ahead;
    {
      std::lock_guard lock(mutex_);
      building_.erase(page);
      if (built) {
        pages_[page] = Kept{std::move(loaded), ++clock_};
        Trim();
      }
      // The stream now stands at the next page, to build it once it is wanted.
      if (stream.builder && stream.builder->Page() != page) {
        stream.used = ++clock_;
        const std::uint64_t at = stream.builder->Page();
        if (streams_.contains(at)) dropped.push_back(std::move(streams_[at]));
        streams_[at] = std::move(stream);
      }
      TrimStreams(&dropped);
      // Paging on along a stream: the stream after it is started ahead.
      if (built && from_stream && end < kLastPage) ahead = PlanAhead(end + 1);
    }
    if (ahead) StartAhead(std::move(*ahead));
    dropped.clear();       // outside the lock
    if (!built) continue;  // abandoned
    added_.notify_all();
    if (stop.stop_requested()) return;
    if (ready_) ready_();
  }
}

}  // namespace zemtar
