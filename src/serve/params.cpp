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
  const std::string last = std::to_string(kWideLastPage);
  const auto beyond = [&](const std::string& page) { return ErrorWords(request, "api.page_beyond", {page, last}); };
  return DigitsWithin(text, kWideLastPage, ErrorWords(request, "api.page_junk", {Shown(text), last}), beyond);
}

Checked<std::uint64_t> GroupPart(const WebRequest& request, std::string_view text, std::uint64_t page) {
  // The last page's groups end at the one that holds psi13 - 1.
  const std::string last = std::to_string(WideGroupsOn(page) - 1);
  const auto beyond = [&](const std::string& group) {
    return ErrorWords(request, page >= kWideLastPage ? "api.group_beyond_end" : "api.group_beyond", {group, last});
  };
  return DigitsWithin(text, static_cast<std::uint64_t>(WideGroupsOn(page)) - 1,
                      ErrorWords(request, "api.group_junk", {Shown(text), last}), beyond);
}

namespace {

// The number parameter `key` read by `read` (ReadNumber or ReadWideNumber), or why not.
template <typename N>
Checked<N> ReadNumberParam(const WebRequest& request, const std::string& key,
                           Result<N, NumberError> (*read)(std::string_view, NumberSyntax)) {
  const std::string* text = request.Param(key);
  if (text == nullptr) return BadRequest(ErrorWords(request, "api.param_missing", {key}));
  if (text->size() > 200) return BadRequest(ErrorWords(request, "api.param_too_long", {key, Shown(*text)}));
  // Digits are grouped as the page's language groups them (lang=en: commas); without a
  // language of the table, points.
  const std::string* lang = request.Param("lang");
  const std::optional<Language> language = lang != nullptr ? LanguageOfCode(*lang) : std::nullopt;
  const Grouping grouping = language ? GroupingOfSeparator(GroupSeparatorOf(*language)) : Grouping::kPoints;
  const Result<N, NumberError> n = read(*text, NumberSyntax{.grouping = grouping});
  if (!n) {
    // A number past the reader's end is one the atlas does not reach; anything else is no number.
    const std::string words = key + ": " + NumberErrorIn(ErrorLanguage(request), n.error(), *text);
    if (n.error() == NumberError::kOtherGrouping) return Failure{Refused{Refusal::kOtherGrouping, words, std::nullopt}};
    switch (n.error()) {
      case NumberError::kBeyond:
      case NumberError::kPastBound:
      case NumberError::kBeyondPsi13:
      case NumberError::kPastBoundWide: return OutsideAtlas(words);
      default: return BadRequest(words);
    }
  }
  return *n;
}

}  // namespace

Checked<std::uint64_t> NumberParam(const WebRequest& request, const std::string& key) {
  return ReadNumberParam<std::uint64_t>(request, key, &ReadNumber);
}

Checked<Wide> WideNumberParam(const WebRequest& request, const std::string& key) {
  return ReadNumberParam<Wide>(request, key, &ReadWideNumber);
}

Checked<Wide> SearchNumberParam(const WebRequest& request, const std::string& key) {
  Checked<Wide> n = WideNumberParam(request, key);
  if (!n && n.error().kind == Refusal::kOutsideAtlas) return BadRequest(n.error().error);
  return n;
}

}  // namespace zemtar
