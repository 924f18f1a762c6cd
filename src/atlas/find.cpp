#include "atlas/find.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "atlas/index.h"
#include "atlas/output.h"
#include "atlas/pages.h"
#include "atlas/run.h"
#include "page/model.h"

namespace zemtar {
namespace {

constexpr std::uint64_t kChunk = 4;
// No two consecutive primes of one group of 30 lie further apart (1 to 29).
constexpr std::uint64_t kLongestInnerGap = 28;

const char* const kPatternNames[kPatternCount] = {"twin", "triplet", "quadruplet", "quintuplet", "sextuplet"};

void PrintHeader(const FindOptions& o) {
  if (o.format == Format::kCsv) {
    std::printf(o.kind == FindKind::kPattern ? "members,page,row,x\n" : "first,end,gap,page,row,x\n");
  } else if (o.format == Format::kJson) {
    std::printf("[");
  }
}

void PrintHit(const Hit& hit, const FindOptions& o, bool first) {
  const GroupPlace place = PlaceOf(hit.First());
  const int x = place.x + (hit.First() % 30 >= 15 ? 1 : 0);
  const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  std::string members;
  for (std::size_t i = 0; i < hit.members.size(); ++i) {
    members += (i == 0 ? "" : o.format == Format::kJson ? ", " : " ") + std::to_string(hit.members[i]);
  }
  const bool gap = o.kind != FindKind::kPattern;
  switch (o.format) {
    case Format::kText:
      if (gap) {
        std::printf("%llu %llu gap %llu  page %llu row %d x %d\n", u(hit.First()), u(hit.end), u(hit.Gap()), u(place.page),
                    place.row, x);
      } else {
        std::printf("%s  page %llu row %d x %d\n", members.c_str(), u(place.page), place.row, x);
      }
      break;
    case Format::kCsv:
      if (gap) {
        std::printf("%llu,%llu,%llu,%llu,%d,%d\n", u(hit.First()), u(hit.end), u(hit.Gap()), u(place.page), place.row, x);
      } else {
        std::printf("%s,%llu,%d,%d\n", members.c_str(), u(place.page), place.row, x);
      }
      break;
    case Format::kJson:
      if (gap) {
        std::printf("%s\n  {\"first\": %llu, \"end\": %llu, \"gap\": %llu, \"page\": %llu, \"row\": %d, \"x\": %d}",
                    first ? "" : ",", u(hit.First()), u(hit.end), u(hit.Gap()), u(place.page), place.row, x);
      } else {
        std::printf("%s\n  {\"members\": [%s], \"page\": %llu, \"row\": %d, \"x\": %d}", first ? "" : ",", members.c_str(),
                    u(place.page), place.row, x);
      }
      break;
  }
}

}  // namespace

std::vector<Hit> PageHits(const PageMasks& masks, const FindOptions& options, std::uint64_t lo, std::uint64_t hi,
                          std::uint64_t limit) {
  std::vector<Hit> hits;
  const std::uint64_t start = masks.Start();
  const bool keep_first = !options.backward;
  // Records are few on any page, and all of them may be wanted: each can beat the
  // records of the pages before; other hits stop at the limit.
  const bool records = options.kind == FindKind::kRecords;
  const auto full = [&] { return keep_first && !records && hits.size() >= limit; };
  if (options.kind == FindKind::kPattern) {
    const auto& forms = FormsOf(options.pattern);
    masks.ForEachPrime([&](std::uint64_t o) {
      const std::uint64_t p = start + o;
      if (o >= kPageStride || p > hi) return false;
      if (p < lo) return true;
      const int form = masks.Matches(o, options.pattern);
      if (form == 0) return true;
      Hit hit;
      hit.members.push_back(p);
      for (const int d : forms[static_cast<std::size_t>(form - 1)].offsets) {
        if (d != 0) hit.members.push_back(p + static_cast<std::uint64_t>(d));
      }
      hits.push_back(std::move(hit));
      return !full();
    });
  } else if (options.kind == FindKind::kGap && options.min_gap > kLongestInnerGap) {
    // Only gaps between groups can be that long: one step a group.
    masks.ForEachLongGap(options.min_gap, [&](std::uint64_t first, std::uint64_t end) {
      if (start + first < lo) return true;
      if (start + first > hi) return false;
      Hit hit;
      hit.members.push_back(start + first);
      hit.end = start + end;
      hits.push_back(std::move(hit));
      return !full();
    });
  } else {
    // Gaps between consecutive primes whose first prime lies on the page and in lo..hi.
    std::uint64_t previous = 0;
    bool have = false;
    std::uint64_t record = 0;
    // Forward records: once the record is above any gap inside a group, the rest of
    // the page is walked a group at a time.
    std::optional<std::uint64_t> long_from;
    masks.ForEachPrime([&](std::uint64_t o) {
      const std::uint64_t p = start + o;
      if (have) {
        const std::uint64_t gap = p - previous;
        if (options.kind == FindKind::kGap ? gap >= options.min_gap : keep_first ? gap > record : true) {
          // Backwards a record is larger than every gap above it: the gaps kept so
          // far that are not larger than this one are no records.
          if (options.kind == FindKind::kRecords && !keep_first) {
            while (!hits.empty() && hits.back().Gap() <= gap) hits.pop_back();
          }
          Hit hit;
          hit.members.push_back(previous);
          hit.end = p;
          hits.push_back(std::move(hit));
          record = std::max(record, gap);
        }
      }
      if (o >= kPageStride || p > hi || full()) return false;
      have = p >= lo;
      previous = p;
      if (records && keep_first && have && record >= kLongestInnerGap) {
        long_from = o;
        return false;
      }
      return true;
    });
    if (long_from) {
      masks.ForEachLongGap(
          record + 1,
          [&](std::uint64_t first, std::uint64_t end) {
            if (start + first > hi) return false;
            if (end - first > record) {
              Hit hit;
              hit.members.push_back(start + first);
              hit.end = start + end;
              hits.push_back(std::move(hit));
              record = end - first;
            }
            return true;
          },
          long_from);
    }
  }
  if (!keep_first && !records && hits.size() > limit) hits.erase(hits.begin(), hits.end() - static_cast<std::ptrdiff_t>(limit));
  return hits;
}

namespace {

// The search on all cores: the hits of the numbers lo..hi (lo <= hi), page by page in
// the order they come (downwards when backward), each given to emit until it returns
// false. cancelled() is asked between pages, pages_done(n) told as chunks end, and
// searched(page) once a page's hits have all been given, in order. False, with
// *error, when a page file or the index cannot be read.
bool SearchHits(const FindOptions& options, std::uint64_t lo, std::uint64_t hi, std::uint64_t count,
                const std::function<bool()>& cancelled, const std::function<void(std::uint64_t)>& pages_done,
                const std::function<bool(const Hit&)>& emit, const std::function<void(std::uint64_t)>& searched,
                std::string* error) {
  const std::uint64_t low_page = lo / kPageStride;
  const std::uint64_t high_page = std::min(hi / kPageStride, kLastPage);
  const std::uint64_t pages = high_page - low_page + 1;
  // Page k of the search, in the order the hits come.
  const auto page_of = [&](std::uint64_t k) { return options.backward ? high_page - k : low_page + k; };

  // Pages whose largest gap (straddlers included) is too small need not be read.
  std::map<std::uint64_t, std::uint64_t> max_gaps;
  if (options.kind == FindKind::kGap && options.index) {
    // An index asked for that is not there is a mistake; one that is there but cannot
    // be read (a damaged file, a pipe, no permission) only makes the search slower.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*options.index, ec))) {
      *error = "there is no index " + options.index->string();
      return false;
    }
    std::string why;
    if (auto index = PageIndex::Open(*options.index, PageIndex::Mode::kRead, &why)) max_gaps = index->MaxGaps(low_page, high_page, &why);
    if (!why.empty()) {
      max_gaps.clear();
      if (options.bad_files.told) options.bad_files.told(why + "; every page is searched without it");
    }
  }
  const auto skip = [&](std::uint64_t page) {
    const auto it = max_gaps.find(page);
    return it != max_gaps.end() && it->second < options.min_gap;
  };
  const auto stop = [&] { return Interrupted() || cancelled(); };

