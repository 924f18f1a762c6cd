// What the front ends say about a group and about a page, worked out once for both
// windows: plain values that the explorer draws in its panel and the server writes as
// JSON. Pure; live_atlas.h fills them from its pages and counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "live/page.h"
#include "page/stats.h"
#include "page/wide.h"

namespace zemtar {

enum class Primality { kUnknown, kPrime, kNotPrime };

// A prime's index among all primes (2 is the 1st): known once the primes below its
// page are counted.
struct PrimeIndex {
  enum class State {
    kNone,      // the candidate is no prime, or not known to be one
    kKnown,     // it is the value-th prime
    kCounting,  // the primes below its page are being counted
    kFailed,    // they could not be counted
  } state = State::kNone;
  std::uint64_t value = 0;
};

struct CandidateFacts {
  // False for the candidates of the last group past the atlas's end, psi13 - 1: they
  // are no number, and `number` is 0.
  bool exists = true;
  std::uint64_t number = 0;  // below 2^64; 0 past 2^64 - 1, where `value` alone holds it
  Wide value = 0;            // the number in full
  Primality primality = Primality::kUnknown;
  PrimeIndex index;
};

struct GroupFacts {
  std::uint64_t page = 0;
  std::uint64_t group = 0;  // row * 320 + x / 2
  std::uint64_t start = 0;  // its first number below 2^64 (0 past 2^64 - 1)
  Wide first_number = 0;    // its first number in full (0 past the atlas's end)
  int row = 0;
  int x = 0;  // the group's left pixel
  // False for the blank groups at the end of the last row: their numbers are the next
  // page's, and nothing about them is known here.
  bool on_page = true;
  // True for the groups of the last page past psi13 - 1: they hold no number at all
  // (no candidate exists, start is 0).
  bool past_end = false;
  // Page 0's first group: its first candidate, 1, is no prime, and 2, 3 and 5, the 1st
  // to 3rd primes, which have no place of their own, stand in its slot.
  bool first_of_atlas = false;
  std::optional<std::uint64_t> primes_before;  // the primes below the page, once counted
  bool count_failed = false;
  std::array<CandidateFacts, 8> candidates{};

  bool Counting() const { return !primes_before && !count_failed; }
  // 11, 13, 17 and 19 of the group are all prime.
  bool HoldsQuadruplet() const;
};

// The facts of the group at (x, row) of `page`. `shown` is the page when it is ready
// (nothing while it is prepared: then no candidate is known); `primes_before` and
// `count_failed` say how far the count of the primes below the page has got.
GroupFacts GroupFactsOf(std::uint64_t page, int x, int row, const AtlasPage* shown, std::optional<std::uint64_t> primes_before,
                        bool count_failed);

struct PageFacts {
  std::uint64_t page = 0;
  std::uint64_t first = 0;  // its first and last number below 2^64 (0 past 2^64 - 1)
  std::uint64_t last = 0;
  PageNumbers numbers;  // its first and last number and the numbers among its figures, in full
  bool from_file = false;
  std::string error;               // a page file that was not used, and why
  std::optional<Problem> problem;  // the same as a kind of failure
  PageStats stats;                 // past 2^64 - 1 its counts alone, the numbers in `numbers`
  std::optional<std::uint64_t> primes_before;
  bool count_failed = false;

  bool Counting() const { return !primes_before && !count_failed; }
};

PageFacts PageFactsOf(const AtlasPage& shown, std::optional<std::uint64_t> primes_before, bool count_failed);

}  // namespace zemtar
