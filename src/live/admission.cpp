/*
 * Decides whether a piece of work may start at once, after a wait, or not at all. Both ways in
 * lead to one routine, which first tries without waiting and only then joins the kind's bounded
 * waiters. A search or a series takes a place from its semaphore before anything from the budget,
 * while a gap check goes straight to the budget. What was obtained sits in a ticket, whose release
 * undoes it in reverse order.
 */
#include "live/admission.h"

#include <algorithm>
#include <cstdio>
#include <stop_token>
#include <utility>

#include "page/stream.h"

namespace zemtar {

std::string SecondsText(std::chrono::milliseconds wait) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(wait.count()) / 1000.0);
  return text;
}

namespace {

// A wait looks at its client and at the stop this often.
constexpr std::chrono::milliseconds kWaitStep{50};

}  // namespace

// The upper clamps match the semaphores' template maxima, 64 and 8, which a starting count must
// not exceed; the lower ones leave at least one place each. A negative number of waiters becomes
// 0: such work is tried once, then refused.
Admission::Admission(Options options)
    : bytes_(options.bytes),
      budget_(std::max(1, options.cores), options.bytes),
      search_places_(std::clamp(options.searches, 1, 64)),
      series_places_(std::clamp(options.series, 1, 8)),
      max_waiting_{std::max(0, options.search_waiters), std::max(0, options.series_waiters), std::max(0, options.check_waiters)} {
}

Admission::Ticket::Ticket(Ticket&& other) noexcept
    : admission_(std::exchange(other.admission_, nullptr)), kind_(other.kind_), leases_(std::move(other.leases_)) {}

Admission::Ticket& Admission::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // What this ticket holds goes back first; overwriting admission_ without that would lose its
    // place for good.
    Release();
    admission_ = std::exchange(other.admission_, nullptr);
    kind_ = other.kind_;
    leases_ = std::move(other.leases_);
  }
  return *this;
}

void Admission::Ticket::Release() {
  leases_.clear();
  // Null for a gap check, which has no place, and after a move or an earlier release, so that a
  // place is given back only once.
  if (admission_ != nullptr) std::exchange(admission_, nullptr)->GivePlace(kind_);
}

Result<Admission::Ticket, Problem> Admission::Admit(const Work& work, std::chrono::milliseconds wait, const Gone& gone) {
  return Enter(work, {.deadline = Clock::now() + wait, .gone = &gone}, wait);
}

Result<Admission::Ticket, Problem> Admission::TryAdmit(const Work& work) { return Enter(work, {}, std::chrono::milliseconds(0)); }

Result<Admission::Ticket, Problem> Admission::Enter(const Work& work, const Wait& wait, std::chrono::milliseconds waited) {
  if (stop_.stop_requested()) return Failure{MakeProblem(ProblemKind::kServerStopping)};
  // One page's prime stream where the search starts must fit the searches' memory.
  if (work.kind == WorkKind::kSearch && !budget_.Fits(1, PrimeRunBytes(work.page, work.page))) {
    return Failure{MakeProblem(ProblemKind::kSearchMemory, {work.near, std::uint64_t{bytes_ >> 20}})};
  }
  Ticket ticket;
  Ended ended = Obtain(work, {}, &ticket);
  // What cannot be had at once is waited for among the kind's waiters, while one of their
  // places is free; a kind whose waiters are all there is answered busy at once.
  if (ended != Ended::kNone && wait.deadline) {
    std::atomic<int>& waiting = waiting_[static_cast<std::size_t>(work.kind)];
    // Counting up before comparing keeps two threads from both taking the last waiter's place:
    // with a limit of 12, a 13th sees 13 and steps back.
    if (++waiting > MaxWaiting(work.kind)) {
      --waiting;
      return Failure{MakeProblem(ProblemKind::kWorkBusy)};
    }
    ended = Obtain(work, wait, &ticket);
    --waiting;
  }
  if (ended == Ended::kNone) return ticket;
  // A stop and a departed client end a wait alike, so the stop is asked for again here; a departed
  // client gets the same problem as a missed deadline.
  if (stop_.stop_requested()) return Failure{MakeProblem(ProblemKind::kServerStopping)};
  return Failure{Refusal(work, SecondsText(waited))};
}

