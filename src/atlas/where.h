// Where a number is stored in the atlas, whether it is prime, and the primes beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "page/model.h"
#include "page/wide.h"

namespace zemtar {

struct Whereabouts {
  std::uint64_t number = 0;
  AtlasPlace place;               // its page, row, the group's left pixel and its candidate
  std::uint64_t group_start = 0;  // the first number of its group of 30
  bool right = false;             // in the right pixel of the pair (offsets 15 to 29)
  std::filesystem::path file;     // its page file (page 0 in any letter case)
  bool file_exists = false;
  int bit = -1;  // the bit of its pixel, or -1 for a multiple of 2, 3 or 5
  bool prime = false;
  std::optional<std::uint64_t> previous;  // the prime below it (none below 2)
  std::optional<std::uint64_t> next;      // the prime above it (none above 2^64 - 59)
};

// For any number up to 2^64 - 1, the last number of the atlas.
Whereabouts Where(std::uint64_t number, const std::filesystem::path& atlas);

// The same past 2^64 - 1, up to psi13 - 1 (page/wide.h): the page is still 64-bit, the
// numbers are Wide, primality and the neighbours are proved by the 13-base test
// (page/prove.h). No prime count is known here.
struct WideWhereabouts {
  Wide number = 0;
  AtlasPlace place;  // its page, row, the group's left pixel and its candidate
  Wide group_start = 0;
  Wide group_end = 0;  // the group's last number (psi13 - 1 in the last group)
  bool right = false;
  std::filesystem::path file;
  bool file_exists = false;
  int bit = -1;
  bool prime = false;
  std::optional<Wide> previous;
  std::optional<Wide> next;  // none after the last prime below psi13
};

// For any number from 2^64 up to psi13 - 1.
WideWhereabouts WhereWide(Wide number, const std::filesystem::path& atlas);

}  // namespace zemtar
