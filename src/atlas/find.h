// zemtar find: prime constellations, gaps of at least K and maximal gaps, searched
// page by page on all cores, hits in order, forwards or backwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "atlas/commands.h"
#include "atlas/pages.h"
#include "page/masks.h"

namespace zemtar {

enum class FindKind { kPattern, kGap, kRecords };

struct FindOptions {
  FindKind kind = FindKind::kPattern;
  Pattern pattern = Pattern::kTwin;
  std::uint64_t min_gap = 0;  // for kGap
  std::uint64_t from = 0;
  std::optional<std::uint64_t> to;     // default: the last number forwards, 0 backwards
  std::optional<std::uint64_t> count;  // default: 10, or all up to --to when that is given
  bool backward = false;
  int threads = 0;
  Format format = Format::kText;
  std::filesystem::path atlas = ".";
  std::optional<std::filesystem::path> index;  // an index to skip pages by (gaps only)
  bool quiet = false;
  // What a page file that fails its check does: by default its page is built in memory.
  BadFilePolicy bad_files;
};

// One hit: a constellation (members) or a gap (first, end).
struct Hit {
  std::vector<std::uint64_t> members;  // the first prime first
  std::uint64_t end = 0;               // gaps: the prime that ends it
  std::uint64_t First() const { return members.front(); }
  std::uint64_t Gap() const { return end - members.front(); }
};

// The hits of one page whose first prime lies on it and in lo..hi, in increasing
// order: every constellation or gap (at most `limit`: the first ones, or the last
// ones when backward), or for kRecords the gaps larger than all before them on the
// page (forward) or after them (backward).
std::vector<Hit> PageHits(const PageMasks& masks, const FindOptions& options, std::uint64_t lo, std::uint64_t hi,
                          std::uint64_t limit);

int FindCommand(const FindOptions& options);

// The first hit of a pattern or gap (kind kPattern or kGap) after the number `from`
// (before it when backward), searched as `find` does, on all cores. Nothing when
// there is none up to the end of the atlas, when stop() says so (it is asked between
// pages, one call at a time, with the page the search has reached), or when a page
// file or the index is bad (*error).
std::optional<Hit> FindNext(const FindOptions& options, std::uint64_t from, const std::function<bool(std::uint64_t)>& stop,
                            std::string* error);

// "twin", "triplet", "quadruplet", "quintuplet" or "sextuplet", in any spelling
// PatternWord takes.
std::optional<Pattern> PatternNamed(const std::string& name);

// The PATTERN word of find for any spelling it takes: the five constellations, "gap"
// and "records", also plural or short (twins, quads, triplets, record) and in any
// letter case. Nothing for a word it does not know.
std::optional<std::string> PatternWord(const std::string& text);
// Every spelling PatternWord takes, the seven words themselves first.
std::vector<std::string> PatternSpellings();

}  // namespace zemtar