  struct Result {
    std::vector<Hit> hits;
    std::string error;
  };
  bool failed = false;
  RunInOrder<Result>(
      pages, Threads(options.threads), kChunk,
      [&](std::uint64_t first, std::uint64_t n, std::vector<Result>& out) {
        // The chunk's pages in increasing order, so that neighbours share images.
        std::vector<std::uint64_t> wanted;
        std::vector<std::size_t> slot;
        for (std::uint64_t k = 0; k < n; ++k) {
          const std::uint64_t index = options.backward ? first + n - 1 - k : first + k;
          if (skip(page_of(index))) continue;
          wanted.push_back(page_of(index));
          slot.push_back(static_cast<std::size_t>(index - first));
        }
        if (!wanted.empty()) {
          PageSource source(options.atlas, wanted.back() + 1, options.bad_files);
          std::string page_error;
          const bool ok = WalkPages(
              source, wanted.size(), [&](std::uint64_t k) { return wanted[static_cast<std::size_t>(k)]; },
              [&](std::uint64_t k, std::uint64_t page, const PageImage& image, const PageImage* next) {
                const PageMasks masks(page, image, next);
                out[slot[static_cast<std::size_t>(k)]].hits = PageHits(masks, options, lo, hi, count);
              },
              stop, &page_error);
          if (!ok && !stop()) out.front().error = page_error;
        }
        pages_done(n);
      },
      [&](std::uint64_t k, const Result& r) {
        if (cancelled()) return false;  // a chunk may have been cut short
        if (!r.error.empty()) {
          *error = r.error;
          failed = true;
          return false;
        }
        if (options.backward) {
          for (auto it = r.hits.rbegin(); it != r.hits.rend(); ++it) {
            if (!emit(*it)) return false;
          }
        } else {
          for (const Hit& hit : r.hits) {
            if (!emit(hit)) return false;
          }
        }
        searched(page_of(k));
        return true;
      });
  return !failed;
}

}  // namespace

