#include "live/page.h"

#include <algorithm>
#include <utility>

#include "atlas/page_source.h"
#include "atlas/wide_pages.h"
#include "files/files.h"
#include "page/builder.h"
#include "page/masks.h"
#include "page/model.h"
#include "page/stream.h"
#include "pagefile/atlas_files.h"

namespace zemtar {

std::size_t PageLoadBytes(const std::filesystem::path& atlas, std::uint64_t page) {
  // A page file is decoded into the page; a build streams its primes as a PrimeRun of one page does.
  const std::size_t decoded = 2 * sizeof(PageImage);
  if (PathExists(FindPageFile(atlas, page))) return kAtlasPageBytes + decoded;
  if (IsWidePage(page)) return kAtlasPageBytes + kWideBuildBytes;
  return kAtlasPageBytes + PrimeRunBytes(page, page);
}

std::uint64_t AtlasPage::PrimesUpTo(std::size_t g, int candidate) const {
  const unsigned mask = PrimesOfMask(page, g, GroupMask(image, g));
  const unsigned upto = mask & ((2U << candidate) - 1);
  return primes_before[g] + static_cast<std::uint64_t>(__builtin_popcount(upto));
}

std::uint64_t AtlasPage::PrimesUpToNumber(std::uint64_t n) const {
  if (n < 7) return n < 2 ? 0 : n < 3 ? 1 : n < 5 ? 2 : 3;  // 2, 3 and 5 have no bits; 1 is marked but no prime
  const std::uint64_t offset = n - page * kNumbersPerAtlasPage;
  const auto g = static_cast<std::size_t>(offset / kNumbersPerGroup);
  const int r = static_cast<int>(n % kNumbersPerGroup);
  int candidate = -1;  // the last candidate of the group at most n
  for (int i = 0; i < 8; ++i) {
    if (kCandidateOffsets[static_cast<std::size_t>(i)] <= r) candidate = i;
  }
  return candidate < 0 ? primes_before[g] : PrimesUpTo(g, candidate);
}

namespace {

// A new page with its own allocation, apart from its shared pointer's count: made with
// make_shared, its 300 kB image would share the count's block, and a weak pointer that
// only remembers the page (the server's log) would keep the image alive.
std::shared_ptr<AtlasPage> NewPage() { return std::shared_ptr<AtlasPage>(new AtlasPage); }

}  // namespace

std::shared_ptr<AtlasPage> NewAtlasPage(std::uint64_t page) {
  auto p = NewPage();
  p->page = page;
  return p;
}

void CountPrimesBefore(AtlasPage& p) {
  p.primes_before.resize(static_cast<std::size_t>(kGroupsPerPage) + 1);
  // On page 0, 2, 3 and 5 come before the first group, whose mark of 1 is no prime.
  std::uint32_t count = MarksOne(p.page, 0) ? 3 : 0;
  for (std::size_t g = 0; g < static_cast<std::size_t>(kGroupsPerPage); ++g) {
    p.primes_before[g] = count;
    count += static_cast<std::uint32_t>(__builtin_popcount(PrimesOfMask(p.page, g, GroupMask(p.image, g))));
  }
  p.primes_before[static_cast<std::size_t>(kGroupsPerPage)] = count;
}

std::shared_ptr<const AtlasPage> LoadAtlasPage(const std::filesystem::path& atlas, std::uint64_t page,
                                               const std::function<bool(int rows)>& progress) {
  std::optional<PageBuilder> stream;
  return LoadAtlasPage(atlas, page, progress, stream, page);
}

std::shared_ptr<const AtlasPage> LoadAtlasPage(const std::filesystem::path& atlas, std::uint64_t page,
                                               const std::function<bool(int rows)>& progress, std::optional<PageBuilder>& stream,
                                               std::uint64_t last_page) {
  if (IsWidePage(page)) {
    // Past 2^64 - 1 no libprimesieve stream goes: the wide kernel builds the page.
    stream.reset();
    return LoadWideAtlasPage(atlas, page, progress, 0);
  }
  auto p = NewAtlasPage(page);
  std::string error;
  const std::filesystem::path file = FindPageFile(atlas, page);
  p->from_file = PathExists(file);
  Problem problem;
  if (p->from_file && !ReadPageFile(file, page, p->image, &error, nullptr, &problem)) {
    // Not used: the page is built instead, and the panel names the file.
    p->error = error;
    p->problem = std::move(problem);
    p->from_file = false;
  }
  if (p->from_file) KeepBelow2To64(page, p->image);
  PageImage next;
  bool has_next = false;
  if (p->from_file) {
    PageSource source(atlas, page + 1);
    has_next = page < kLastPage && source.GetHead(page + 1, next, &error);
  } else {
    if (!stream || stream->Page() != page) stream.emplace(page, std::max(page, last_page));
    if (!stream->Next(p->image, progress)) {
      stream.reset();  // stopped inside the page
      return nullptr;
    }
    if (page >= stream->LastPage()) stream.reset();  // past its end libprimesieve would start again
    if (page < kLastPage) {
      BuildHead(page + 1, next);
      has_next = true;
    }
  }
  p->stats = ComputeStats(page, p->image, has_next ? &next : nullptr);
  p->numbers = {.first = p->stats.first_number,
                .last = p->stats.last_number,
                .max_gap_start = p->stats.max_gap_start,
                .first_prime = p->stats.first_prime,
                .last_prime = p->stats.last_prime};
  CountPrimesBefore(*p);
  return p;
}

std::shared_ptr<const AtlasPage> UnknownAtlasPage(std::uint64_t page, std::string why) {
  auto failed = NewAtlasPage(page);
  failed->known = false;
  failed->numbers.first = WideFirstNumberOf(page);
  failed->numbers.last = WideLastNumberOf(page);
  failed->problem = MakeProblem(ProblemKind::kPageNotBuilt, {page, why});
  failed->error = std::move(why);
  failed->primes_before.assign(static_cast<std::size_t>(kGroupsPerPage) + 1, 0);
  return failed;
}

}  // namespace zemtar
