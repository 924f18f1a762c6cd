// GET /api/pi?n=N: the number of primes up to n, once the primes below its page are counted.
#include <cstdint>
#include <chrono>
#include <optional>

#include "page/model.h"
#include "serve/params.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

WebReply AtlasService::Pi(const WebRequest& request) {
  const Checked<std::uint64_t> n = NumberParam(request, "n");
  if (!n) return ReplyOf(n.error());
  const std::uint64_t page = *n / kNumbersPerAtlasPage;
  // A short wait saves a second request where the count is quick.
  const std::optional<std::uint64_t> before = live_.WaitPrimesBefore(page, Clock::now() + std::chrono::milliseconds(250));
  if (!before) {
    if (live_.CountFailed(page)) {
      return ErrorReply(500, ErrorWords(request, "api.count_failed", {Text(page)}),
                        MakeProblem(ProblemKind::kCountFailed, {page}));
    }
    if (live_.Stopping()) return ErrorReply(503, ErrorWords(request, "api.stopping"), MakeProblem(ProblemKind::kServerStopping));
    WebJson json;
    json.Uint("n", *n).Bool("counting", true);
    return JsonReply(json.Done(), 202);
  }
  const PageResult shown = WaitForPage(page, request);
  if (!shown) return shown.error();
  WebJson json;
  json.Uint("n", *n).Uint("pi", *before + (*shown)->PrimesUpToNumber(*n));
  return JsonReply(json.Done());
}

}  // namespace zemtar