namespace {

// The largest gap whose first prime lies below n (the first of them when several
// are that long), taken from the index for the pages below n's page and walked on
// n's own page: records counted from above it are the maximal prime gaps. Not known
// when the index lacks some of those pages or, with *error, cannot be read.
struct Below {
  bool known = false;
  std::optional<Hit> largest;  // none when no gap starts below n
  std::uint64_t held = 0;      // how many pages below n's page the index holds
};
Below LargestGapBelow(const FindOptions& options, std::uint64_t n, std::string* error) {
  Below below;
  const std::uint64_t page = n / kPageStride;
  if (page > 0) {
    if (!options.index) return below;
    const auto index = PageIndex::Open(*options.index, PageIndex::Mode::kRead, error);
    if (!index) return below;
    const auto largest = index->LargestGapIn(0, page - 1, error);
    if (!largest) return below;
    below.held = largest->pages;
    if (largest->pages != page) return below;
    Hit hit;
    hit.members.push_back(largest->start);
    hit.end = largest->start + largest->gap;
    below.largest = hit;
  }
  if (n > page * kPageStride) {
    FindOptions part = options;
    part.index.reset();
    part.backward = false;
    const bool ok = SearchHits(
        part, page * kPageStride, n - 1, std::numeric_limits<std::uint64_t>::max(), [] { return false; },
        [](std::uint64_t) {},
        [&](const Hit& hit) {
          if (!below.largest || hit.Gap() > below.largest->Gap()) below.largest = hit;
          return true;
        },
        [](std::uint64_t) {}, error);
    if (!ok || Interrupted()) return below;
  }
  below.known = true;
  return below;
}

}  // namespace

int FindCommand(const FindOptions& options) {
  const std::uint64_t to = options.to.value_or(options.backward ? 0 : kLastNumber);
  const std::uint64_t count = options.count.value_or(options.to ? std::numeric_limits<std::uint64_t>::max() : 10);
  const std::uint64_t lo = options.backward ? to : options.from;
  const std::uint64_t hi = options.backward ? options.from : std::min(to, kLastNumber);
  InstallInterruptHandlers();

  // Records count from --from: the gaps before it are beaten only when they are
  // known, from the index and a walk over the start of its page.
  std::uint64_t record = 0;
  std::string note;
  bool maximal = true;  // forward records are the maximal prime gaps
  if (options.kind == FindKind::kRecords) {
    const std::string from = std::to_string(options.from);
    if (options.backward) {
      note = "records down from " + from + ": each gap larger than all between it and " + from;
    } else if (options.from == 0) {
      note = "records from 0: the maximal prime gaps";
    } else {
      std::string error;
      const Below below = LargestGapBelow(options, options.from, &error);
      if (!error.empty()) {
        std::fprintf(stderr, "zemtar find: %s\n", error.c_str());
        return kExitFailure;
      }
      if (Interrupted()) return kExitInterrupted;
      if (below.known && !below.largest) {
        note = "records from " + from + ": the maximal prime gaps";
      } else if (below.known) {
        record = below.largest->Gap();
        note = "records from " + from + ": the maximal prime gaps, above the largest gap below " + from + " (" +
               std::to_string(record) + " after " + std::to_string(below.largest->First()) + ")";
      } else {
        maximal = false;
        const std::uint64_t pages = options.from / kPageStride;
        note = "records from " + from + ": each gap larger than all from " + from +
               " on; they are the maximal prime gaps only with an index of every page below " + from;
        if (options.index) note += " (the index holds " + std::to_string(below.held) + " of those " + std::to_string(pages) + ")";
      }
    }
  }
  if (!note.empty()) {
    if (options.format == Format::kText) {
      std::printf("%s\n", note.c_str());
    } else if (!maximal) {
      // Tables stay tables; the word that these are no maximal gaps goes to the user.
      std::fprintf(stderr, "zemtar find: %s\n", note.c_str());
    }
  }
  PrintHeader(options);
  bool first_row = true;
  if (options.backward && options.from == 0) {
    std::fprintf(stderr, "zemtar find: --backward from 0: there is nothing below 0 to search\n");
    PrintStatsEnd(options.format, false);
    return FinishOutput(0);
  }
  if (count == 0 || lo > hi) {
    PrintStatsEnd(options.format, false);
    return FinishOutput(0);
  }

  // The bar names the page the search has got to, every page before it (after it,
  // backwards) searched; without --to there is no end to estimate.
  const std::uint64_t first_page = (options.backward ? hi : lo) / kPageStride;
  std::atomic<std::uint64_t> at_page{first_page};
  Progress::Line line;
  line.open_ended = !options.to;
  line.unit = " pages";
  line.place = [&] {
    const std::uint64_t page = at_page.load();
    const std::uint64_t number =
        options.backward ? std::min(hi, LastNumberOf(page)) : std::max(lo, page * kPageStride);
    return "page " + std::to_string(page) + ", at " + std::to_string(number);
  };
  Progress progress(std::min(hi / kPageStride, kLastPage) - lo / kPageStride + 1, "find", !options.quiet, line);
  std::uint64_t found = 0;
  bool failed = false;
  std::string error;
  try {
    failed = !SearchHits(
        options, lo, hi, count, [] { return false; }, [&](std::uint64_t n) { progress.Add(n); },
        [&](const Hit& hit) {
          if (options.kind == FindKind::kRecords) {
            if (hit.Gap() <= record) return true;
            record = hit.Gap();
          }
          const bool last = ++found >= count;
          // After the last hit the bar is not drawn again.
          if (last) progress.Finish();
          progress.Output([&] { PrintHit(hit, options, first_row); });
          first_row = false;
          return !last;
        },
        [&](std::uint64_t page) {
          // The next page to search, staying on the last one at the end.
          if (options.backward ? page > lo / kPageStride : page < std::min(hi / kPageStride, kLastPage)) {
            at_page = options.backward ? page - 1 : page + 1;
          }
        },
        &error);
  } catch (const std::exception& e) {
    error = e.what();
    failed = true;
  }
  progress.Finish();
  if (failed) std::fprintf(stderr, "zemtar find: %s\n", error.c_str());
  PrintStatsEnd(options.format, !first_row);
  if (failed) return FinishOutput(kExitFailure);
  if (Interrupted()) return FinishOutput(kExitInterrupted);
  return FinishOutput(0);
}

