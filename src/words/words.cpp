/*
 * Turns keys into text in a chosen language and fills in the arguments. WordOf finds the row,
 * FillWords puts arguments into its placeholders, and SayWord joins the two; ordinals and problem
 * sentences are built on these. Separators, codes and names of languages are rows of the same
 * table, so number formatting depends on it too. Nothing here keeps state between calls.
 */
#include "words/words.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "page/model.h"

namespace zemtar {
namespace {

constexpr std::size_t IndexOf(Language language) { return static_cast<std::size_t>(language); }

// The first character of a language's row `key`, as the separators are written.
char CharOf(Language language, std::string_view key) {
  const std::string_view text = WordOf(language, key);
  return text.empty() ? '\0' : text.front();
}

// The argument of a placeholder at text[i]: {} takes the next in order, {N} the Nth.
// Its length in *size, or 0 when text[i] begins none.
std::size_t Placeholder(std::string_view text, std::size_t i, std::size_t next, std::size_t* size) {
  *size = 0;
  if (text[i] != '{') return 0;
  if (i + 1 < text.size() && text[i + 1] == '}') {
    *size = 2;
    return next;
  }
  // N is a single digit counted from 0: {0} is the first argument, and {12} stays plain text.
  if (i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] == '}') {
    *size = 3;
    return static_cast<std::size_t>(text[i + 1] - '0');
  }
  // 0 is also a valid argument index, so callers must test *size, not the result.
  return 0;
}

bool AllDigits(const std::string& text, std::uint64_t* n) {
  // A number above 2^64 - 1 fails here as a sign or a point does.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *n);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string_view WordOf(Language language, std::string_view key) {
  const WordRow* row = FindWordRow(key);
  // An unknown key comes back as itself, so the result may view the caller's string and must not
  // outlive it.
  return row == nullptr || IndexOf(language) >= kLanguageCount ? key : row->text[IndexOf(language)];
}

std::string FillWords(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t size = 0;
    const std::size_t k = Placeholder(text, i, next, &size);
    // A placeholder without an argument is copied as it stands, brace first. Inserted arguments go
    // straight to the output and are never searched for placeholders.
    if (size == 0 || k >= args.size()) {
      out += text[i];
      continue;
    }
    out += args.begin()[k];
    // Only {} moves the count on; {N} leaves it alone.
    if (size == 2) ++next;
    i += size - 1;
  }
  return out;
}

std::string SayWord(Language language, std::string_view key, std::initializer_list<std::string_view> args) {
  return FillWords(WordOf(language, key), args);
}

std::string_view LanguageCode(Language language) { return WordOf(language, "language.locale"); }
std::string_view LanguageName(Language language) { return WordOf(language, "language.name"); }

std::optional<Language> LanguageOfCode(std::string_view code) {
  for (std::size_t l = 0; l < kLanguageCount; ++l) {
    if (LanguageCode(static_cast<Language>(l)) == code) return static_cast<Language>(l);
  }
  return std::nullopt;
}

Language NextLanguage(Language language) {
  // Cycles through the first kShownLanguages only; the last of them, or one beyond, leads back to
  // 0.
  return static_cast<Language>(IndexOf(language) + 1 >= kShownLanguages ? 0 : IndexOf(language) + 1);
}

char GroupSeparatorOf(Language language) { return CharOf(language, "language.separator"); }
char DecimalSeparatorOf(Language language) { return CharOf(language, "language.decimal"); }

std::string NumberIn(Language language, std::uint64_t n) {
  std::string digits = std::to_string(n);
  const char separator = GroupSeparatorOf(language);
  // Working from the right keeps the positions still to come valid: 1234567 gets its separator at
  // 4, then at 1. A '\0' separator means no grouping.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0 && separator != '\0'; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), 1, separator);
  }
  return digits;
}

std::string OrdinalIn(Language language, std::uint64_t n) {
  // 11, 12 and 13 take the general form in every hundred: 111 gives 11 and ordinal.other, while
  // 121 gives 21 and ordinal.1.
  const std::uint64_t tens = n % 100;
  const char* key = "ordinal.other";
  if (tens < 11 || tens > 13) {
    switch (n % 10) {
      case 1: key = "ordinal.1"; break;
      case 2: key = "ordinal.2"; break;
      case 3: key = "ordinal.3"; break;
      default: break;
    }
  }
  return SayWord(language, key, {NumberIn(language, n)});
}

std::string SayProblemIn(Language language, const Problem& problem, std::string_view prefix) {
  const ProblemInfo& info = InfoOf(problem.kind);
  std::string key(prefix);
  key += info.code;
  const std::string_view text = WordOf(language, key);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t size = 0;
    const std::size_t k = Placeholder(text, i, info.arg_count, &size);
    // Only {N} is filled here; {} has size 2 and stays as text.
    if (size != 3 || k >= info.arg_count || k >= problem.args.size()) {
      out += text[i];
      continue;
    }
    const std::string& arg = problem.args[k];
    std::uint64_t n = 0;
    if (info.args[k].number && AllDigits(arg, &n)) {
      out += NumberIn(language, n);
    } else if (info.args[k].number) {
      // Reached by number arguments that are not plain 64-bit whole numbers; their digits are not
      // grouped.
      std::string decimal = arg;  // 0.5 s is 0,5 s in German
      std::replace(decimal.begin(), decimal.end(), '.', DecimalSeparatorOf(language));
      out += decimal;
    } else {
      out += arg;
    }
    i += 2;
  }
  return out;
}

std::string ProblemSentence(Language language, const Problem& problem) {
  std::vector<std::string> args = problem.args;
  // Pads with empty strings so that args[0] to args[3] exist below. It must precede the reference
  // taken into args, which a resize could leave dangling.
  args.resize(std::max<std::size_t>(args.size(), 4));
  const bool row = problem.kind == ProblemKind::kIndexImpossibleRow || problem.kind == ProblemKind::kIndexImpossibleRows;
  if (row && !problem.args.empty()) {
    // The last argument given, not a padded one, names an index_row text and is replaced by that
    // text in the same language.
    std::string& why = args[problem.args.size() - 1];
    why = SayWord(language, "index_row." + why, {std::to_string(kLastPage)});
  }
  const std::string key = "problem." + std::string(InfoOf(problem.kind).code);
  return SayWord(language, key, {args[0], args[1], args[2], args[3]});
}

}  // namespace zemtar
