#include "atlas/page_cache.h"

#include <sys/resource.h>
#include <unistd.h>

#include <primecount.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

#include "atlas/page_source.h"
#include "files/files.h"
#include "work/run.h"
#include "page/builder.h"
#include "page/model.h"
#include "pagefile/atlas_files.h"

namespace zemtar {
namespace {

constexpr std::size_t kPagesKept = 8;

}  // namespace

std::uint64_t AtlasPage::PrimesUpTo(std::size_t g, int candidate) const {
  const GroupCodes codes{image.At(static_cast<int>(2 * (g % kGroupsPerRow)), static_cast<int>(g / kGroupsPerRow)),
                         image.At(static_cast<int>(2 * (g % kGroupsPerRow) + 1), static_cast<int>(g / kGroupsPerRow))};
  unsigned mask = MaskOfCodes(codes.left, codes.right);
  if (page == 0 && g == 0) mask &= ~1U;  // 1 is marked on page 0, but is no prime
  const unsigned upto = mask & ((2U << candidate) - 1);
  return primes_before[g] + static_cast<std::uint64_t>(__builtin_popcount(upto));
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
  std::uint32_t count = page == 0 ? 3 - 1 : 0;  // 2, 3 and 5 have no bits; 1 has one
  for (std::size_t g = 0; g < static_cast<std::size_t>(kGroupsPerPage); ++g) {
    p->primes_before[g] = count;
    const int x = static_cast<int>(2 * (g % kGroupsPerRow));
    const int y = static_cast<int>(g / kGroupsPerRow);
    count += static_cast<std::uint32_t>(__builtin_popcount(MaskOfCodes(p->image.At(x, y), p->image.At(x + 1, y))));
  }
  p->primes_before[static_cast<std::size_t>(kGroupsPerPage)] = count;
  if (page == 0) p->primes_before[0] = 3;
  return p;
}

PageCache::PageCache(std::filesystem::path atlas, std::function<void()> ready)
    : atlas_(std::move(atlas)), ready_(std::move(ready)), worker_([this](const std::stop_token& stop) { Run(stop); }) {}

PageCache::~PageCache() {
  worker_.request_stop();
  wake_.notify_all();
}

std::shared_ptr<const AtlasPage> PageCache::Get(std::uint64_t page) {
  std::lock_guard lock(mutex_);
  wanted_.clear();
  wanted_.push_back(page);
  if (page < kLastPage) wanted_.push_back(page + 1);
  if (page > 0) wanted_.push_back(page - 1);
  wake_.notify_all();
  const auto it = pages_.find(page);
  return it == pages_.end() ? nullptr : it->second;
}

std::optional<int> PageCache::RowsBuilt(std::uint64_t page) const {
  std::lock_guard lock(mutex_);
  if (building_ != page) return std::nullopt;
  return rows_built_;
}

void PageCache::Run(const std::stop_token& stop) {
  for (;;) {
    std::uint64_t page = 0;
    {
      std::unique_lock lock(mutex_);
      const auto missing = [&] {
        return std::find_if(wanted_.begin(), wanted_.end(), [&](std::uint64_t w) { return !pages_.contains(w); });
      };
      // The wait gives its predicate's value, also when it ends for the stop.
      if (!wake_.wait(lock, stop, [&] { return missing() != wanted_.end(); }) || stop.stop_requested()) return;
      page = *missing();
      building_ = page;
      rows_built_ = 0;
    }
    // The page is built on while it is wanted and nothing wanted before it waits: the
    // one shown is told of each step, a neighbour is given up when the user went on.
    const auto progress = [&](int rows) {
      bool shown = false;
      {
        std::lock_guard lock(mutex_);
        rows_built_ = rows;
        const bool wanted = std::find(wanted_.begin(), wanted_.end(), page) != wanted_.end();
        shown = wanted_.front() == page;
        if (stop.stop_requested() || !wanted || (!shown && !pages_.contains(wanted_.front()))) return false;
      }
      if (shown) ready_();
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
      building_.reset();
      if (!loaded) continue;
      pages_[page] = std::move(loaded);
      // Keep the wanted pages and the most recent others.
      for (auto it = pages_.begin(); pages_.size() > kPagesKept && it != pages_.end();) {
        const bool keep = std::find(wanted_.begin(), wanted_.end(), it->first) != wanted_.end();
        it = keep ? std::next(it) : pages_.erase(it);
      }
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

PrimeCounts::PrimeCounts(std::function<void()> changed, Counter count) : state_(std::make_shared<State>()) {
  state_->ready = std::move(changed);
  if (!count) {
    // Counting takes every core but one: pages are built beside it.
    primecount::set_num_threads(std::max(1, Cores() - 1));
    count = Pi;
  }
  std::thread([state = state_, count = std::move(count)] {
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
        const std::uint64_t n = page * kPageStride - 1;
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
  }).detach();
}

PrimeCounts::~PrimeCounts() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->wake.notify_all();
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
