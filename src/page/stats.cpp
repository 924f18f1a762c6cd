#include "page/stats.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "page/model.h"

namespace zemtar {
namespace {

// Candidate index of each offset in a group, or -1.
constexpr std::array<std::int8_t, 30> MakeCandidateTable() {
  std::array<std::int8_t, 30> table{};
  table.fill(-1);
  for (int i = 0; i < 8; ++i) table[static_cast<std::size_t>(kCandidateOffsets[static_cast<std::size_t>(i)])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr std::array<std::int8_t, 30> kCandidate = MakeCandidateTable();

constexpr std::uint64_t kPageGroups = kGroupsPerPage;
constexpr std::uint64_t kLookGroups = kGroupsPerRow;  // groups of the next page that are looked at

// Primality of the offsets 0 .. (page and one row) - 1 from the group masks.
class Window {
 public:
  Window(std::uint64_t page, const PageImage& image, const PageImage* next) : small_(page == 0) {
    masks_.resize(kPageGroups + kLookGroups, 0);
    for (std::uint64_t g = 0; g < kPageGroups; ++g) masks_[g] = MaskAt(image, g);
    if (next != nullptr) {
      for (std::uint64_t g = 0; g < kLookGroups; ++g) masks_[kPageGroups + g] = MaskAt(*next, g);
    }
    // The number 1 carries a bit on page 0 but is no prime.
    if (small_) masks_[0] = static_cast<std::uint8_t>(masks_[0] & ~1U);
  }
  std::uint64_t Size() const { return masks_.size() * kNumbersPerGroup; }
  bool Prime(std::uint64_t offset) const {
    if (small_ && offset < 7) return offset == 2 || offset == 3 || offset == 5;
    if (offset >= Size()) return false;
    const int c = kCandidate[static_cast<std::size_t>(offset % kNumbersPerGroup)];
    return c >= 0 && ((masks_[offset / kNumbersPerGroup] >> c) & 1) != 0;
  }
  std::uint8_t Mask(std::uint64_t group) const { return masks_[group]; }

 private:
  static std::uint8_t MaskAt(const PageImage& image, std::uint64_t g) {
    const int y = static_cast<int>(g / kGroupsPerRow);
    const int x = static_cast<int>(2 * (g % kGroupsPerRow));
    return MaskOfCodes(image.At(x, y), image.At(x + 1, y));
  }
  bool small_;
  std::vector<std::uint8_t> masks_;
};

}  // namespace

PageStats ComputeStats(std::uint64_t page, const PageImage& image, const PageImage* next) {
  const Window w(page, image, next);
  PageStats s;
  s.page = page;
  s.first_number = page * kPageStride;
  s.last_number = s.first_number + kPageStride - 1;
  std::uint64_t previous = 0;
  bool have_previous = false;
  const auto take = [&](std::uint64_t o) {
    // o is a prime of the window; those beyond the page only end a gap.
    if (have_previous) {
      const std::uint64_t gap = o - previous;
      if (gap > s.max_gap) {
        s.max_gap = gap;
        s.max_gap_start = s.first_number + previous;
      }
    }
    if (o >= kPageStride) return false;
    ++s.primes;
    if (s.primes == 1) s.first_prime = s.first_number + o;
    s.last_prime = s.first_number + o;
    const auto p = [&](std::uint64_t d) { return w.Prime(o + d); };
    if (p(2)) ++s.twins;
    if ((p(2) || p(4)) && p(6)) ++s.triplets;
    if (p(2) && p(6) && p(8)) {
      ++s.quadruplets;
      if (p(12)) ++s.quintuplets;
    }
    if (p(4) && p(6) && p(10) && p(12)) {
      ++s.quintuplets;
      if (p(16)) ++s.sextuplets;
    }
    previous = o;
    have_previous = true;
    return true;
  };
  if (page == 0) {
    for (const std::uint64_t o : {2ULL, 3ULL, 5ULL}) take(o);
  }
  const std::uint64_t groups = w.Size() / kNumbersPerGroup;
  for (std::uint64_t g = 0; g < groups; ++g) {
    const std::uint8_t mask = w.Mask(g);
    if (mask == 0) continue;
    bool inside = true;
    for (std::size_t i = 0; i < 8 && inside; ++i) {
      if ((mask >> i) & 1) inside = take(g * kNumbersPerGroup + static_cast<std::uint64_t>(kCandidateOffsets[i]));
    }
    if (!inside) break;  // the first prime past the page has closed the last gap
  }
  return s;
}

}  // namespace zemtar