Problem Admission::Refusal(const Work& work, const std::string& seconds) {
  switch (work.kind) {
    case WorkKind::kSearch: return MakeProblem(ProblemKind::kSearchesBusy, {seconds});
    case WorkKind::kSeries: return MakeProblem(ProblemKind::kSeriesBusy);
    case WorkKind::kGapCheck:
    case WorkKind::kCount: break;
  }
  return MakeProblem(ProblemKind::kSearchesHeld, {seconds});
}

Admission::Ended Admission::Obtain(const Work& work, const Wait& wait, Ticket* ticket) {
  if (work.kind == WorkKind::kSearch || work.kind == WorkKind::kSeries) {
    const Ended ended = TakePlace(work.kind, wait);
    if (ended != Ended::kNone) return ended;
    // Set before the budget is tried, so that Release below can return the place when no core
    // comes free in time.
    ticket->admission_ = this;
    ticket->kind_ = work.kind;
    ++running_[static_cast<std::size_t>(work.kind)];
  }
  const Ended ended = TakeBudget(work, wait, ticket);
  if (ended != Ended::kNone) ticket->Release();
  return ended;
}

int Admission::MaxWaiting(WorkKind kind) const {
  return kind == WorkKind::kCount ? 0 : max_waiting_[static_cast<std::size_t>(kind)];
}

std::optional<Admission::Clock::time_point> Admission::NextStep(const Wait& wait, Ended* ended) const {
  *ended = Ended::kDeadline;
  if (!wait.deadline) return std::nullopt;
  if (stop_.stop_requested() || (wait.gone != nullptr && *wait.gone && (*wait.gone)())) {
    *ended = Ended::kLeft;
    return std::nullopt;
  }
  const Clock::time_point now = Clock::now();
  if (now >= *wait.deadline) return std::nullopt;
  // The semaphores cannot notice a stop or a departed client, hence the short steps: with 120 ms
  // left they last 50, 50 and 20 ms.
  return std::min(*wait.deadline, now + kWaitStep);
}

Admission::Ended Admission::TakePlace(WorkKind kind, const Wait& wait) {
  const auto take = [&](auto& places) {
    if (places.try_acquire()) return Ended::kNone;
    for (;;) {
      Ended ended = Ended::kDeadline;
      const std::optional<Clock::time_point> step = NextStep(wait, &ended);
      if (!step) return ended;
      if (places.try_acquire_until(*step)) return Ended::kNone;
    }
  };
  return kind == WorkKind::kSearch ? take(search_places_) : take(series_places_);
}

void Admission::GivePlace(WorkKind kind) {
  // Counted down before the place is released, so that the next holder cannot push the count above
  // the number of places.
  --running_[static_cast<std::size_t>(kind)];
  if (kind == WorkKind::kSearch) search_places_.release();
  if (kind == WorkKind::kSeries) series_places_.release();
}

Admission::Ended Admission::TakeBudget(const Work& work, const Wait& wait, Ticket* ticket) {
  // A search takes its cores and bytes stretch by stretch as it runs.
  if (work.kind == WorkKind::kSearch) return Ended::kNone;
  // The check sieves at most the gap's numbers, on one core and within the budget's
  // memory, as a search's stretch does.
  const std::size_t bytes = work.kind == WorkKind::kGapCheck ? std::min(budget_.Bytes(), PrimeRunBytes(work.page, work.page)) : 0;
  // A check that would need more than the whole budget asks for all of it instead, which can be
  // met once the rest is given back.
  std::optional<Budget::Lease> first = budget_.TryTake(1, bytes);
  while (!first) {
    Ended ended = Ended::kDeadline;
    const std::optional<Clock::time_point> step = NextStep(wait, &ended);
    if (!step) return ended;
    first = budget_.Take(1, bytes, stop_.get_token(), *step);
  }
  ticket->leases_.push_back(std::move(*first));
  // A series runs on every core free beside its first, none of them waited for.
  while (work.kind == WorkKind::kSeries && ticket->Cores() < budget_.Cores()) {
    // Each lease is one core, which is what Cores() counts: on 8 cores with 3 free, the series
    // ends up with 3.
    std::optional<Budget::Lease> more = budget_.TryTake(1, 0);
    if (!more) break;
    ticket->leases_.push_back(std::move(*more));
  }
  return Ended::kNone;
}

}  // namespace zemtar
