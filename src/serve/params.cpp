#include "serve/params.h"

#include "atlas/numbers.h"

namespace zemtar {

std::optional<std::uint64_t> PagePart(std::string_view text, std::optional<WebReply>* failure) {
  std::uint64_t page = 0;
  switch (ParseDigits(text, &page)) {
    case DigitsResult::kJunk:
      *failure = ErrorReply(400, "'" + Shown(text) + "' is not a page (digits 0 to " + std::to_string(kLastPage) + ")");
      return std::nullopt;
    case DigitsResult::kTooLarge:
      *failure = ErrorReply(404, "page " + Shown(text) + " is beyond the last page " + std::to_string(kLastPage));
      return std::nullopt;
    case DigitsResult::kNumber: break;
  }
  if (page > kLastPage) {
    *failure = ErrorReply(404, "page " + std::to_string(page) + " is beyond the last page " + std::to_string(kLastPage));
    return std::nullopt;
  }
  return page;
}

std::optional<std::uint64_t> GroupPart(std::string_view text, std::optional<WebReply>* failure) {
  std::uint64_t g = 0;
  switch (ParseDigits(text, &g)) {
    case DigitsResult::kJunk:
      *failure = ErrorReply(400, "'" + Shown(text) + "' is not a group (digits 0 to 149999)");
      return std::nullopt;
    case DigitsResult::kTooLarge:
      *failure = ErrorReply(404, "group " + Shown(text) + " lies outside the page (0 to 149999)");
      return std::nullopt;
    case DigitsResult::kNumber: break;
  }
  if (g >= static_cast<std::uint64_t>(kGroupsPerPage)) {
    *failure = ErrorReply(404, "group " + std::to_string(g) + " lies outside the page (0 to 149999)");
    return std::nullopt;
  }
  return g;
}

std::optional<std::uint64_t> NumberParam(const WebRequest& request, const std::string& key, std::optional<WebReply>* failure,
                                         std::uint64_t limit) {
  const std::string* text = request.Param(key);
  if (text == nullptr) {
    *failure = ErrorReply(400, "the parameter " + key + " is missing");
    return std::nullopt;
  }
  if (text->size() > 200) {
    *failure = ErrorReply(400, key + ": '" + Shown(*text) + "' is too long for a number");
    return std::nullopt;
  }
  const Result<std::uint64_t, NumberError> n = ReadNumber(*text, NumberSyntax{.german_grouping = true});
  if (!n) {
    // A number past 2^64 - 1 is one the atlas does not reach; anything else is no number.
    *failure = ErrorReply(n.error() == NumberError::kBeyond ? 404 : 400, key + ": " + NumberErrorText(n.error(), *text));
    return std::nullopt;
  }
  if (*n > limit) {
    *failure = ErrorReply(
        404, key + ": " + std::to_string(*n) + " lies beyond the last number of the atlas, " + std::to_string(kLastNumber));
    return std::nullopt;
  }
  return *n;
}

}  // namespace zemtar
