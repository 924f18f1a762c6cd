// Build-time tool: writes the web page's geometry.js, the page's layout as the C++ code
// has it (page/model.h, page/image.h), so that the browser never holds a second copy
// of a number that could drift from the server's.
//
//   zemtar_geometry_js GEOMETRY.js FIGURES.js PATTERNS.js PROBLEMS.js
//
// FIGURES.js is the list of a page's figures (page/figures.h) that the panel shows,
// under their keys in the API's answers and with their words; PATTERNS.js the words
// of the searches (atlas/patterns.h) under the names the API takes; PROBLEMS.js the kinds
// of failure (page/problems.h) by the codes of the server's errors, with their arguments.
//
// Each constant becomes one `export const` line; atlas numbers (which pass 2^53) are
// BigInt literals, pixel and group counts plain numbers. It fails (status 1) when the
// output cannot be written; it prints nothing.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "atlas/patterns.h"
#include "atlas/records.h"
#include "page/figures.h"
#include "page/image.h"
#include "words/words.h"
#include "page/model.h"
#include "page/problems.h"
#include "page/wide.h"

namespace {

using zemtar::kCandidateOffsets;

// The start: the first prime of the quadruplet the explorer opens on, candidate 2
// (offset 11) of its group; a quadruplet is candidates 2 to 5 (IsQuadruplet).
constexpr int kQuadrupletFirstCandidate = 2;
const std::uint64_t kStartNumber = zemtar::AtlasGroupStart(0, zemtar::kStartX, zemtar::kStartY) +
                                   static_cast<std::uint64_t>(kCandidateOffsets[kQuadrupletFirstCandidate]);

void Number(std::ostream& out, std::string_view comment, std::string_view name, long long value) {
  out << "// " << comment << "\nexport const " << name << " = " << value << ";\n";
}

void Big(std::ostream& out, std::string_view comment, std::string_view name, std::uint64_t value) {
  out << "// " << comment << "\nexport const " << name << " = " << value << "n;\n";
}

void Big(std::ostream& out, std::string_view comment, std::string_view name, zemtar::Wide value) {
  out << "// " << comment << "\nexport const " << name << " = " << zemtar::WideToString(value) << "n;\n";
}

void Offsets(std::ostream& out) {
  out << "// The offsets of a group's eight candidates from its start, in candidate order.\n"
         "export const OFFSETS = Object.freeze([";
  for (std::size_t i = 0; i < kCandidateOffsets.size(); ++i) out << (i == 0 ? "" : ", ") << kCandidateOffsets[i];
  out << "]);\n";
}

const char* TotalName(zemtar::PageFigure::Total total) {
  switch (total) {
    case zemtar::PageFigure::Total::kSum: return "sum";
    case zemtar::PageFigure::Total::kLargestGap: return "largest_gap";
    case zemtar::PageFigure::Total::kFirst: return "first";
    case zemtar::PageFigure::Total::kLast: return "last";
  }
  return "";
}

// The figures as JavaScript: key, the words of each language of the table of words (the
// rows figure.KEY, by the languages' codes), and how pages combine. The words hold no
// quote or backslash, which the JS strings would need escaped.
std::string FiguresJs() {
  std::ostringstream out;
  out << "// Written by zemtar_geometry_js at build time from page/figures.h; do not edit.\n"
         "// The figures of a page, in the order every table writes them: key is the field of\n"
         "// /api/page/P, en and de the words, total how the figure of several pages combines.\n\n"
         "export const FIGURES = Object.freeze([\n";
  for (const zemtar::PageFigure& f : zemtar::kPageFigures) {
    out << "  Object.freeze({ key: '" << f.key << "', ";
    for (std::size_t l = 0; l < zemtar::kLanguageCount; ++l) {
      const auto language = static_cast<zemtar::Language>(l);
      out << zemtar::LanguageCode(language) << ": '" << zemtar::WordOf(language, "figure." + std::string(f.key)) << "', ";
    }
    out << "total: '" << TotalName(f.total) << "' }),\n";
  }
  out << "]);\n";
  return out.str();
}

// The searches the page offers, by the pattern names of /api/find, in each language of the
// table of words.
std::string PatternsJs() {
  std::ostringstream out;
  out << "// Written by zemtar_geometry_js at build time from atlas/patterns.h; do not edit.\n"
         "// What each search of the page looks for, by its pattern name in /api/find, in English (en)\n"
         "// and German (de).\n\n"
         "export const PATTERN_WORDS = Object.freeze({\n";
  const auto words = [&out](std::string_view name, zemtar::FindKind kind, zemtar::Pattern p) {
    out << "  " << name << ": Object.freeze({ ";
    for (std::size_t l = 0; l < zemtar::kLanguageCount; ++l) {
      const auto language = static_cast<zemtar::Language>(l);
      out << (l ? ", " : "") << zemtar::LanguageCode(language) << ": '"
          << zemtar::WordOf(language, zemtar::PatternWordKey(kind, p)) << "'";
    }
    out << " }),\n";
  };
  for (const zemtar::Pattern p : {zemtar::Pattern::kTwin, zemtar::Pattern::kQuadruplet}) {
    words(zemtar::PatternName(p), zemtar::FindKind::kPattern, p);
  }
  words("gap", zemtar::FindKind::kGap, zemtar::Pattern::kTwin);
  out << "});\n";
  return out.str();
}

// The kinds of failure by their codes: the names of their arguments in order, and which
// of them are numbers (grouped as the language groups them).
std::string ProblemsJs() {
  std::ostringstream out;
  out << "// Written by zemtar_geometry_js at build time from page/problems.h; do not edit.\n"
         "// Each kind of failure the server tells by its \"code\", with the names of its \"params\"\n"
         "// in the order its words take them ({0}, {1} ...), and whether each is a number.\n\n"
         "export const PROBLEMS = Object.freeze({\n";
  for (const zemtar::ProblemInfo& p : zemtar::kProblems) {
    out << "  " << p.code << ": Object.freeze([";
    for (std::size_t i = 0; i < p.arg_count; ++i) {
      out << (i == 0 ? "" : ", ") << "Object.freeze({ name: '" << p.args[i].name
          << "', number: " << (p.args[i].number ? "true" : "false") << " })";
    }
    out << "]),\n";
  }
  out << "});\n";
  return out.str();
}

bool Write(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::ostringstream out;
  out << "// Written by zemtar_geometry_js at build time from page/model.h, page/image.h and the\n"
         "// published maximal gaps (atlas/records.h); do not edit.\n"
         "// The layout of an atlas page: page pixels, groups of 30 numbers as pixel pairs, and the\n"
         "// atlas's ends. Atlas numbers are BigInt.\n\n";
  Number(out, "Pixels across a page.", "PAGE_WIDTH", zemtar::kScreenWidth);
  Number(out, "Pixel rows of a page (rows 0 to PAGE_ROWS - 1).", "PAGE_ROWS", zemtar::kPageRows);
  Number(out, "Groups in a row: a group is a pair of pixels.", "GROUPS_PER_ROW", zemtar::kGroupsPerRow);
  Number(out, "Groups that hold numbers of a page; the last row ends early.", "GROUPS_PER_PAGE", zemtar::kGroupsPerPage);
  Number(out, "Numbers a pixel covers: offsets below this lie in the pair's left pixel.", "NUMBERS_PER_PIXEL",
         zemtar::kNumbersPerPixel);
  Big(out, "Numbers a page holds; page p starts at p * PER_PAGE.", "PER_PAGE", zemtar::kNumbersPerAtlasPage);
  Big(out, "Numbers a group holds.", "PER_GROUP", static_cast<std::uint64_t>(zemtar::kNumbersPerGroup));
  Offsets(out);
  Big(out, "The last page: it ends early, at LAST_NUMBER.", "LAST_PAGE", zemtar::kWideLastPage);
  Big(out, "The last number of the atlas, psi13 - 1, the last of LAST_PAGE.", "LAST_NUMBER", zemtar::kWideLastNumber);
  Big(out, "Where the page opens without an address: zemtar explore's start on page 0, the quadruplet's first prime.", "START",
      kStartNumber);
  // The longest gap between primes below 2^64, from the published maximal gaps (atlas/records.h).
  Number(out, "The last maximal gap below 2^64: no gap between primes in the atlas is longer.", "LARGEST_GAP",
         static_cast<long long>(zemtar::KnownMaximalGaps().back().gap));
  Big(out, "The prime that begins LARGEST_GAP.", "LARGEST_GAP_PRIME", zemtar::KnownMaximalGaps().back().prime);
  return Write(argv[1], out.str()) && Write(argv[2], FiguresJs()) && Write(argv[3], PatternsJs()) && Write(argv[4], ProblemsJs())
             ? 0
             : 1;
}
