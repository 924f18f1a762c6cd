/*
 * Turns a refusal into an HTTP error reply, its kind choosing status and body: a reason field for
 * the other grouping, an attached Problem only for a bad request.
 */
#include "serve/refused.h"

namespace zemtar {

WebReply ReplyOf(const Refused& refused) {
  switch (refused.kind) {
    case Refusal::kOutsideAtlas: return ErrorReply(404, refused.error);
    case Refusal::kOtherGrouping: {
      // The page says so in its own words.
      WebJson body;
      body.Text("error", refused.error).Text("reason", "other_grouping");
      return JsonReply(body.Done(), 400);
    }
    case Refusal::kBadRequest: break;
  }
  return refused.problem ? ErrorReply(400, refused.error, *refused.problem) : ErrorReply(400, refused.error);
}

}  // namespace zemtar
