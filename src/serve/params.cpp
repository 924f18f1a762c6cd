#include "serve/params.h"

#include <functional>

#include "page/numbers.h"

namespace zemtar {

namespace {

// Plain digits of at most `last`: refused with `junk` for anything else, outside the
// atlas with the words `beyond` makes of the number (as written when it passes 2^64)
// past `last`.
Checked<std::uint64_t> DigitsWithin(std::string_view text, std::uint64_t last, const std::string& junk,
                                    const std::function<std::string(const std::string& number)>& beyond) {
  Result<std::uint64_t, DigitsFault> n = DigitsAtMost(text, last);
  if (n) return *n;
  if (n.error().kind == DigitsResult::kJunk) return BadRequest(junk);
  return OutsideAtlas(beyond(n.error().number));
}

}  // namespace

Result<std::uint64_t, DigitsFault> DigitsAtMost(std::string_view text, std::uint64_t last) {
  std::uint64_t n = 0;
  switch (ParseDigits(text, &n)) {
    case DigitsResult::kJunk: return Failure{DigitsFault{DigitsResult::kJunk, {}}};
    case DigitsResult::kTooLarge: return Failure{DigitsFault{DigitsResult::kTooLarge, Shown(text)}};
    case DigitsResult::kNumber: break;
  }
  if (n > last) return Failure{DigitsFault{DigitsResult::kTooLarge, std::to_string(n)}};
  return n;
}

Checked<std::uint64_t> PagePart(const WebRequest& request, std::string_view text) {
  const std::string last = std::to_string(kLastPage);
  const auto beyond = [&](const std::string& page) { return ErrorWords(request, "api.page_beyond", {page, last}); };
  return DigitsWithin(text, kLastPage, ErrorWords(request, "api.page_junk", {Shown(text), last}), beyond);
}

Checked<std::uint64_t> GroupPart(const WebRequest& request, std::string_view text, std::uint64_t page) {
  // The last page's groups end at the one that holds 2^64 - 1.
  const std::string last = std::to_string(GroupsOn(page) - 1);
  const auto beyond = [&](const std::string& group) {
    return ErrorWords(request, page >= kLastPage ? "api.group_beyond_end" : "api.group_beyond", {group, last});
  };
  return DigitsWithin(text, static_cast<std::uint64_t>(GroupsOn(page)) - 1,
                      ErrorWords(request, "api.group_junk", {Shown(text), last}), beyond);
}

namespace {

// A number parameter read by `read` (ReadNumber or ReadWideNumber) with the request's
// grouping: the number, or the refusal of its text, outside the atlas past 2^64 - 1.
template <typename T, typename Read>
Checked<T> ReadNumberParam(const WebRequest& request, const std::string& key, Read read) {
  const std::string* text = request.Param(key);
  if (text == nullptr) return BadRequest(ErrorWords(request, "api.param_missing", {key}));
  if (text->size() > 200) return BadRequest(ErrorWords(request, "api.param_too_long", {key, Shown(*text)}));
  // Digits are grouped as the page's language groups them (lang=en: commas); without a
  // language of the table, points.
  const std::string* lang = request.Param("lang");
  const std::optional<Language> language = lang != nullptr ? LanguageOfCode(*lang) : std::nullopt;
  const Grouping grouping = language ? GroupingOfSeparator(GroupSeparatorOf(*language)) : Grouping::kPoints;
  const Result<T, NumberError> n = read(*text, NumberSyntax{.grouping = grouping});
  if (!n) {
    // A number past 2^64 - 1 is one the atlas does not reach; anything else is no number.
    const std::string words = key + ": " + NumberErrorIn(ErrorLanguage(request), n.error(), *text);
    if (n.error() == NumberError::kOtherGrouping) return Failure{Refused{Refusal::kOtherGrouping, words, std::nullopt}};
    if (n.error() == NumberError::kBeyond || n.error() == NumberError::kPastBound) return OutsideAtlas(words);
    return BadRequest(words);
  }
  return *n;
}

}  // namespace

Checked<std::uint64_t> NumberParam(const WebRequest& request, const std::string& key) {
  return ReadNumberParam<std::uint64_t>(request, key,
                                        [](std::string_view text, NumberSyntax syntax) { return ReadNumber(text, syntax); });
}

Checked<Wide> WideNumberParam(const WebRequest& request, const std::string& key) {
  // At or past psi13 the 13 bases prove nothing: no request of the API goes there.
  return ReadNumberParam<Wide>(request, key,
                               [](std::string_view text, NumberSyntax syntax) { return ReadWideNumber(text, syntax); });
}

}  // namespace zemtar
