#include "live/search_job.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zemtar {

SearchJob::SearchJob(Kind kind, FindOptions options, std::uint64_t from, Events events)
    : kind_(kind), options_(std::move(options)), from_(from), events_(std::move(events)) {}

std::unique_ptr<SearchJob> SearchJob::Next(FindOptions options, std::uint64_t from, Events events, std::stop_token owner) {
  return Start(std::unique_ptr<SearchJob>(new SearchJob(Kind::kNext, std::move(options), from, std::move(events))), owner);
}

std::unique_ptr<SearchJob> SearchJob::Hits(FindOptions options, Events events, std::stop_token owner) {
  return Start(std::unique_ptr<SearchJob>(new SearchJob(Kind::kHits, std::move(options), 0, std::move(events))), owner);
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

void SearchJob::Run() {
  FindOptions o = options_;
  o.stop = stop_.get_token();
  std::vector<Hit> hits;
  std::optional<Problem> failure;
  try {
    if (kind_ == Kind::kNext) {
      const Result<std::optional<Hit>, Problem> hit = FindNext(o, from_, [&](std::uint64_t page) {
        Tell(page);
        return o.stop.stop_requested();
      });
      if (!hit) {
        failure = hit.error();
      } else if (*hit) {
        hits.push_back(**hit);
        ++found_;
      }
    } else if (!(o.backward && o.from == 0)) {  // below 0 there is nothing to search
      SearchEvents events;
      events.hit = [&](const Hit& hit, bool) {
        hits.push_back(hit);
        ++found_;
        return true;
      };
      events.searched = [&](std::uint64_t page) { Tell(page); };
      if (const auto searched = Search(o, 0, events); !searched) failure = searched.error();
    }
  } catch (const std::exception& e) {
    failure = MakeProblem(ProblemKind::kOtherWords, {std::string(e.what())});
  }
  {
    const std::lock_guard lock(mutex_);
    hits_ = std::move(hits);
    ok_ = !failure;
    failure_ = std::move(failure);
    if (end_ == SearchEnd::kRunning) end_ = SearchEnd::kFinished;
    done_ = true;
  }
  ended_.notify_all();
  if (events_.done) events_.done();
}

}  // namespace zemtar
