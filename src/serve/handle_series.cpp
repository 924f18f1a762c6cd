// GET /api/series: a figure of the indexed pages in buckets beside its prediction.
#include <cstdint>
#include <chrono>
#include <optional>
#include <semaphore>
#include <string>
#include <utility>

#include "serve/series_request.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

WebReply AtlasService::SeriesOf(const WebRequest& request) {
  Checked<SeriesOptions> parsed = ParseSeriesRequest(request);
  if (!parsed) return ReplyOf(parsed.error());
  SeriesOptions& o = *parsed;
  // Each request reads the index afresh, so that rows a build adds meanwhile are seen; a
  // series waits for its place and its cores at most ten seconds.
  const Result<Series, SeriesRefusal> series = live_.SeriesOf(o, options_.index, std::chrono::seconds(10), request.gone);
  if (!series) {
    switch (series.error().kind) {
      case SeriesRefusal::Kind::kBusy:
        if (std::optional<WebReply> reply = NotWaited(*series.error().problem, request)) return std::move(*reply);
        return Busy(ErrorWords(request, "api.series_busy"), *series.error().problem);
      case SeriesRefusal::Kind::kToBelowFrom: return ErrorReply(400, ErrorWords(request, "api.series_range"));
      case SeriesRefusal::Kind::kIndex: return ErrorReply(500, ProblemSentence(Language::kEnglish, *series.error().problem));
    }
  }
  return JsonReply(SeriesJson(*series));
}

}  // namespace zemtar
