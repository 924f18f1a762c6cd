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
#include <string>
#include <vector>

#include "page/builder.h"
#include "page/image.h"
#include "page/model.h"
#include "page/problems.h"
#include "page/stats.h"

namespace zemtar {

struct AtlasPage {
  std::uint64_t page = 0;
  PageImage image;
  PageStats stats;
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
};

// The memory one kept page holds: its image and its running count of primes.
inline constexpr std::size_t kAtlasPageBytes = sizeof(AtlasPage) + (kGroupsPerPage + 1) * sizeof(std::uint32_t);
// About the most memory preparing the page holds: the page, and when it has no file in
// `atlas`, the prime stream that builds it.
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

// A page that could not be built: blank, nothing on it known, `why` as its error (a
// kPageNotBuilt problem).
std::shared_ptr<const AtlasPage> UnknownAtlasPage(std::uint64_t page, std::string why);

}  // namespace zemtar
