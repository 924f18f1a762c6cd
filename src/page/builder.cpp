#include "page/builder.h"

#include <algorithm>
#include <array>
#include <limits>

#include "page/model.h"

namespace zemtar {
namespace {

// For each offset 0..29 in a group: which pixel of the pair (0 left, 1 right) and
// the value it adds to that pixel's code; 0 for offsets that are no candidates.
struct Slot {
  std::uint8_t pixel = 0;
  std::uint8_t value = 0;
};
constexpr std::array<Slot, 30> MakeSlots() {
  std::array<Slot, 30> slots{};
  for (int i = 0; i < 8; ++i) {
    const int r = kCandidateOffsets[static_cast<std::size_t>(i)];
    slots[static_cast<std::size_t>(r)] = i < 4 ? Slot{0, static_cast<std::uint8_t>(1 << i)}
                                              : Slot{1, static_cast<std::uint8_t>(1 << (7 - i))};
  }
  return slots;
}
constexpr std::array<Slot, 30> kSlots = MakeSlots();

std::uint64_t PageStop(std::uint64_t page) { return page * kPageStride + (kPageStride - 1); }

}  // namespace

PageBuilder::PageBuilder(std::uint64_t first_page, std::uint64_t last_page) : page_(first_page) {
  // One row past the last page, for a look at what follows it.
  const std::uint64_t last = std::max(first_page, last_page);
  const std::uint64_t hint = last >= kLastPage ? std::numeric_limits<std::uint64_t>::max() - 1
                                               : PageStop(last) + kNumbersPerRow;
  primes_.jump_to(first_page * kPageStride, hint);
}

void PageBuilder::Fill(PageImage& out, std::uint64_t stop) {
  out.codes.fill(0);
  const std::uint64_t start = page_ * kPageStride;
  if (page_ == 0) out.At(0, 0) = 1;  // the number 1 stands where 2, 3 and 5 have no bits
  for (;;) {
    const std::uint64_t p = has_pending_ ? pending_ : primes_.next_prime();
    has_pending_ = false;
    if (p > stop) {
      pending_ = p;
      has_pending_ = true;
      break;
    }
    if (p < 7) continue;
    const std::uint64_t offset = p - start;
    const std::uint64_t group = offset / kNumbersPerGroup;
    const Slot slot = kSlots[static_cast<std::size_t>(offset % kNumbersPerGroup)];
    const std::size_t y = static_cast<std::size_t>(group / kGroupsPerRow);
    const std::size_t x = static_cast<std::size_t>(2 * (group % kGroupsPerRow) + slot.pixel);
    out.codes[y * kScreenWidth + x] |= slot.value;
    if (p == stop) break;
  }
}

void PageBuilder::Next(PageImage& out) {
  Fill(out, PageStop(page_));
  ++page_;
}

void PageBuilder::NextRows(PageImage& out, int rows) {
  const std::uint64_t stop =
      std::min(PageStop(page_), page_ * kPageStride + static_cast<std::uint64_t>(kNumbersPerRow) * static_cast<std::uint64_t>(rows) - 1);
  Fill(out, stop);
  ++page_;
}

void BuildPage(std::uint64_t page, PageImage& out) {
  PageBuilder builder(page, page);
  builder.Next(out);
}

}  // namespace zemtar
