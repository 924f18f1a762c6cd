// The pages from the one that crosses 2^64 on, as the live layer hands them out: read
// from their files or built by the wide kernel, their primes split between threads.
#include <utility>
#include <vector>

#include "atlas/wide_pages.h"
#include "files/files.h"
#include "live/page.h"
#include "page/masks.h"
#include "pagefile/atlas_files.h"
#include "pagefile/page_file.h"

namespace zemtar {
namespace {

// The page's codes and its figures from its primes (offsets from its first number).
void DrawFromPrimes(AtlasPage& p, const std::vector<std::uint32_t>& primes) {
  std::vector<std::uint8_t> masks(static_cast<std::size_t>(kGroupsPerPage), 0);
  for (const std::uint32_t offset : primes) {
    const int candidate = CandidateOfOffset(static_cast<int>(offset % kNumbersPerGroup));
    masks[offset / kNumbersPerGroup] |= static_cast<std::uint8_t>(1U << candidate);
  }
  for (std::size_t g = 0; g < masks.size(); ++g) {
    if (masks[g] == 0) continue;
    const GroupCodes codes = CodesOfMask(masks[g]);
    const int x = static_cast<int>(2 * (g % kGroupsPerRow));
    const int y = static_cast<int>(g / kGroupsPerRow);
    p.image.At(x, y) = static_cast<std::uint8_t>(codes.left);
    p.image.At(x + 1, y) = static_cast<std::uint8_t>(codes.right);
  }
}

// The primes of a page read from its file, as offsets from its first number.
std::vector<std::uint32_t> PrimesOfImage(const AtlasPage& p) {
  std::vector<std::uint32_t> primes;
  for (std::size_t g = 0; g < static_cast<std::size_t>(kGroupsPerPage); ++g) {
    const unsigned mask = GroupMask(p.image, g);
    for (std::size_t i = 0; i < 8; ++i) {
      if ((mask >> i) & 1U)
        primes.push_back(static_cast<std::uint32_t>(g * kNumbersPerGroup) + static_cast<std::uint32_t>(kCandidateOffsets[i]));
    }
  }
  return primes;
}

// Reads the page's file into `p` when it holds the page intact and whole: a file of
// the crossing page cut at 2^64 - 1 is left for a build, as is one that does not hold
// the page (its words then in p.error).
void ReadWideFile(const std::filesystem::path& atlas, AtlasPage& p) {
  const std::filesystem::path file = FindPageFile(atlas, p.page);
  if (!PathExists(file)) return;
  std::string error;
  Problem problem;
  if (!ReadPageFile(file, p.page, p.image, &error, nullptr, &problem)) {
    p.error = std::move(error);
    p.problem = std::move(problem);
    p.image = PageImage{};
    return;
  }
  if (IsCutAt2To64(p.page, p.image)) {
    p.image = PageImage{};
    return;
  }
  p.from_file = true;
}

}  // namespace

std::shared_ptr<const AtlasPage> LoadWideAtlasPage(const std::filesystem::path& atlas, std::uint64_t page,
                                                   const std::function<bool(int rows)>& progress, int threads,
                                                   std::stop_token stop) {
  auto p = NewAtlasPage(page);
  ReadWideFile(atlas, *p);
  std::vector<std::uint32_t> primes;
  if (p->from_file) {
    primes = PrimesOfImage(*p);
  } else {
    if (!progress(0)) return nullptr;
    primes = WidePagePrimes(page, threads, stop);
    if (stop.stop_requested()) return nullptr;
    DrawFromPrimes(*p, primes);
    if (!progress(kPageRows)) return nullptr;
  }
  // The patterns and the gap that begin on the page end with the primes after it.
  const WidePageStats s = WideStatsOf(page, primes);
  p->stats = s.counts;
  p->numbers = {.first = s.first_number,
                .last = s.last_number,
                .max_gap_start = s.max_gap_start,
                .first_prime = s.first_prime,
                .last_prime = s.last_prime};
  CountPrimesBefore(*p);
  return p;
}

}  // namespace zemtar
