#include "serve/params.h"

#include <functional>

#include "atlas/numbers.h"

namespace zemtar {

namespace {

// Plain digits of at most `last`: 400 with `junk` for anything else, 404 with the words
// `beyond` makes of the number (as written when it passes 2^64) past `last`.
std::optional<std::uint64_t> DigitsAtMost(std::string_view text, std::uint64_t last, const std::string& junk,
                                          const std::function<std::string(const std::string& number)>& beyond,
                                          std::optional<WebReply>* failure) {
  std::uint64_t n = 0;
  switch (ParseDigits(text, &n)) {
    case DigitsResult::kJunk: *failure = ErrorReply(400, junk); return std::nullopt;
    case DigitsResult::kTooLarge: *failure = ErrorReply(404, beyond(Shown(text))); return std::nullopt;
    case DigitsResult::kNumber: break;
  }
  if (n > last) {
    *failure = ErrorReply(404, beyond(std::to_string(n)));
    return std::nullopt;
  }
  return n;
}

std::string PageBeyond(const std::string& page) {
  return "page " + page + " is beyond the last page " + std::to_string(kLastPage);
}

}  // namespace

std::optional<std::uint64_t> PagePart(std::string_view text, std::optional<WebReply>* failure) {
  return DigitsAtMost(text, kLastPage, "'" + Shown(text) + "' is not a page (digits 0 to " + std::to_string(kLastPage) + ")",
                      PageBeyond, failure);
}

std::optional<std::uint64_t> GroupPart(std::string_view text, std::uint64_t page, std::optional<WebReply>* failure) {
  // The last page's groups end at the one that holds 2^64 - 1.
  const std::string last = std::to_string(GroupsOn(page) - 1);
  const auto beyond = [&](const std::string& group) {
    return "group " + group + " lies outside the page (0 to " + last + (page >= kLastPage ? ", up to 2^64 - 1)" : ")");
  };
  return DigitsAtMost(text, static_cast<std::uint64_t>(GroupsOn(page)) - 1,
                      "'" + Shown(text) + "' is not a group (digits 0 to " + last + ")", beyond, failure);
}

std::optional<std::uint64_t> NumberParam(const WebRequest& request, const std::string& key, std::optional<WebReply>* failure) {
  const std::string* text = request.Param(key);
  if (text == nullptr) {
    *failure = ErrorReply(400, ErrorWords(request, "api.param_missing", {key}));
    return std::nullopt;
  }
  if (text->size() > 200) {
    *failure = ErrorReply(400, ErrorWords(request, "api.param_too_long", {key, Shown(*text)}));
    return std::nullopt;
  }
  // Digits are grouped as the page's language groups them (lang=en: commas); without a
  // language of the table, points.
  const std::string* lang = request.Param("lang");
  const std::optional<Language> language = lang != nullptr ? LanguageOfCode(*lang) : std::nullopt;
  const Grouping grouping = language ? GroupingOfSeparator(GroupSeparatorOf(*language)) : Grouping::kPoints;
  const Result<std::uint64_t, NumberError> n = ReadNumber(*text, NumberSyntax{.grouping = grouping});
  if (!n) {
    // A number past 2^64 - 1 is one the atlas does not reach; anything else is no number.
    const std::string words = key + ": " + NumberErrorText(n.error(), *text);
    if (n.error() == NumberError::kOtherGrouping) {
      // The page says so in its own words.
      WebJson body;
      body.Text("error", words).Text("reason", "other_grouping");
      *failure = JsonReply(body.Done(), 400);
    } else {
      *failure = ErrorReply(n.error() == NumberError::kBeyond || n.error() == NumberError::kPastBound ? 404 : 400, words);
    }
    return std::nullopt;
  }
  return *n;
}

}  // namespace zemtar
