#include "live/search_job.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "atlas/wide_pages.h"
#include "parallel/budget.h"

namespace zemtar {

SearchJob::SearchJob(Kind kind, FindOptions options, std::uint64_t from, Events events, WideFind wide)
    : kind_(kind), options_(std::move(options)), wide_(std::move(wide)), from_(from), events_(std::move(events)) {}

std::unique_ptr<SearchJob> SearchJob::Next(FindOptions options, std::uint64_t from, Events events, std::stop_token owner) {
  return Start(std::unique_ptr<SearchJob>(new SearchJob(Kind::kNext, std::move(options), from, std::move(events))), owner);
}

std::unique_ptr<SearchJob> SearchJob::Hits(FindOptions options, Events events, std::stop_token owner) {
  return Start(std::unique_ptr<SearchJob>(new SearchJob(Kind::kHits, std::move(options), 0, std::move(events))), owner);
}

std::unique_ptr<SearchJob> SearchJob::WideHits(WideFind find, Events events, std::stop_token owner) {
  FindOptions options = find.options;
  return Start(std::unique_ptr<SearchJob>(new SearchJob(Kind::kWide, std::move(options), 0, std::move(events), std::move(find))),
               owner);
}

std::unique_ptr<SearchJob> SearchJob::Start(std::unique_ptr<SearchJob> job, const std::stop_token& owner) {
  // An owner that has stopped already stops the job here, before its thread starts.
  job->follow_.emplace(owner, FollowOwner{job.get()});
  job->thread_ = std::thread([raw = job.get()] { raw->Run(); });
  return job;
}

SearchJob::~SearchJob() {
  follow_.reset();  // no stop of the owner's comes in while the job goes
  StopFor(SearchEnd::kCancelled);
  if (thread_.joinable()) thread_.join();
}

std::optional<std::uint64_t> SearchJob::Reached() const {
  const std::uint64_t page = reached_.load();
  if (page == kNotReached) return std::nullopt;
  return page;
}

bool SearchJob::Done() const {
  const std::lock_guard lock(mutex_);
  return done_;
}

SearchEnd SearchJob::End() const {
  const std::lock_guard lock(mutex_);
  return end_;
}

std::optional<Problem> SearchJob::WhatFailed() const { return failure_; }

void SearchJob::RequestStop() { StopFor(SearchEnd::kCancelled); }

void SearchJob::StopFor(SearchEnd why) {
  {
    const std::lock_guard lock(mutex_);
    if (done_ || end_ != SearchEnd::kRunning) return;
    end_ = why;
  }
  stop_.request_stop();
}

SearchEnd SearchJob::Await(std::optional<Clock::time_point> deadline, const std::function<bool()>& gone, Leave leave) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      const auto until = deadline ? std::min(*deadline, Clock::now() + std::chrono::milliseconds(20))
                                  : Clock::now() + std::chrono::milliseconds(20);
      if (ended_.wait_until(lock, until, [&] { return done_; })) return end_;
    }
    // Asked without the lock: finding out whether a client has gone takes a while.
    SearchEnd why = SearchEnd::kRunning;
    if (deadline && Clock::now() >= *deadline) {
      why = SearchEnd::kTimedOut;
    } else if (gone && gone()) {
      why = SearchEnd::kGone;
    }
    if (why == SearchEnd::kRunning) continue;
    StopFor(why);
    if (leave == Leave::kWhenStopped) return End();
  }
}

void SearchJob::Tell(std::uint64_t page) {
  reached_ = page;
  if (events_.reached) events_.reached(page);
}

std::optional<Problem> SearchJob::RunNarrow(FindOptions& o, std::vector<Hit>& hits) {
  if (kind_ == Kind::kNext) {
    const Result<std::optional<Hit>, Problem> hit = FindNext(o, from_, [&](std::uint64_t page) {
      Tell(page);
      return o.stop.stop_requested();
    });
    if (!hit) return hit.error();
    if (*hit) {
      hits.push_back(**hit);
      ++found_;
    }
    return std::nullopt;
  }
  if (o.backward && o.from == 0) return std::nullopt;  // below 0 there is nothing to search
  SearchEvents events;
  events.hit = [&](const Hit& hit, bool) {
    hits.push_back(hit);
    ++found_;
    return true;
  };
  events.searched = [&](std::uint64_t page) { Tell(page); };
  if (const auto searched = Search(o, 0, events); !searched) return searched.error();
  return std::nullopt;
}

