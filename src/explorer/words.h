// The atlas explorer's words, by the rows "panel.*" of the table of words (words/), and
// how its panel writes and reads numbers in each language: 1,000,000,000,039 in English,
// 1.000.000.000.039 in German. Texts are UTF-8; the panel turns them into its code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "page/problems.h"
#include "page/wide.h"
#include "words/words.h"

namespace zemtar {

// Every text the explorer shows. A text may hold {} where Say puts its arguments, in order.
enum class Word {
  kTitle,  // the window's title: ZEMTAR0 - Seite {}
  kQuit,   // the legend at the top right
  kPrime,
  kPage,        // Seite {}
  kZoom,        // after the page: Zoom {}x
  kBuilding,    // after the page: wird berechnet ... {} %
  kNumbers,     // Zahlen {} bis {}
  kIndex,       // die {} Primzahl (the ordinal from Ordinal)
  kFirstThree,  // the slot of 1, which names 2, 3 and 5
  kIndexNotCounted,
  kIndexCounting,
  kGapAfter,  // the largest gap's start after its size
  kColours,   // P Farben: {}
  kColoursTwins,
  kColoursCodes,
  kColoursEveryPrime,
  kKeyTwins1,
  kRed,
  kKeyTwins2,
  kPurple,
  kKeyTwins3,
  kYellow,
  kKeyTwins4,
  kWhite,
  kKeyTwins5,
  kKeyCodes,
  kKeyEveryPrime1,
  kGrey,
  kKeyEveryPrime2,
  kGreen,
  kKeyEveryPrime3,
  kCellKey,
  kKeys1,
  kKeys2,
  kGoto,  // the go-to prompt
  kGapPrompt,
  kGapPromptLast,  // with the last gap, taken for Enter: {}
  kSearching,      // Suche {} ... Seite {}   ESC bricht ab
  kSearchStopped,
  kNoneLater,  // Kein weiterer {} gefunden
  kNoneEarlier,
  kNoneLaterFeminine,  // for a gap: Keine weitere {} gefunden
  kNoneEarlierFeminine,
  kGapHit,          // {gap word} {size}: {first} bis {last}
  kNotANumber,      // {}: not a number below 2^64
  kOtherGrouping,   // {}: grouped with the separator of the other language
  kGapRange,        // a gap between 2 and {}, please
  kBeyondLastPage,  // the number {} lies past the last page
  kPastEnd,         // a place of the last page past 2^64 - 1
  kPastEndNote,     // the pointer on the places past 2^64 - 1, drawn hatched
  kGoneTo,          // Zahl {}
  kSaved,
  kNotSaved,
  kPictureName,      // the saved picture's name before its page: seite-
  kNotAWideNumber,   // {}: not a number (the go-to field, which reads numbers up to psi13 - 1)
  kBeyondPsi13,      // {} lies past psi13 - 1, the end of the atlas
  kSearchPast2To64,  // a search from a place past 2^64 - 1: searches reach only to 2^64 - 1
  kCount,
};

// The text of `word` in `language`, its {} filled with args in order.
std::string Say(Language language, Word word, std::initializer_list<std::string_view> args = {});

// A failure of the layers below in `language`: the words of its kind with its arguments,
// numbers grouped as the language groups them, file names and others' words as they are.
std::string SayProblem(Language language, const Problem& problem);
// The words of `kind` before its arguments are put in: {0}, {1} ... stand for them.
std::string_view ProblemWords(Language language, ProblemKind kind);

// n with its digits grouped in threes as the language groups them.
std::string Number(Language language, std::uint64_t n);
// The same for any number up to psi13 - 1, past 2^64 - 1 too.
std::string WideNumber(Language language, Wide n);
// n as an ordinal: 1.000. in German, 1,000th in English.
std::string Ordinal(Language language, std::uint64_t n);

// A number typed into the panel: plain digits, the language's grouping, 1e12, 10^12+39 and
// the rest that numbers are written as. Nothing, with the words in *why, for anything else;
// the other language's grouping separator is refused as such.
std::optional<std::uint64_t> ReadTyped(Language language, std::string_view text, std::string* why);
// The same for the go-to field, whose numbers go on to psi13 - 1, the end of the atlas
// (page/wide.h); a number at or past psi13 is refused as lying past it.
std::optional<Wide> ReadTypedWide(Language language, std::string_view text, std::string* why);

// The language of a locale name (LC_ALL, LC_MESSAGES, LANG): the table's language whose
// code begins it (German for de..., in the tests' builds the pseudo-language for xx), the
// first (English) for any other; nothing for none named (unset, empty, C or POSIX).
std::optional<Language> LanguageOfLocale(std::string_view locale);

}  // namespace zemtar
