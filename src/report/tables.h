// What the atlas has to tell, as text: the figures of pages and the hits of a search
// as a table, CSV or JSON, and where a number is. Every function returns the text; the
// front end decides where it goes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "atlas/counts.h"
#include "atlas/find.h"
#include "atlas/index.h"
#include "atlas/where.h"
#include "page/stats.h"
#include "theory/expected.h"

namespace zemtar {

enum class Format { kText, kCsv, kJson };

// The figures of pages: the header, one row a page (`first`: the first row, as JSON
// separates rows by commas), the total row ("total" in the place of the page number)
// and the end. `pairs` adds the pair figures (cousins, sexy) after the page figures:
// stats counts them, the index holds none.
//
// With an expectation (--expected), each figure that number theory predicts gets its
// prediction and the ratio of the count to it: in text two more lines under the row,
// "expected" and "ratio", in the figures' columns; in CSV the columns KEY_expected and
// KEY_ratio after the figures; in JSON the objects "expected" and "ratio" of those keys.
//
// The text table's headings are words, which the front end gives: `headings` words the
// row of the table of words it is handed ("table.page", "table.first_number",
// "figure.KEY.heading"); without it (CSV and JSON need none) a heading is that key.
using TableHeadings = std::function<std::string(std::string_view key)>;
std::string StatsHeader(Format format, bool pairs = false, bool expected = false, const TableHeadings& headings = {});
std::string StatsRow(const PageStats& s, Format format, bool first, bool pairs = false, const Expectation* expected = nullptr);
std::string StatsTotal(const PageStats& total, Format format, bool pairs = false, const Expectation* expected = nullptr);

// A prediction as a decimal: one place from 1000 up, four significant digits below.
std::string ExpectedText(Real expected);
// A ratio of a count to its prediction, to four places; "" when there is none.
std::string RatioText(std::optional<Real> ratio);
// After the last row of any list: JSON's closing bracket.
std::string ListEnd(Format format, bool any);

// The hits of a search: gaps (records too) or constellations. A gap g after p also
// gets its merit g / ln p and its ratio to Cramér's (ln p)^2 ("cramer"): in every
// format for a record, in CSV and JSON for any gap. In CSV a constellation has one
// column a member (member1 ... memberK, K the members of `pattern`).
std::string HitsHeader(FindKind kind, Format format, Pattern pattern = Pattern::kTwin);
// The number of primes of a constellation: 2 for twins, cousins and sexy pairs, 3 to 6
// for triplets ... sextuplets.
std::size_t MembersOf(Pattern pattern);
std::string HitRow(const Hit& hit, FindKind kind, Format format, bool first);
// What forward or backward records are, counted from where they start.
std::string RecordsNote(const RecordStart& start, std::uint64_t from);

// The counts of the numbers lo..hi (the kinds counted): text lines in primesieve's
// words ("Primes: 25", "Twin primes: 8"), or a CSV row or JSON object keyed as the
// page figures are (primes, twins ... sextuplets).
//
// With an expectation of lo..hi (--expected), each count gets its prediction, the ratio
// of the count to it and their difference (count - prediction): in text on its line
// ("Primes: 25  expected 29.08  ratio 0.8597  difference -4.08"), in CSV the columns
// KEY_expected, KEY_ratio and KEY_difference after the counts, in JSON the objects
// "expected", "ratio" and "difference" of those keys, as stats gives them.
std::string RangeCountsText(std::uint64_t lo, std::uint64_t hi, const RangeCounts& counts, Format format,
                            const Expectation* expected = nullptr);
// The same for ends given as decimal digits and counts as Wide, such as those past
// 2^64 - 1 (with `expected` only for a range below 2^64).
std::string RangeCountsText(const std::string& lo, const std::string& hi,
                            const std::array<std::optional<Wide>, kCountKinds>& counts, Format format,
                            const Expectation* expected = nullptr);
// The k-th prime: a line, a CSV row or a JSON object.
std::string NthPrimeText(std::uint64_t k, std::uint64_t prime, Format format);

// The lines of `zemtar where`, pi(number) left out.
std::string WhereText(const Whereabouts& w);
// The same as one JSON object, with pi(number) when it was counted.
std::string WhereJson(const Whereabouts& w, const std::optional<std::uint64_t>& pi);
// The lines of `zemtar where` past 2^64 - 1, pi(number) left out, and its JSON object
// with pi(number) when it was counted, every number a decimal string.
std::string WideWhereText(const WideWhereabouts& w);
std::string WideWhereJson(const WideWhereabouts& w, const std::optional<Wide>& pi = std::nullopt);

// One line: how many pages an index holds, which, and their sums.
std::string SummaryLine(const IndexSummary& summary);
// The line under it with --expected: the predictions of the same sums and their ratios.
std::string SummaryExpectedLine(const IndexSummary& summary, const Expectation& expected);
// The same as a CSV header and row (only the header for an index without rows) or
// a JSON object: pages, lowest, highest, then the page figures of all its pages
// combined as a total row combines them.
std::string SummaryTable(const IndexSummary& summary, Format format);

}  // namespace zemtar
