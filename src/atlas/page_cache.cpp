#include "atlas/page_cache.h"

#include <sys/resource.h>
#include <unistd.h>

#include <primecount.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "atlas/page_source.h"
#include "files/files.h"
#include "page/builder.h"
#include "page/masks.h"
#include "page/model.h"
#include "pagefile/atlas_files.h"

namespace zemtar {
std::uint64_t AtlasPage::PrimesUpTo(std::size_t g, int candidate) const {
  const unsigned mask = PrimesOfMask(page, g, GroupMask(image, g));
  const unsigned upto = mask & ((2U << candidate) - 1);
  return primes_before[g] + static_cast<std::uint64_t>(__builtin_popcount(upto));
}

std::uint64_t AtlasPage::PrimesUpToNumber(std::uint64_t n) const {
  if (n < 7) return n < 2 ? 0 : n < 3 ? 1 : n < 5 ? 2 : 3;  // 2, 3 and 5 have no bits; 1 is marked but no prime
  const std::uint64_t offset = n - page * kNumbersPerAtlasPage;
  const auto g = static_cast<std::size_t>(offset / kNumbersPerGroup);
  const int r = static_cast<int>(n % kNumbersPerGroup);
  int candidate = -1;  // the last candidate of the group at most n
  for (int i = 0; i < 8; ++i) {
    if (kCandidateOffsets[static_cast<std::size_t>(i)] <= r) candidate = i;
  }
  return candidate < 0 ? primes_before[g] : PrimesUpTo(g, candidate);
}

std::shared_ptr<const AtlasPage> PageCache::Load(const std::filesystem::path& atlas, std::uint64_t page,
                                                 const std::function<bool(int rows)>& progress) {
  auto p = std::make_shared<AtlasPage>();
  p->page = page;
  std::string error;
  const std::filesystem::path file = FindPageFile(atlas, page);
  p->from_file = PathExists(file);
  if (p->from_file && !ReadPageFile(file, page, p->image, &error)) {
    // Not used: the page is built instead, and the panel names the file.
    p->error = error;
    p->from_file = false;
  }
  PageImage next;
  bool has_next = false;
  if (p->from_file) {
    PageSource source(atlas, page + 1);
    has_next = page < kLastPage && source.GetHead(page + 1, next, &error);
  } else {
    PageBuilder builder(page, std::min(page + 1, kLastPage));
    if (!builder.Next(p->image, progress)) return nullptr;
    if (page < kLastPage) {
      builder.NextRows(next, 1);
      has_next = true;
    }
  }
  p->stats = ComputeStats(page, p->image, has_next ? &next : nullptr);
  p->primes_before.resize(static_cast<std::size_t>(kGroupsPerPage) + 1);
  // On page 0, 2, 3 and 5 come before the first group, whose mark of 1 is no prime.
  std::uint32_t count = MarksOne(page, 0) ? 3 : 0;
  for (std::size_t g = 0; g < static_cast<std::size_t>(kGroupsPerPage); ++g) {
    p->primes_before[g] = count;
    count += static_cast<std::uint32_t>(__builtin_popcount(PrimesOfMask(page, g, GroupMask(p->image, g))));
  }
  p->primes_before[static_cast<std::size_t>(kGroupsPerPage)] = count;
  return p;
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
  std::vector<std::uint64_t> pages{page};
  if (page < kLastPage) pages.push_back(page + 1);
  if (page > 0) pages.push_back(page - 1);
  std::lock_guard lock(cache_->mutex_);
  Wants& wants = cache_->wants_[id_];
  if (wants.pages != pages) {
    // A reader that asks again for the same page keeps its turn.
    wants.pages = std::move(pages);
    wants.since = ++cache_->clock_;
    cache_->Trim();
    cache_->wake_.notify_all();
  }
  const auto it = cache_->pages_.find(page);
  if (it == cache_->pages_.end()) return nullptr;
  it->second.used = ++cache_->clock_;
  return it->second.page;
}

std::optional<int> PageCache::RowsBuilt(std::uint64_t page) const {
  std::lock_guard lock(mutex_);
  const auto it = building_.find(page);
  if (it == building_.end()) return std::nullopt;
  return it->second;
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
    {
      std::unique_lock lock(mutex_);
      std::optional<std::uint64_t> next;
      // The wait gives its predicate's value, also when it ends for the stop.
      ++idle_;
      const bool woken = wake_.wait(lock, stop, [&] { return (next = NextToBuild()).has_value(); });
      --idle_;
      if (!woken || stop.stop_requested()) return;
      page = *next;
      building_[page] = 0;
    }
    // The page is built on while some reader wants it; a reader that asked for it
    // first is told of each step. A neighbour gives way when a reader's first page
    // waits and no worker is free for it: it is built again once its turn comes.
    const auto progress = [&](int rows) {
      bool first = false;
      {
        std::lock_guard lock(mutex_);
        building_[page] = rows;
        if (stop.stop_requested() || !Wanted(page)) return false;
        first = WantedFirst(page);
        if (!first && idle_ == 0 && FirstWaiting()) return false;
      }
      if (first) ready_();
      return true;
    };
    std::shared_ptr<const AtlasPage> loaded;
    try {
      loaded = Load(atlas_, page, progress);
    } catch (const std::exception& e) {
      // The page says why it has no image; nothing on it is known.
      auto failed = std::make_shared<AtlasPage>();
      failed->page = page;
      failed->known = false;
      failed->error = e.what();
      failed->primes_before.assign(static_cast<std::size_t>(kGroupsPerPage) + 1, 0);
      loaded = std::move(failed);
    }
    {
      std::lock_guard lock(mutex_);
      building_.erase(page);
      if (!loaded) continue;  // abandoned
      pages_[page] = Kept{std::move(loaded), ++clock_};
      Trim();
    }
    if (stop.stop_requested()) return;
    ready_();
  }
}

