#include "live/stream_keeper.h"

#include "atlas/wide_pages.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "live/page.h"
#include "page/model.h"
#include "page/stream.h"

namespace zemtar {

StreamKeeper::StreamKeeper(int workers, Budget* budget) : workers_(std::max(1, workers)), budget_(budget) {}

StreamKeeper::~StreamKeeper() {
  {
    const MutexLock lock(&starter_mutex_);
    if (starter_.joinable()) starter_.join();
  }
  // The kept streams give their bytes back before the budget may go.
  const MutexLock lock(&mutex_);
  streams_.clear();
}

std::uint64_t StreamKeeper::StreamEnd(std::uint64_t page, std::uint64_t pages) const {
  // Longer streams hold more of libprimesieve's sieving primes (near 2^64 about 30 MB
  // for one page, 60 MB for eight) and take longer to start (near 2^64 2.1 s for one
  // page, 2.3 s for eight): with a budget, a stream takes at most half of it.
  const auto bytes = [&](std::uint64_t n) { return kAtlasPageBytes + PrimeRunBytes(page, page + n - 1); };
  while (budget_ != nullptr && pages > 1 && bytes(pages) > budget_->Bytes() / 2) pages /= 2;
  // libprimesieve's pages end before the one that crosses 2^64: that one and every page
  // after it come from the wide kernel, with no stream.
  constexpr std::uint64_t kLastStreamPage = kFirstWidePage - 1;
  if (page >= kLastStreamPage) return page;
  return page + std::min(pages - 1, kLastStreamPage - page);
}

PrimeStream StreamKeeper::Take(std::uint64_t page) {
  const MutexLock lock(&mutex_);
  PrimeStream stream;
  if (const auto it = streams_.find(page); it != streams_.end()) {
    stream = std::move(it->second);
    streams_.erase(it);
  }
  return stream;
}

std::vector<PrimeStream> StreamKeeper::Keep(PrimeStream stream, const Taken& taken) {
  std::vector<PrimeStream> dropped;
  const MutexLock lock(&mutex_);
  stream.used = ++clock_;
  const std::uint64_t at = stream.builder->Page();
  if (streams_.contains(at)) dropped.push_back(std::move(streams_[at]));
  streams_[at] = std::move(stream);
  TrimLocked(taken, &dropped);
  return dropped;
}

std::vector<PrimeStream> StreamKeeper::Trim(const Taken& taken) {
  std::vector<PrimeStream> dropped;
  const MutexLock lock(&mutex_);
  TrimLocked(taken, &dropped);
  return dropped;
}

void StreamKeeper::TrimLocked(const Taken& taken, std::vector<PrimeStream>* dropped) {
  // A stream builds only the page it stands at: once that page is kept or being built
  // it has nothing to give. Of the others the most recently kept stay, one a worker, so
  // that a page asked for after its neighbour (the next PgDn, the server's next
  // request) still finds one; a page elsewhere never takes a stream that stands at
  // another.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> keep;  // (used, page)
  for (auto it = streams_.begin(); it != streams_.end();) {
    const std::uint64_t page = it->first;
    if (!taken(page)) {
      keep.emplace_back(it->second.used, page);
      ++it;
    } else {
      dropped->push_back(std::move(it->second));
      it = streams_.erase(it);
    }
  }
  const std::size_t most = static_cast<std::size_t>(workers_) + 1;
  if (keep.size() <= most) return;
  std::sort(keep.begin(), keep.end(), std::greater<>());
  for (std::size_t i = most; i < keep.size(); ++i) {
    const auto it = streams_.find(keep[i].second);
    dropped->push_back(std::move(it->second));
    streams_.erase(it);
  }
}

bool StreamKeeper::DropOldest() {
  PrimeStream dropped;  // goes after the lock, its bytes back to the budget
  {
    const MutexLock lock(&mutex_);
    const auto oldest = std::min_element(streams_.begin(), streams_.end(),
                                         [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    if (oldest == streams_.end()) return false;
    dropped = std::move(oldest->second);
    streams_.erase(oldest);
  }
  return dropped.builder.has_value();
}

bool StreamKeeper::Starting(std::uint64_t page) const {
  const MutexLock lock(&mutex_);
  return starting_ == page;
}

bool StreamKeeper::WaitStarted(std::uint64_t page, const std::stop_token& stop) {
  const MutexLock lock(&mutex_);
  return started_ahead_.Wait(mutex_, stop, [&]() REQUIRES(mutex_) { return starting_ != page; });
}

std::optional<StreamKeeper::Ahead> StreamKeeper::PlanAhead(std::uint64_t page) {
  const MutexLock lock(&mutex_);
  if (starting_ || streams_.contains(page)) return std::nullopt;
  Ahead ahead{page, StreamEnd(page, kPagesStartedAhead), std::nullopt};
  if (budget_ != nullptr) {
    ahead.lease = budget_->TryTake(0, std::min(budget_->Bytes(), kAtlasPageBytes + PrimeRunBytes(ahead.page, ahead.last)));
    if (!ahead.lease) return std::nullopt;  // no bytes to spare: the page gets its stream when it is built
  }
  starting_ = page;
  return ahead;
}

void StreamKeeper::StartAhead(Ahead ahead, std::function<void(PrimeStream)> arrived) {
  // Not under the store's lock: the thread before may still be telling it.
  const MutexLock lock(&starter_mutex_);
  if (starter_.joinable()) starter_.join();
  starter_ = std::jthread([ahead = std::move(ahead), arrived = std::move(arrived)]() mutable {
    PrimeStream stream;
    stream.lease = std::move(ahead.lease);
    stream.builder.emplace(ahead.page, ahead.last);
    stream.builder->Start();  // the 0.3 s and more of libprimesieve's start, here
    arrived(std::move(stream));
  });
}

std::vector<PrimeStream> StreamKeeper::Arrive(PrimeStream stream, const Taken& taken) {
  std::vector<PrimeStream> dropped;
  {
    const MutexLock lock(&mutex_);
    const std::uint64_t page = *starting_;
    starting_.reset();
    stream.used = ++clock_;
    if (!taken(page)) streams_[page] = std::move(stream);
    TrimLocked(taken, &dropped);
  }
  started_ahead_.NotifyAll();
  return dropped;
}

void StreamKeeper::CountStart() {
  const MutexLock lock(&mutex_);
  ++started_;
}

std::uint64_t StreamKeeper::Started() const {
  const MutexLock lock(&mutex_);
  return started_;
}

std::vector<std::uint64_t> StreamKeeper::Kept() const {
  const MutexLock lock(&mutex_);
  std::vector<std::uint64_t> pages;
  for (const auto& [page, stream] : streams_) pages.push_back(page);
  return pages;
}

}  // namespace zemtar
