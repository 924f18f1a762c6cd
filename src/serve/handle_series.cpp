// GET /api/series: a figure of the indexed pages in buckets beside its prediction.
#include <cstdint>
#include <chrono>
#include <optional>
#include <semaphore>
#include <string>
#include <variant>

#include "atlas/index.h"
#include "serve/series_request.h"
#include "serve/handler_parts.h"
#include "serve/service.h"

namespace zemtar {

using namespace handler_parts;

WebReply AtlasService::SeriesOf(const WebRequest& request) {
  std::variant<SeriesOptions, WebReply> parsed = ParseSeriesRequest(request);
  if (WebReply* error = std::get_if<WebReply>(&parsed)) return std::move(*error);
  SeriesOptions& o = std::get<SeriesOptions>(parsed);
  o.threads = CoresOf(options_);
  if (!series_slots_.try_acquire_for(std::chrono::seconds(10)))
    return Busy("other series take the cores: ask again in a few seconds", MakeProblem(ProblemKind::kSeriesBusy));
  struct Slot {
    std::counting_semaphore<8>& slots;
    ~Slot() { slots.release(); }
  } slot{series_slots_};
  // Each request reads the index afresh, so that rows a build adds meanwhile are seen.
  std::string error;
  const std::optional<PageIndex> index =
      options_.index ? PageIndex::Open(*options_.index, PageIndex::Mode::kRead, &error) : std::nullopt;
  if (options_.index && !index) return ErrorReply(500, error);
  SeriesProblem problem = SeriesProblem::kNone;
  const std::optional<Series> series = MakeSeries(index ? &*index : nullptr, o, &error, &problem);
  if (problem == SeriesProblem::kToBelowFrom) return ErrorReply(400, "to: the range of pages ends below its start");
  if (!series) return ErrorReply(500, error);
  return JsonReply(SeriesJson(*series));
}

}  // namespace zemtar
