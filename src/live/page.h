// One page of the atlas as the live layer hands it out: its image read from the
// atlas folder or built, its figures, and a running count of its primes by group, so
// that a prime's place among the page's primes is one addition away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "page/builder.h"
#include "page/image.h"
#include "page/model.h"
#include "page/problems.h"
#include "page/stats.h"
#include "page/wide.h"

namespace zemtar {

// The numbers among a page's figures in full: its first and last number, the start of
// its largest gap, its first and last prime (0 when it holds none). Past 2^64 - 1 they
// need 128 bits, and the 64-bit ones of PageStats are 0 there.
struct PageNumbers {
  Wide first = 0;
  Wide last = 0;
  Wide max_gap_start = 0;
  Wide first_prime = 0;
  Wide last_prime = 0;
};

struct AtlasPage {
  std::uint64_t page = 0;
  PageImage image;
  PageStats stats;  // past 2^64 - 1 its counts alone: the numbers are in `numbers`
  PageNumbers numbers;
  bool from_file = false;
  // Primes of the page in the groups before group g (g = 0 .. 150,000); on page 0
  // 2, 3 and 5 are counted and 1 is not.
  std::vector<std::uint32_t> primes_before;
  std::string error;               // names a page file that does not hold the page intact; the page is then built instead
  std::optional<Problem> problem;  // the same as a kind of failure, for the words of a front end
  bool known = true;               // false when the page could not be built at all: its image is blank

  // How many primes of the page are at most the candidate `candidate` of group g.
  std::uint64_t PrimesUpTo(std::size_t g, int candidate) const;
  // How many primes of the page are at most n, any number of the page (2, 3 and 5
  // count on page 0).
  std::uint64_t PrimesUpToNumber(std::uint64_t n) const;
  // How many primes the page holds.
  std::uint64_t PrimesOn() const { return primes_before.back(); }
};

// The memory one kept page holds: its image and its running count of primes.
inline constexpr std::size_t kAtlasPageBytes = sizeof(AtlasPage) + (kGroupsPerPage + 1) * sizeof(std::uint32_t);
// What the wide kernel's build of a page holds besides the page: its primes (about
// 100,000 offsets) and each thread's masks and sieve of a part.
inline constexpr std::size_t kWideBuildBytes = std::size_t{4} << 20;
// About the most memory preparing the page holds: the page, and when it has no file in
// `atlas`, the prime stream that builds it (past 2^64 - 1, the wide kernel's primes).
std::size_t PageLoadBytes(const std::filesystem::path& atlas, std::uint64_t page);

// Prepares one page on the calling thread: from its file in `atlas` when that holds
// it intact, built otherwise. A page that is built tells its rows done to `progress`
// on the way, and is abandoned (nothing) when it returns false.
std::shared_ptr<const AtlasPage> LoadAtlasPage(const std::filesystem::path& atlas, std::uint64_t page,
                                               const std::function<bool(int rows)>& progress);

// The same with a prime stream that the caller keeps from page to page: a page that is
// built comes from `*stream` when it stands at the page, else from a new stream started
// there for the pages up to `last_page` (libprimesieve's start costs 0.3 s and more
// from 10^18 on; the following pages of a stream cost only their sieving). Afterwards
// the stream stands at the next page, or is empty when the page was abandoned or the
// stream can go no further; a page read from its file leaves it as it was. The look at
// the next page's first row never takes from the stream (BuildHead).
std::shared_ptr<const AtlasPage> LoadAtlasPage(const std::filesystem::path& atlas, std::uint64_t page,
                                               const std::function<bool(int rows)>& progress, std::optional<PageBuilder>& stream,
                                               std::uint64_t last_page);

// A page from the one that crosses 2^64 on (atlas/wide_pages.h IsWidePage), prepared on
// the calling thread: from its file in `atlas` when that holds it intact (a file of the
// crossing page written when pages ended at 2^64 - 1 is built anew), else built by the
// wide kernel on `threads` threads (0: every core). A build is abandoned (nothing) when
// `progress` returns false before it or `stop` is requested.
std::shared_ptr<const AtlasPage> LoadWideAtlasPage(const std::filesystem::path& atlas, std::uint64_t page,
                                                   const std::function<bool(int rows)>& progress, int threads,
                                                   std::stop_token stop = {});

// A new page with nothing on it yet, and the running count of its primes from its image
// (what both ways of preparing a page end with).
std::shared_ptr<AtlasPage> NewAtlasPage(std::uint64_t page);
void CountPrimesBefore(AtlasPage& p);

// A page that could not be built: blank, nothing on it known, `why` as its error (a
// kPageNotBuilt problem).
std::shared_ptr<const AtlasPage> UnknownAtlasPage(std::uint64_t page, std::string why);

}  // namespace zemtar
