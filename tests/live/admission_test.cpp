// The admission of the work on the searches' budget: each kind's places, a try that
// fails at once when they are held, a series on the cores free beside the others, and a
// search refused whose first prime stream could never fit.
#include "live/admission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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

}  // namespace
}  // namespace zemtar
