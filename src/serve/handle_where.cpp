// GET /api/where?n=N: where a number lies in the atlas (its page, row, pixel and bit) and its prime neighbours.
#include <cstdint>
#include <optional>

#include "page/model.h"
#include "serve/params.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

WebReply AtlasService::Where(const WebRequest& request) {
  const Checked<std::uint64_t> n = NumberParam(request, "n");
  if (!n) return ReplyOf(n.error());
  const Whereabouts w = live_.Where(*n);
  const std::uint64_t group = static_cast<std::uint64_t>(w.place.row) * kGroupsPerRow + static_cast<std::uint64_t>(w.place.x / 2);
  WebJson json;
  json.Uint("n", *n)
      .Uint("page", w.place.page)
      .Int("row", w.place.row)
      .Int("x", w.place.x)
      .Int("group", static_cast<long long>(group))
      .Uint("group_start", w.group_start)
      .Bool("right", w.right)
      .Int("bit", w.bit)
      .Bool("prime", w.prime)
      .MaybeUint("previous", w.previous)
      .MaybeUint("next", w.next)
      .Uint("page_first", FirstNumberOf(w.place.page))
      .Uint("page_last", LastNumberOf(w.place.page));
  return JsonReply(json.Done());
}

}  // namespace zemtar