namespace {

// Where the wide pages begin: the first number of the page that crosses 2^64.
constexpr Wide kWidePagesStart = WideFirstNumberOf(kFirstWidePage);

// The part of a search below the wide pages, and the part on them; each searched as
// SearchWide searches its own two parts, so that together they find what it finds.
WideFind PartBelow(const WideFind& find) {
  WideFind below = find;
  if (find.options.backward) {
    below.from = std::min(find.from, kWidePagesStart - 1);
  } else {
    below.to = std::min(RangeOfWide(find).hi, kWidePagesStart - 1);
  }
  return below;
}

WideFind PartAbove(const WideFind& find) {
  WideFind above = find;
  if (find.options.backward) {
    above.to = std::max(find.to.value_or(0), kWidePagesStart);
  } else {
    above.from = std::max(find.from, kWidePagesStart);
  }
  return above;
}

// Up to `wanted` cores (0: all) of the budget: one waited for, the others as they are
// free; none when `stop` came first.
std::vector<Budget::Lease> LeaseCores(Budget& budget, int wanted, const std::stop_token& stop) {
  std::vector<Budget::Lease> cores;
  std::optional<Budget::Lease> first = budget.Take(1, 0, stop);
  if (!first) return cores;
  cores.push_back(std::move(*first));
  const int most = wanted > 0 ? std::min(wanted, budget.Cores()) : budget.Cores();
  while (static_cast<int>(cores.size()) < most) {
    std::optional<Budget::Lease> more = budget.TryTake(1, 0);
    if (!more) break;
    cores.push_back(std::move(*more));
  }
  return cores;
}

}  // namespace

std::optional<Problem> SearchJob::RunWidePart(WideFind part, bool wide_pages, std::vector<WideHit>& hits) {
  const std::uint64_t wanted = part.options.count.value_or(1);
  if (hits.size() >= wanted || part.options.stop.stop_requested()) return std::nullopt;
  part.options.count = wanted - hits.size();
  const WideRange range = RangeOfWide(part);
  if (range.count == 0 || range.lo > range.hi) return std::nullopt;
  // Below the wide pages the search takes its cores and memory from the budget a
  // stretch at a time, as every search below 2^64 does. On them the wide kernel runs a
  // page a thread, on cores leased here for the rest of the search.
  std::vector<Budget::Lease> cores;
  if (Budget* budget = part.options.budget; wide_pages && budget != nullptr) {
    cores = LeaseCores(*budget, part.options.threads, part.options.stop);
    if (cores.empty()) return std::nullopt;  // stopped while it waited
    part.options.threads = static_cast<int>(cores.size());
    part.options.budget = nullptr;
  }
  Tell(range.FirstPage(part.options.backward));
  WideSearchEvents events;
  events.hit = [&](const WideHit& hit, bool) {
    hits.push_back(hit);
    ++found_;
    return true;
  };
  events.searched = [&](std::uint64_t page) { Tell(page); };
  if (const auto searched = SearchWide(part, 0, events); !searched) return searched.error();
  return std::nullopt;
}

std::optional<Problem> SearchJob::RunWide(std::vector<WideHit>& hits) {
  WideFind find = wide_;
  find.options.stop = stop_.get_token();
  if (find.options.backward && find.from == 0) return std::nullopt;  // below 0 there is nothing to search
  const bool backward = find.options.backward;
  if (std::optional<Problem> failed = RunWidePart(backward ? PartAbove(find) : PartBelow(find), backward, hits)) return failed;
  return RunWidePart(backward ? PartBelow(find) : PartAbove(find), !backward, hits);
}

void SearchJob::Run() {
  FindOptions o = options_;
  o.stop = stop_.get_token();
  std::vector<Hit> hits;
  std::vector<WideHit> wide_hits;
  std::optional<Problem> failure;
  try {
    failure = kind_ == Kind::kWide ? RunWide(wide_hits) : RunNarrow(o, hits);
  } catch (const std::exception& e) {
    failure = MakeProblem(ProblemKind::kOtherWords, {std::string(e.what())});
  }
  {
    const std::lock_guard lock(mutex_);
    hits_ = std::move(hits);
    wide_hits_ = std::move(wide_hits);
    ok_ = !failure;
    failure_ = std::move(failure);
    if (end_ == SearchEnd::kRunning) end_ = SearchEnd::kFinished;
    done_ = true;
  }
  ended_.notify_all();
  if (events_.done) events_.done();
}

}  // namespace zemtar
