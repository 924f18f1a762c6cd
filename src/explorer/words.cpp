/*
 * Turns the explorer's Word values, numbers and failures into text in a chosen language, and turns
 * typed text back into numbers. Say looks a Word up by position in a key array and hands that key
 * to the shared table of words, while problem texts are found there by a key built from the kind's
 * code. Most of the number functions pass straight through to the shared routines; the typed
 * readers add a worded refusal made with Say. Nothing here keeps state between calls.
 */
#include "explorer/words.h"

#include <array>

#include "page/numbers.h"

namespace zemtar {
namespace {

// The table's key of each Word, in the order of Word.
constexpr std::array<std::string_view, static_cast<std::size_t>(Word::kCount)> kKeys = {{
    "panel.title",
    "panel.quit",
    "panel.prime",
    "panel.page",
    "panel.zoom",
    "panel.building",
    "panel.numbers",
    "panel.index",
    "panel.first_three",
    "panel.index_not_counted",
    "panel.index_counting",
    "panel.gap_after",
    "panel.colours",
    "panel.colours_twins",
    "panel.colours_codes",
    "panel.colours_every_prime",
    "panel.key_twins1",
    "panel.red",
    "panel.key_twins2",
    "panel.purple",
    "panel.key_twins3",
    "panel.yellow",
    "panel.key_twins4",
    "panel.white",
    "panel.key_twins5",
    "panel.key_codes",
    "panel.key_every_prime1",
    "panel.grey",
    "panel.key_every_prime2",
    "panel.green",
    "panel.key_every_prime3",
    "panel.cell_key",
    "panel.keys1",
    "panel.keys2",
    "panel.goto",
    "panel.gap_prompt",
    "panel.gap_prompt_last",
    "panel.searching",
    "panel.search_stopped",
    "panel.none_later",
    "panel.none_earlier",
    "panel.none_later_feminine",
    "panel.none_earlier_feminine",
    "panel.gap_hit",
    "panel.not_a_number",
    "panel.other_grouping",
    "panel.gap_range",
    "panel.beyond_last_page",
    "panel.past_end",
    "panel.past_end_note",
    "panel.gone_to",
    "panel.saved",
    "panel.not_saved",
    "panel.picture_name",
    "panel.not_a_wide_number",
    "panel.beyond_psi13",
    "panel.search_past_2_64",
}};

// Run by the compiler through the static_assert below, so a key without a row in the table stops
// the build. It checks presence, not order: two swapped keys would pass and Say would show the
// wrong text.
constexpr bool AllInTable() {
  for (const std::string_view key : kKeys) {
    if (!HasWord(key)) return false;
  }
  return true;
}
static_assert(AllInTable(), "the table of words (src/words/words.tsv) holds every Word");

}  // namespace

std::string Say(Language language, Word word, std::initializer_list<std::string_view> args) {
  // The enum value is the array index, so a new Word needs its key at the same position in kKeys.
  return SayWord(language, kKeys[static_cast<std::size_t>(word)], args);
}

std::string_view ProblemWords(Language language, ProblemKind kind) {
  // This key is joined at run time, so AllInTable does not cover the "problem." rows.
  return WordOf(language, "problem." + std::string(InfoOf(kind).code));
}

std::string SayProblem(Language language, const Problem& problem) { return SayProblemIn(language, problem); }

std::string Number(Language language, std::uint64_t n) { return NumberIn(language, n); }

std::string Ordinal(Language language, std::uint64_t n) { return OrdinalIn(language, n); }

// On failure *why is written without a null check, so the caller must pass a string; on success it
// is left untouched.
std::optional<std::uint64_t> ReadTyped(Language language, std::string_view text, std::string* why) {
  const Result<std::uint64_t, NumberError> n =
      ReadNumber(text, NumberSyntax{.grouping = GroupingOfSeparator(GroupSeparatorOf(language))});
  if (n) return *n;
  *why = Say(language, n.error() == NumberError::kOtherGrouping ? Word::kOtherGrouping : Word::kNotANumber, {text});
  return std::nullopt;
}

std::optional<Wide> ReadTypedWide(Language language, std::string_view text, std::string* why) {
  const Result<Wide, NumberError> n =
      ReadWideNumber(text, NumberSyntax{.grouping = GroupingOfSeparator(GroupSeparatorOf(language))});
  if (n) return *n;
  const NumberError e = n.error();
  // Two different errors mean too large, and both get the same message.
  const bool beyond = e == NumberError::kBeyondPsi13 || e == NumberError::kPastBoundWide;
  *why = Say(language,
             e == NumberError::kOtherGrouping ? Word::kOtherGrouping
             : beyond                         ? Word::kBeyondPsi13
                                              : Word::kNotAWideNumber,
             {text});
  return std::nullopt;
}

std::string WideNumber(Language language, Wide n) {
  if (n <= kLastNumber) return NumberIn(language, static_cast<std::uint64_t>(n));
  // Grouped in threes by the language's separator, as NumberIn groups a 64-bit number.
  std::string digits = WideToString(n);
  // Works from the right, so an insertion never shifts the positions still to come: 1234567 gets
  // separators at 4, then 1. Stopping at 0 keeps 123456 from starting with one.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), 1, GroupSeparatorOf(language));
  }
  return digits;
}

std::optional<Language> LanguageOfLocale(std::string_view locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return std::nullopt;
  // The first code that begins the name wins, so table order matters if one code begins another.
  for (std::size_t l = 0; l < kLanguageCount; ++l) {
    if (locale.starts_with(LanguageCode(static_cast<Language>(l)))) return static_cast<Language>(l);
  }
  return static_cast<Language>(0);
}

}  // namespace zemtar
