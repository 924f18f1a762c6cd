#include "live/facts.h"

#include "page/masks.h"
#include "page/model.h"

namespace zemtar {

bool GroupFacts::HoldsQuadruplet() const {
  for (std::size_t i = 2; i < 6; ++i) {
    if (candidates[i].primality != Primality::kPrime) return false;
  }
  return true;
}

namespace {

PrimeIndex IndexOf(const GroupFacts& facts, const AtlasPage& shown, int candidate) {
  if (facts.primes_before) {
    return {PrimeIndex::State::kKnown, *facts.primes_before + shown.PrimesUpTo(static_cast<std::size_t>(facts.group), candidate)};
  }
  return {facts.count_failed ? PrimeIndex::State::kFailed : PrimeIndex::State::kCounting, 0};
}

}  // namespace

GroupFacts GroupFactsOf(std::uint64_t page, int x, int row, const AtlasPage* shown, std::optional<std::uint64_t> primes_before,
                        bool count_failed) {
  GroupFacts facts;
  facts.page = page;
  facts.row = row;
  facts.x = x;
  facts.group = static_cast<std::uint64_t>(row) * kGroupsPerRow + static_cast<std::uint64_t>(x / 2);
  facts.on_page = facts.group < static_cast<std::uint64_t>(WideGroupsOn(page));
  // Past the last group of the last page lies nothing below psi13.
  facts.past_end = page >= kWideLastPage && !facts.on_page;
  facts.first_number = facts.past_end ? 0 : WideFirstNumberOf(page) + static_cast<Wide>(facts.group) * kNumbersPerGroup;
  facts.start = facts.first_number > kLastNumber ? 0 : static_cast<std::uint64_t>(facts.first_number);
  facts.first_of_atlas = MarksOne(page, facts.group);
  facts.primes_before = primes_before;
  facts.count_failed = count_failed;
  // A page that could not be built is blank: nothing on it is known either.
  const bool known = shown != nullptr && shown->known && facts.on_page;
  const unsigned primes = known ? PrimesOfMask(page, facts.group, GroupMaskAt(shown->image, x, row)) : 0;
  for (int i = 0; i < 8; ++i) {
    CandidateFacts& c = facts.candidates[static_cast<std::size_t>(i)];
    const auto offset = static_cast<Wide>(kCandidateOffsets[static_cast<std::size_t>(i)]);
    c.exists = !facts.past_end && facts.first_number + offset <= kWideLastNumber;
    if (!c.exists) {
      c.primality = Primality::kNotPrime;
      continue;
    }
    c.value = facts.first_number + offset;
    c.number = c.value > kLastNumber ? 0 : static_cast<std::uint64_t>(c.value);
    if (!known) continue;
    const bool prime = ((primes >> i) & 1U) != 0;
    c.primality = prime ? Primality::kPrime : Primality::kNotPrime;
    if (prime) c.index = IndexOf(facts, *shown, i);
  }
  return facts;
}

PageFacts PageFactsOf(const AtlasPage& shown, std::optional<std::uint64_t> primes_before, bool count_failed) {
  PageFacts facts;
  facts.page = shown.page;
  facts.numbers = shown.numbers;
  // A page past 2^64 - 1 has its numbers in full alone.
  facts.first = shown.numbers.first > kLastNumber ? 0 : static_cast<std::uint64_t>(shown.numbers.first);
  facts.last = shown.numbers.last > kLastNumber ? 0 : static_cast<std::uint64_t>(shown.numbers.last);
  facts.from_file = shown.from_file;
  facts.error = shown.error;
  facts.problem = shown.problem;
  facts.stats = shown.stats;
  facts.primes_before = primes_before;
  facts.count_failed = count_failed;
  return facts;
}

}  // namespace zemtar
