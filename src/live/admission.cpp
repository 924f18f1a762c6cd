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

Admission::Admission(Options options)
    : bytes_(options.bytes),
      budget_(std::max(1, options.cores), options.bytes),
      search_places_(std::clamp(options.searches, 1, 64)),
      series_places_(std::clamp(options.series, 1, 8)) {}

Admission::Ticket::Ticket(Ticket&& other) noexcept
    : admission_(std::exchange(other.admission_, nullptr)), kind_(other.kind_), leases_(std::move(other.leases_)) {}

Admission::Ticket& Admission::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Release();
    admission_ = std::exchange(other.admission_, nullptr);
    kind_ = other.kind_;
    leases_ = std::move(other.leases_);
  }
  return *this;
}

void Admission::Ticket::Release() {
  leases_.clear();
  if (admission_ != nullptr) std::exchange(admission_, nullptr)->GivePlace(kind_);
}

Result<Admission::Ticket, Problem> Admission::Admit(const Work& work, std::chrono::milliseconds wait) {
  return Enter(work, Clock::now() + wait, wait);
}

Result<Admission::Ticket, Problem> Admission::TryAdmit(const Work& work) {
  return Enter(work, std::nullopt, std::chrono::milliseconds(0));
}

Result<Admission::Ticket, Problem> Admission::Enter(const Work& work, std::optional<Clock::time_point> deadline,
                                                    std::chrono::milliseconds wait) {
  const std::string seconds = SecondsText(wait);
  switch (work.kind) {
    case WorkKind::kSearch:
      // One page's prime stream where the search starts must fit the searches' memory.
      if (!budget_.Fits(1, PrimeRunBytes(work.page, work.page))) {
        return Failure{MakeProblem(ProblemKind::kSearchMemory, {work.near, std::uint64_t{bytes_ >> 20}})};
      }
      if (!TakePlace(work.kind, deadline)) return Failure{MakeProblem(ProblemKind::kSearchesBusy, {seconds})};
      break;
    case WorkKind::kSeries:
      if (!TakePlace(work.kind, deadline)) return Failure{MakeProblem(ProblemKind::kSeriesBusy)};
      break;
    case WorkKind::kGapCheck:
    case WorkKind::kCount: break;
  }
  Ticket ticket;
  if (work.kind != WorkKind::kGapCheck) {
    ticket.admission_ = this;
    ticket.kind_ = work.kind;
    ++running_[static_cast<std::size_t>(work.kind)];
  }
  if (!TakeBudget(work, deadline, &ticket)) {
    ticket.Release();
    if (work.kind == WorkKind::kSeries) return Failure{MakeProblem(ProblemKind::kSeriesBusy)};
    return Failure{MakeProblem(ProblemKind::kSearchesHeld, {seconds})};
  }
  return ticket;
}

bool Admission::TakePlace(WorkKind kind, std::optional<Clock::time_point> deadline) {
  if (kind == WorkKind::kSearch) return deadline ? search_places_.try_acquire_until(*deadline) : search_places_.try_acquire();
  return deadline ? series_places_.try_acquire_until(*deadline) : series_places_.try_acquire();
}

void Admission::GivePlace(WorkKind kind) {
  --running_[static_cast<std::size_t>(kind)];
  if (kind == WorkKind::kSearch) search_places_.release();
  if (kind == WorkKind::kSeries) series_places_.release();
}

bool Admission::TakeBudget(const Work& work, std::optional<Clock::time_point> deadline, Ticket* ticket) {
  // A search takes its cores and bytes stretch by stretch as it runs.
  if (work.kind == WorkKind::kSearch) return true;
  // The check sieves at most the gap's numbers, on one core and within the budget's
  // memory, as a search's stretch does.
  const std::size_t bytes = work.kind == WorkKind::kGapCheck ? std::min(budget_.Bytes(), PrimeRunBytes(work.page, work.page)) : 0;
  std::optional<Budget::Lease> first =
      deadline ? budget_.Take(1, bytes, std::stop_token{}, *deadline) : budget_.TryTake(1, bytes);
  if (!first) return false;
  ticket->leases_.push_back(std::move(*first));
  // A series runs on every core free beside its first, none of them waited for.
  while (work.kind == WorkKind::kSeries && ticket->Cores() < budget_.Cores()) {
    std::optional<Budget::Lease> more = budget_.TryTake(1, 0);
    if (!more) break;
    ticket->leases_.push_back(std::move(*more));
  }
  return true;
}

}  // namespace zemtar
