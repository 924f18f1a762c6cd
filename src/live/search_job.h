// A search of the atlas on a thread of its own: the first hit after a number
// (FindNext, as the explorer's keys ask) or a number of hits (Search, as the server's
// find asks, or SearchWide when they may lie past 2^64 - 1). It can be stopped at any time, follows its owner's stop, tells the
// page it has reached, and can be waited for with a deadline and a look at whether the one who asked is still there.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "atlas/find.h"
#include "atlas/wide_find.h"
#include "page/problems.h"

namespace zemtar {

// How a search job ended, or kRunning while it runs.
enum class SearchEnd {
  kRunning,
  kFinished,   // it searched to its end: its hits, or its error
  kCancelled,  // RequestStop or the job's destructor
  kStopped,    // its owner's stop
  kTimedOut,   // Await's deadline
  kGone,       // Await's `gone` said the one who asked has gone
};

class SearchJob {
 public:
  using Clock = std::chrono::steady_clock;

  struct Events {
    // The page the search has reached, from its threads, one call at a time.
    std::function<void(std::uint64_t page)> reached;
    // Once, on the job's thread, when the job has ended and its results are there.
    std::function<void()> done;
  };

  // The first hit after `from` (before it when backward): FindNext.
  static std::unique_ptr<SearchJob> Next(FindOptions options, std::uint64_t from, Events events, std::stop_token owner);
  // The hits of options (options.count of them): Search.
  static std::unique_ptr<SearchJob> Hits(FindOptions options, Events events, std::stop_token owner);
  // The hits of a search whose numbers may pass 2^64 - 1 (SearchWide). With a budget in
  // its options, below the page that crosses 2^64 it takes from it as Hits does; from
  // that page on it leases its cores from it (one waited for, the others as they are
  // free, up to its threads) and runs the wide kernel on them.
  static std::unique_ptr<SearchJob> WideHits(WideFind find, Events events, std::stop_token owner);

  // Stops the search and waits for its thread.
  ~SearchJob();
  SearchJob(const SearchJob&) = delete;
  SearchJob& operator=(const SearchJob&) = delete;

  const FindOptions& Options() const { return options_; }
  // The page the search has reached, once it has told one.
  std::optional<std::uint64_t> Reached() const;
  bool Done() const;
  // Asks the search to stop (kCancelled) and returns at once.
  void RequestStop();
  // Waits until the job has ended. It is stopped when the deadline passes (kTimedOut)
  // and when `gone` (which may be empty) says so (kGone); both are looked at every
  // 20 ms. How it ended. With `leave`, a job stopped for either is not waited for: the
  // search may take a while to see its stop (a page near 2^64 takes a second), and the
  // one who asked gets the answer at its deadline; the job is then Done only later.
  enum class Leave { kWhenEnded, kWhenStopped };
  SearchEnd Await(std::optional<Clock::time_point> deadline, const std::function<bool()>& gone, Leave leave = Leave::kWhenEnded);
  // The hits found so far, also while the job runs.
  std::size_t FoundSoFar() const { return found_.load(); }

  // Once Done: how the job ended, the hits it found (those up to its stop when it was
  // stopped), and whether the search ran to its end without a bad page file or index.
  SearchEnd End() const;
  const std::vector<Hit>& Found() const { return hits_; }
  // The hits of a WideHits job.
  const std::vector<WideHit>& WideFound() const { return wide_hits_; }
  bool Ok() const { return ok_; }
  // Why the search failed (the index's or a page file's problem, the system's words as
  // kOtherWords); nothing when Ok.
  std::optional<Problem> WhatFailed() const;

 private:
  enum class Kind { kNext, kHits, kWide };
  struct FollowOwner {
    SearchJob* job;
    void operator()() const { job->StopFor(SearchEnd::kStopped); }
  };

  SearchJob(Kind kind, FindOptions options, std::uint64_t from, Events events, WideFind wide = {});
  static std::unique_ptr<SearchJob> Start(std::unique_ptr<SearchJob> job, const std::stop_token& owner);
  void Run();
  // The narrow searches' part of Run, and the wide one's.
  std::optional<Problem> RunNarrow(FindOptions& o, std::vector<Hit>& hits);
  std::optional<Problem> RunWide(std::vector<WideHit>& hits);
  // One part of a wide search, below the wide pages or on them (`wide_pages`), its hits
  // added to `hits` up to the search's count.
  std::optional<Problem> RunWidePart(WideFind part, bool wide_pages, std::vector<WideHit>& hits);
  void Tell(std::uint64_t page);
  // Stops the search for `why` unless it has ended or been stopped already.
  void StopFor(SearchEnd why);

  const Kind kind_;
  const FindOptions options_;
  const WideFind wide_;  // kWide
  const std::uint64_t from_;
  const Events events_;
  std::stop_source stop_;
  static constexpr std::uint64_t kNotReached = ~std::uint64_t{0};
  std::atomic<std::uint64_t> reached_{kNotReached};
  std::atomic<std::size_t> found_{0};

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  SearchEnd end_ = SearchEnd::kRunning;  // the first reason to stop, then kFinished
  bool done_ = false;
  // Written by the job's thread before done_ is set; read once Done.
  std::vector<Hit> hits_;
  std::vector<WideHit> wide_hits_;
  bool ok_ = true;
  std::optional<Problem> failure_;

  std::optional<std::stop_callback<FollowOwner>> follow_;
  std::thread thread_;
};

}  // namespace zemtar
