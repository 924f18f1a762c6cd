// The words of every front end, from one table (src/words/words.tsv, compiled in as
// words/table.h): one row a word by its key ("figure.twins", "pattern.gap",
// "problem.page_file_damaged", "panel.title", "web.title"), one column a language. A
// Language is a column; its name, its locale name, its digit group separator and its
// decimal separator are rows of the table too. Texts are UTF-8 and hold {} (filled in
// order) or {0}, {1} ... (filled by position) where their arguments go.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "page/problems.h"
#include "words/table.h"

namespace zemtar {

// The row of `key`, or null.
constexpr const WordRow* FindWordRow(std::string_view key) {
  std::size_t low = 0;
  std::size_t high = kWordRows.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (kWordRows[mid].key < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < kWordRows.size() && kWordRows[low].key == key ? &kWordRows[low] : nullptr;
}
constexpr bool HasWord(std::string_view key) { return FindWordRow(key) != nullptr; }

// The table's cell of `key` in `language`; the key itself when the table has no such row.
std::string_view WordOf(Language language, std::string_view key);

// text with its {} filled with args in order and its {0}, {1} ... by position; a
// placeholder without its argument stays as it is.
std::string FillWords(std::string_view text, std::initializer_list<std::string_view> args);
// The word of `key` in `language`, filled with args.
std::string SayWord(Language language, std::string_view key, std::initializer_list<std::string_view> args = {});

// The language's column as the table names it: "en", "de" (its locale prefix).
std::string_view LanguageCode(Language language);
// The language's name for itself: "English", "Deutsch".
std::string_view LanguageName(Language language);
// The language whose code is `code`, of all the table's columns.
std::optional<Language> LanguageOfCode(std::string_view code);
// The language after `language` among those people choose, the first after the last.
Language NextLanguage(Language language);

// The separator that groups digits in a language ("," in English, "." in German) and
// the one before decimals.
char GroupSeparatorOf(Language language);
char DecimalSeparatorOf(Language language);
// n with its digits grouped in threes as the language groups them.
std::string NumberIn(Language language, std::uint64_t n);
// n as an ordinal: 1,000th in English, 1.000. in German.
std::string OrdinalIn(Language language, std::uint64_t n);

// A failure in `language`: the words of its kind (the row `prefix` + its code) with its
// arguments, numbers grouped as the language groups them, decimals with its decimal
// separator, file names and others' words as they are.
std::string SayProblemIn(Language language, const Problem& problem, std::string_view prefix = "problem.");

// A failure in `language` with its arguments as they are, numbers in plain digits, as
// the command line prints it and the server gives it as a reason: the words of its kind
// (problem.<code>); the key of why an index row is impossible (the last argument of
// kIndexImpossibleRow and kIndexImpossibleRows) worded by its row index_row.<key>.
std::string ProblemSentence(Language language, const Problem& problem);

}  // namespace zemtar
