// Why a request is refused before any work is done, as a Result's failure: its kind,
// which makes the status (400 for what is no request of the API, 404 for what lies
// outside the atlas), the English words, and the Problem beside them where the web page
// words the failure itself. Callers decide by the kind, never by the words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "page/problems.h"
#include "page/result.h"
#include "serve/web.h"

namespace zemtar {

enum class Refusal : std::uint8_t {
  kBadRequest,     // 400
  kOutsideAtlas,   // 404: a number, page, group or tile that the atlas does not reach
  kOtherGrouping,  // 400 with "reason": "other_grouping": digits grouped as the other language groups them
};

struct Refused {
  Refusal kind = Refusal::kBadRequest;
  std::string error;
  std::optional<Problem> problem;
};

// A value read from a request, or why the request is refused.
template <typename T>
using Checked = Result<T, Refused>;

inline Failure<Refused> BadRequest(std::string error, std::optional<Problem> problem = std::nullopt) {
  return Failure{Refused{Refusal::kBadRequest, std::move(error), std::move(problem)}};
}
inline Failure<Refused> OutsideAtlas(std::string error) {
  return Failure{Refused{Refusal::kOutsideAtlas, std::move(error), std::nullopt}};
}

// The answer to a refused request, never cached.
WebReply ReplyOf(const Refused& refused);

}  // namespace zemtar
