// The admission of the work on the searches' budget: each kind's places, a try that
// fails at once when they are held, a series on the cores free beside the others, and a
// search refused whose first prime stream could never fit, waiters beyond a kind's bound
// refused at once, and waits that end when their client leaves or at the stop.
#include "live/admission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

#include "page/problems.h"
#include "page/stream.h"

namespace zemtar {
namespace {

using std::chrono::milliseconds;

TEST(Admission, APlaceHeldIsRefusedAtOnceAndGivenBackWithItsTicket) {
  Admission admission({.cores = 2, .bytes = std::size_t{1} << 30, .searches = 1, .series = 1});
  Result<Admission::Ticket, Problem> first = admission.TryAdmit({.kind = WorkKind::kSearch});
  ASSERT_TRUE(first);
  EXPECT_EQ(admission.Running(WorkKind::kSearch), 1);
  const Result<Admission::Ticket, Problem> second = admission.TryAdmit({.kind = WorkKind::kSearch});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ProblemKind::kSearchesBusy);
  // Waited for, a place held all the while is refused at the end of the wait.
  const Result<Admission::Ticket, Problem> waited = admission.Admit({.kind = WorkKind::kSearch}, milliseconds(20));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), MakeProblem(ProblemKind::kSearchesBusy, {"0.02"}));
  first.value().Release();
  EXPECT_EQ(admission.Running(WorkKind::kSearch), 0);
  EXPECT_TRUE(admission.TryAdmit({.kind = WorkKind::kSearch}));
}

TEST(Admission, ASeriesTakesTheFreeCoresAndAGapCheckThenWaitsForOne) {
  Admission admission({.cores = 3, .bytes = std::size_t{1} << 30, .searches = 4, .series = 2});
  Result<Admission::Ticket, Problem> series = admission.TryAdmit({.kind = WorkKind::kSeries});
  ASSERT_TRUE(series);
  EXPECT_EQ(series->Cores(), 3);
  EXPECT_EQ(admission.Shared().Used().cores, 3);
  const Result<Admission::Ticket, Problem> check = admission.TryAdmit({.kind = WorkKind::kGapCheck, .page = 0});
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind, ProblemKind::kSearchesHeld);
  series.value().Release();
  EXPECT_EQ(admission.Shared().Used().cores, 0);
  Result<Admission::Ticket, Problem> again = admission.TryAdmit({.kind = WorkKind::kGapCheck, .page = 0});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Cores(), 1);
}

TEST(Admission, ASearchWhoseFirstStreamCouldNeverFitIsRefusedWithItsNumber) {
  const std::uint64_t page = 4'000'000'000'000;
  const std::size_t stream = PrimeRunBytes(page, page);
  Admission admission({.cores = 1, .bytes = stream - 1, .searches = 4, .series = 2});
  const Result<Admission::Ticket, Problem> refused =
      admission.Admit({.kind = WorkKind::kSearch, .page = page, .near = page * 4'500'000}, milliseconds(10'000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), MakeProblem(ProblemKind::kSearchMemory, {page * 4'500'000, std::uint64_t{(stream - 1) >> 20}}));
  Admission roomy({.cores = 1, .bytes = stream, .searches = 4, .series = 2});
  EXPECT_TRUE(roomy.TryAdmit({.kind = WorkKind::kSearch, .page = page}));
}

TEST(Admission, WaitersBeyondTheKindsBoundAreRefusedAtOnce) {
  Admission admission({.cores = 1, .bytes = std::size_t{1} << 30, .searches = 1, .series = 1, .search_waiters = 1});
  Result<Admission::Ticket, Problem> held = admission.TryAdmit({.kind = WorkKind::kSearch});
  ASSERT_TRUE(held);
  // One waits (the kind's one waiter) until the stop; a second, while it waits, is refused
  // before any of its minute has passed.
  std::thread waiter([&] {
    const Result<Admission::Ticket, Problem> waited = admission.Admit({.kind = WorkKind::kSearch}, milliseconds(60'000));
    EXPECT_FALSE(waited);
  });
  for (int i = 0; i < 100'000 && admission.Waiting(WorkKind::kSearch) == 0; ++i) std::this_thread::yield();
  ASSERT_EQ(admission.Waiting(WorkKind::kSearch), 1);
  const auto begun = std::chrono::steady_clock::now();
  const Result<Admission::Ticket, Problem> refused = admission.Admit({.kind = WorkKind::kSearch}, milliseconds(60'000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), MakeProblem(ProblemKind::kWorkBusy));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
  admission.Stop();
  waiter.join();
  EXPECT_EQ(admission.Waiting(WorkKind::kSearch), 0);
}

TEST(Admission, AWaitEndsWhenItsClientLeavesAndEveryWaitAtTheStop) {
  Admission admission({.cores = 1, .bytes = std::size_t{1} << 30, .searches = 1, .series = 1});
  Result<Admission::Ticket, Problem> search = admission.TryAdmit({.kind = WorkKind::kSearch});
  Result<Admission::Ticket, Problem> series = admission.TryAdmit({.kind = WorkKind::kSeries});
  ASSERT_TRUE(search && series);
  // Each wait would take a minute; the client leaves at once, and the places are kept.
  std::atomic<bool> left{true};
  const Admission::Gone gone = [&] { return left.load(); };
  const auto begun = std::chrono::steady_clock::now();
  for (const WorkKind kind : {WorkKind::kSearch, WorkKind::kSeries, WorkKind::kGapCheck}) {
    const Result<Admission::Ticket, Problem> waited = admission.Admit({.kind = kind, .page = 0}, milliseconds(60'000), gone);
    EXPECT_FALSE(waited);
    EXPECT_EQ(admission.Waiting(kind), 0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
  // The stop ends a wait under way (a gap check's, for the core the series holds) and
  // refuses what comes after it.
  left = false;
  std::thread waiter([&] {
    const Result<Admission::Ticket, Problem> waited =
        admission.Admit({.kind = WorkKind::kGapCheck, .page = 0}, milliseconds(60'000), gone);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), MakeProblem(ProblemKind::kServerStopping));
  });
  for (int i = 0; i < 100'000 && admission.Waiting(WorkKind::kGapCheck) == 0; ++i) std::this_thread::yield();
  admission.Stop();
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
  const Result<Admission::Ticket, Problem> after = admission.TryAdmit({.kind = WorkKind::kSearch});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), MakeProblem(ProblemKind::kServerStopping));
}

}  // namespace
}  // namespace zemtar
