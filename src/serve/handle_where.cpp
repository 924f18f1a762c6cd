// GET /api/where?n=N: where a number lies in the atlas (its page, row, pixel and bit) and its prime neighbours.
#include <cstdint>
#include <optional>
#include <string>

#include "page/model.h"
#include "page/wide.h"
#include "serve/params.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

namespace {

// A number of the answer as the server writes integers (a decimal string), or null.
std::string WideJson(const std::optional<Wide>& n) { return n ? JsonString(WideToString(*n)) : "null"; }

// The answer: the same fields below 2^64 and past it, every number in full.
std::string WhereAnswer(const WideWhereabouts& w) {
  const std::uint64_t group = static_cast<std::uint64_t>(w.place.row) * kGroupsPerRow + static_cast<std::uint64_t>(w.place.x / 2);
  WebJson json;
  json.Raw("n", WideJson(w.number))
      .Uint("page", w.place.page)
      .Int("row", w.place.row)
      .Int("x", w.place.x)
      .Int("group", static_cast<long long>(group))
      .Raw("group_start", WideJson(w.group_start))
      .Bool("right", w.right)
      .Int("bit", w.bit)
      .Bool("prime", w.prime)
      .Raw("previous", WideJson(w.previous))
      .Raw("next", WideJson(w.next))
      .Raw("page_first", WideJson(WideFirstNumberOf(w.place.page)))
      .Raw("page_last", WideJson(WideLastNumberOf(w.place.page)));
  return json.Done();
}

}  // namespace

WebReply AtlasService::Where(const WebRequest& request) {
  const Checked<Wide> n = WideNumberParam(request, "n");
  if (!n) return ReplyOf(n.error());
  if (*n > kLastNumber) return JsonReply(WhereAnswer(live_.WhereWide(*n)));
  // Below 2^64 the 64-bit test answers; above the last prime below 2^64 the next prime
  // is the first past it.
  const Whereabouts w = live_.Where(static_cast<std::uint64_t>(*n));
  WideWhereabouts wide;
  wide.number = w.number;
  wide.place = w.place;
  wide.group_start = w.group_start;
  wide.right = w.right;
  wide.bit = w.bit;
  wide.prime = w.prime;
  wide.previous = w.previous;
  wide.next = w.next ? std::optional<Wide>(*w.next) : live_.WhereWide(Wide{kLastNumber} + 1).next;
  return JsonReply(WhereAnswer(wide));
}

}  // namespace zemtar
