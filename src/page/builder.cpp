#include "page/builder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "page/model.h"
#include "page/primality.h"

namespace zemtar {
namespace {

// Pixel x of row y stands for the 15 numbers from 9,600 y + 15 x on, so the pixel of
// the number at `offset` from the page start is offset / 15 in row-major order. The
// value a candidate adds to it, by offset in its group (0 for no candidate).
constexpr std::array<std::uint8_t, 30> MakeValues() {
  std::array<std::uint8_t, 30> values{};
  for (std::size_t i = 0; i < 8; ++i) {
    values[static_cast<std::size_t>(kCandidateOffsets[i])] = static_cast<std::uint8_t>(kWeightList[i]);
  }
  return values;
}
constexpr std::array<std::uint8_t, 30> kValues = MakeValues();
static_assert(kNumbersPerRow / kNumbersPerPixel == kScreenWidth);

std::uint64_t PageStop(std::uint64_t page) { return LastNumberOf(page); }

}  // namespace

PageBuilder::PageBuilder(std::uint64_t first_page, std::uint64_t last_page)
    : page_(first_page), last_page_(std::min(kLastPage, std::max(first_page, last_page))) {
  // One row past the last page, for a look at what follows it.
  const std::uint64_t last = last_page_;
  const std::uint64_t hint = last >= kLastPage ? kLastNumber : PageStop(last) + kNumbersPerRow;
  primes_.jump_to(FirstNumberOf(first_page), hint);
}

void PageBuilder::Fill(PageImage& out, std::uint64_t stop) {
  out.codes.fill(0);
  if (page_ == 0) out.At(0, 0) = 1;  // the number 1 stands where 2, 3 and 5 have no bits
  Place(out, stop);
}

// The next prime of the stream; none after the largest prime below 2^64, past which
// libprimesieve has nothing to give.
std::optional<std::uint64_t> PageBuilder::Take() {
  if (exhausted_) return std::nullopt;
  const std::uint64_t p = primes_.next_prime();
  exhausted_ = p == kLastPrime;
  return p;
}

void PageBuilder::Start() {
  if (has_pending_) return;
  pending_ = Take();
  has_pending_ = true;
}

// Places the primes up to `stop` (on the page of page_) that are not placed yet.
void PageBuilder::Place(PageImage& out, std::uint64_t stop) {
  const std::uint64_t start = FirstNumberOf(page_);
  std::optional<std::uint64_t> p = has_pending_ ? pending_ : Take();
  while (p && *p < 7) p = Take();  // 2, 3 and 5 have no bits
  std::uint8_t* codes = out.codes.data();
  while (p && *p <= stop) {
    const std::uint64_t offset = *p - start;
    codes[offset / kNumbersPerPixel] |= kValues[offset % kNumbersPerGroup];
    p = Take();
  }
  pending_ = p;
  has_pending_ = true;
}

void PageBuilder::Next(PageImage& out) {
  Fill(out, PageStop(page_));
  ++page_;
}

bool PageBuilder::Next(PageImage& out, const std::function<bool(int rows)>& progress) {
  constexpr int kSteps = 10;
  const std::uint64_t start = FirstNumberOf(page_);
  Fill(out, start);  // clears the image; places nothing but a prime at the start itself
  for (int k = 1; k <= kSteps; ++k) {
    // Tenths of a whole page: on the last page the steps past its end place nothing.
    const std::uint64_t tenth = kNumbersPerAtlasPage / kSteps * static_cast<std::uint64_t>(k) - 1;
    const std::uint64_t stop = k == kSteps || !WithinAtlas(start, tenth) ? PageStop(page_) : start + tenth;
    Place(out, stop);
    if (!progress(kPageRows * k / kSteps)) return false;
  }
  ++page_;
  return true;
}

void PageBuilder::NextRows(PageImage& out, int rows) {
  const std::uint64_t head = static_cast<std::uint64_t>(kNumbersPerRow) * static_cast<std::uint64_t>(rows) - 1;
  const std::uint64_t stop = std::min(PageStop(page_), FirstNumberOf(page_) + std::min(head, NumbersOn(page_) - 1));
  Fill(out, stop);
  ++page_;
}

void BuildPage(std::uint64_t page, PageImage& out) {
  PageBuilder builder(page, page);
  builder.Next(out);
}

void BuildHead(std::uint64_t page, PageImage& out, int rows) {
  out.codes.fill(0);
  const std::uint64_t start = FirstNumberOf(page);
  const std::uint64_t numbers =
      std::min(NumbersOn(page), static_cast<std::uint64_t>(kNumbersPerRow) * static_cast<std::uint64_t>(rows));
  std::uint8_t* codes = out.codes.data();
  // Only the eight numbers of a group prime to 30 can be prime (or the 1 of page 0);
  // a page starts on a group, so offset % 30 is the number's place in its group.
  for (std::uint64_t group = 0; group < numbers; group += kNumbersPerGroup) {
    for (const int c : kCandidateOffsets) {
      const std::uint64_t offset = group + static_cast<std::uint64_t>(c);
      if (offset >= numbers) break;  // the last page ends inside its last group
      if (IsMarked(start + offset)) codes[offset / kNumbersPerPixel] |= kValues[static_cast<std::size_t>(c)];
    }
  }
}

}  // namespace zemtar