// ---------------------------------------------------------------- prime counts

struct PrimeCounts::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::uint64_t, std::uint64_t> counts;
  std::set<std::uint64_t> failed;
  std::optional<std::uint64_t> asked;
  bool closed = false;
  std::function<void()> ready;
};

std::uint64_t PrimeCounts::Pi(std::uint64_t n) {
  if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::uint64_t>(primecount::pi(static_cast<std::int64_t>(n)));
  }
  // primecount answers in decimal beyond 2^63; anything but digits is no count.
  const std::string count = primecount::pi(std::to_string(n));
  std::size_t used = 0;
  const std::uint64_t value = std::stoull(count, &used);
  if (used != count.size() || count.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("primecount gave no count: " + count);
  }
  return value;
}

PrimeCounts::PrimeCounts(std::function<void()> changed, Counter count, Options options)
    : state_(std::make_shared<State>()) {
  state_->ready = std::move(changed);
  if (options.primecount_threads > 0) primecount::set_num_threads(options.primecount_threads);
  if (!count) count = Pi;
  // The thread holds the state, not this object: detached, it may outlive it.
  thread_ = std::thread([state = state_, count = std::move(count)] {
    // Counting is background work: at the lowest priority the window and the page
    // builds go first. The counter's own threads are made by this one and share it.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->closed || state->asked.has_value(); });
      if (state->closed) return;
      const std::uint64_t page = *state->asked;
      state->asked.reset();
      if (state->counts.contains(page) || state->failed.contains(page)) continue;
      lock.unlock();
      std::optional<std::uint64_t> before;
      if (page == 0) {
        before = 0;
      } else {
        const std::uint64_t n = page * kNumbersPerAtlasPage - 1;
        try {
          // A count above n cannot be pi(n): it is taken as a failure, not as a count.
          if (const std::uint64_t c = count(n); c <= n) before = c;
        } catch (...) {
          // No count for this page; it is not asked for again.
        }
      }
      lock.lock();
      if (before) {
        state->counts[page] = *before;
      } else {
        state->failed.insert(page);
      }
      if (state->closed) return;
      // Either way the panel has something new to say: the index or that there is none.
      state->ready();
    }
  });
  if (options.detach) thread_.detach();
}

PrimeCounts::~PrimeCounts() {
  {
    // Under the lock: a call of `changed` under way ends first, and none follows.
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->wake.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

std::optional<std::uint64_t> PrimeCounts::Before(std::uint64_t page) {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->counts.find(page);
  if (it != state_->counts.end()) return it->second;
  if (state_->failed.contains(page)) return std::nullopt;
  state_->asked = page;
  state_->wake.notify_all();
  return std::nullopt;
}

bool PrimeCounts::Failed(std::uint64_t page) const {
  std::lock_guard lock(state_->mutex);
  return state_->failed.contains(page);
}


}  // namespace zemtar
