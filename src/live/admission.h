// The admission of the work that shares the searches' budget of cores and bytes: the
// searches, the series of the index and the checks of a gap. Each kind has its places
// (the searches four at once, the series two), and a piece of work holds its place,
// and what it takes of the budget, as a Ticket until it is done. Each kind also has a
// bounded number of waiters: work that finds them all taken is refused at once
// (kWorkBusy), so that no kind holds every thread of a front end that waits for it.
// A wait ends when its client leaves, and every wait ends at Stop. TryAdmit is the
// same admission without the wait. Safe to use from many threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <vector>

#include "page/problems.h"
#include "page/result.h"
#include "parallel/budget.h"

namespace zemtar {

enum class WorkKind : std::uint8_t { kSearch, kSeries, kGapCheck, kCount };

// What is admitted: its kind, and for a search or a check the page where its first
// stretch lies (whose prime stream must fit the budget's bytes), and the number a
// search starts from, as a person is told of it.
struct Work {
  WorkKind kind = WorkKind::kSearch;
  std::uint64_t page = 0;
  std::uint64_t near = 0;
};

struct AdmissionOptions {
  int cores = 1;  // at least 1
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
  int searches = 4;  // searches at once (at most 64)
  int series = 2;    // series at once (at most 8): each runs on every core it gets
  // Work of each kind waiting for its place or its cores at once, beyond which it is
  // refused at once: searches, series, gap checks.
  int search_waiters = 12;
  int series_waiters = 4;
  int check_waiters = 12;
};

// "30" or "0.5": a wait in seconds, as the problems name it.
std::string SecondsText(std::chrono::milliseconds wait);

class Admission {
 public:
  using Clock = std::chrono::steady_clock;
  using Options = AdmissionOptions;

  explicit Admission(Options options);
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // A place of one kind and what the work holds of the budget, given back when it goes.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { Release(); }
    // The cores the work holds of the budget: a series runs on as many threads.
    int Cores() const { return static_cast<int>(leases_.size()); }
    void Release();

   private:
    friend class Admission;
    Admission* admission_ = nullptr;
    WorkKind kind_ = WorkKind::kSearch;
    std::vector<Budget::Lease> leases_;
  };

  // Whether the client that asked for the work has gone (may be empty: never).
  using Gone = std::function<bool()>;

  // A place for `work`, waited for at most `wait`, and no longer than `gone` is false: a
  // search that could never have its first prime stream is refused at once
  // (kSearchMemory), as is work whose kind has all its waiters already (kWorkBusy); a wait
  // that ends without a place is kSearchesBusy, kSeriesBusy or, for a check that had no
  // core or memory, kSearchesHeld, each with the seconds waited, and kServerStopping once
  // Stop is called.
  Result<Ticket, Problem> Admit(const Work& work, std::chrono::milliseconds wait, const Gone& gone = {});
  // The same without waiting: a place at once, or the same problems at once.
  Result<Ticket, Problem> TryAdmit(const Work& work);

  // Every wait ends, and every admission after this is refused (kServerStopping).
  void Stop() { stop_.request_stop(); }

  // The budget the admitted work shares: a search's stretches take from it as they run.
  Budget& Shared() { return budget_; }
  const Budget& Shared() const { return budget_; }
  // How many pieces of work of the kind hold a place now.
  int Running(WorkKind kind) const { return running_[static_cast<std::size_t>(kind)].load(); }
  // How many of the kind wait for a place or cores now.
  int Waiting(WorkKind kind) const { return waiting_[static_cast<std::size_t>(kind)].load(); }

 private:
  // How a wait goes: until its deadline (none: not at all), in steps between which its
  // client and the stop are looked at.
  struct Wait {
    std::optional<Clock::time_point> deadline;
    const Gone* gone = nullptr;
  };
  // Why a wait ended without what it waited for.
  enum class Ended : std::uint8_t { kNone, kDeadline, kLeft };

  Result<Ticket, Problem> Enter(const Work& work, const Wait& wait, std::chrono::milliseconds waited);
  // The refusal of work that waited `seconds` for its place or its cores in vain.
  static Problem Refusal(const Work& work, const std::string& seconds);
  // The work's place and cores into *ticket, waited for so; nothing taken when it fails.
  Ended Obtain(const Work& work, const Wait& wait, Ticket* ticket);
  // The end of the step that begins now, or nothing when the wait must end (*ended says why).
  std::optional<Clock::time_point> NextStep(const Wait& wait, Ended* ended) const;
  Ended TakePlace(WorkKind kind, const Wait& wait);
  void GivePlace(WorkKind kind);
  // A check's lease of one core and its stretch's bytes, or a series' cores: at least
  // one, waited for, and those free at once beside it.
  Ended TakeBudget(const Work& work, const Wait& wait, Ticket* ticket);
  int MaxWaiting(WorkKind kind) const;

  const std::size_t bytes_;
  Budget budget_;
  std::counting_semaphore<64> search_places_;
  std::counting_semaphore<8> series_places_;
  std::atomic<int> running_[static_cast<std::size_t>(WorkKind::kCount)]{};
  std::atomic<int> waiting_[static_cast<std::size_t>(WorkKind::kCount)]{};
  const int max_waiting_[static_cast<std::size_t>(WorkKind::kCount)];
  std::stop_source stop_;
};

}  // namespace zemtar