std::optional<Hit> FindNext(const FindOptions& options, std::uint64_t from, const std::function<bool(std::uint64_t)>& stop,
                            std::string* error) {
  if (options.backward ? from == 0 : from >= kLastNumber) return std::nullopt;
  const std::uint64_t lo = options.backward ? 0 : from + 1;
  const std::uint64_t hi = options.backward ? from - 1 : kLastNumber;
  const std::uint64_t start = (options.backward ? hi : lo) / kPageStride;
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> cancelled{false};
  std::mutex asking;  // the workers ask one at a time
  const auto reached = [&] { return options.backward ? start - std::min(done.load(), start) : start + done.load(); };
  std::optional<Hit> found;
  SearchHits(
      options, lo, hi, 1,
      [&] {
        const std::lock_guard lock(asking);
        if (!cancelled && stop(reached())) cancelled = true;
        return cancelled.load();
      },
      [&](std::uint64_t n) { done += n; },
      [&](const Hit& hit) {
        found = hit;
        return false;
      },
      [](std::uint64_t) {}, error);
  return cancelled ? std::nullopt : found;
}

std::optional<Pattern> PatternNamed(const std::string& name) {
  const auto word = PatternWord(name);
  for (int p = 0; word && p < kPatternCount; ++p) {
    if (*word == kPatternNames[p]) return static_cast<Pattern>(p);
  }
  return std::nullopt;
}

namespace {

// Each PATTERN word, then the other spellings users type for it.
const std::vector<std::vector<std::string>>& Spellings() {
  static const std::vector<std::vector<std::string>> spellings = {
      {"twin", "twins", "twin-primes"},
      {"triplet", "triplets", "triple", "triples"},
      {"quadruplet", "quadruplets", "quad", "quads", "quadruple", "quadruples"},
      {"quintuplet", "quintuplets", "quint", "quints", "quintuple", "quintuples"},
      {"sextuplet", "sextuplets", "sext", "sexts", "sextuple", "sextuples"},
      {"gap", "gaps"},
      {"records", "record"},
  };
  return spellings;
}

}  // namespace

std::optional<std::string> PatternWord(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& spellings : Spellings()) {
    if (std::find(spellings.begin(), spellings.end(), lower) != spellings.end()) return spellings.front();
  }
  return std::nullopt;
}

std::vector<std::string> PatternSpellings() {
  std::vector<std::string> all;
  for (const auto& spellings : Spellings()) all.push_back(spellings.front());
  for (const auto& spellings : Spellings()) all.insert(all.end(), spellings.begin() + 1, spellings.end());
  return all;
}

}  // namespace zemtar
