#include "serve/series_request.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "page/model.h"
#include "serve/params.h"

namespace zemtar {
namespace {

std::string FigureKeys() {
  std::string keys;
  for (const PageFigure* figure : SeriesFigures()) keys += (keys.empty() ? "" : ", ") + std::string(figure->key);
  return keys;
}

// A page parameter, when given: digits 0 to the last page, read as every page is.
std::optional<Refused> ReadPage(const WebRequest& request, const char* key, std::optional<std::uint64_t>* page) {
  const std::string* text = request.Param(key);
  if (text == nullptr) return std::nullopt;
  const std::string last = std::to_string(kLastPage);
  const Result<std::uint64_t, DigitsFault> read = DigitsAtMost(*text, kLastPage);
  if (!read && read.error().kind == DigitsResult::kJunk) {
    return BadRequest(ErrorWords(request, "api.series_page_junk", {key, Shown(*text), last})).kind;
  }
  // As everywhere in the server, what lies outside the atlas is 404.
  if (!read) return OutsideAtlas(ErrorWords(request, "api.series_page_beyond", {key, Shown(*text), last})).kind;
  *page = *read;
  return std::nullopt;
}

// A double as the shortest text that reads back as it; null when it is no number.
std::string Decimal(Real value) {
  const double d = static_cast<double>(value);
  if (!std::isfinite(d)) return "null";
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, d);
  return ec == std::errc() ? std::string(text, end) : "null";
}

std::string MaybeDecimal(const std::optional<Real>& value) { return value ? Decimal(*value) : "null"; }

}  // namespace

Checked<SeriesOptions> ParseSeriesRequest(const WebRequest& request) {
  SeriesOptions o;
  const std::string* figure = request.Param("figure");
  if (figure == nullptr) return BadRequest(ErrorWords(request, "api.figure_missing", {FigureKeys()}));
  o.figure = SeriesFigureNamed(*figure);
  if (o.figure == nullptr) return BadRequest(ErrorWords(request, "api.figure_unknown", {Shown(*figure), FigureKeys()}));
  if (std::optional<Refused> refused = ReadPage(request, "from", &o.from)) return Failure{std::move(*refused)};
  if (std::optional<Refused> refused = ReadPage(request, "to", &o.to)) return Failure{std::move(*refused)};
  if (o.from && o.to && *o.to < *o.from) {
    return BadRequest(ErrorWords(request, "api.series_order", {std::to_string(*o.to), std::to_string(*o.from)}));
  }
  if (const std::string* points = request.Param("points")) {
    std::uint64_t n = 0;
    if (ParseDigits(*points, &n) != DigitsResult::kNumber || n < 1 || n > kMostSeriesPoints) {
      return BadRequest(ErrorWords(request, "api.points", {Shown(*points), std::to_string(kMostSeriesPoints)}));
    }
    o.points = n;
  }
  return o;
}

std::string SeriesJson(const Series& series) {
  const bool primes = series.figure->value == &PageStats::primes;
  const bool gap = series.figure->value == &PageStats::max_gap;
  std::vector<std::string> buckets;
  buckets.reserve(series.buckets.size());
  for (const SeriesBucket& b : series.buckets) {
    WebJson json;
    const bool any = b.held > 0;
    json.Uint("first", b.pages.first)
        .Uint("last", b.pages.last)
        .Uint("first_number", b.first_number)
        .Uint("last_number", b.last_number)
        .Uint("pages", b.held)
        .MaybeUint("min", any ? std::optional<std::uint64_t>(b.least) : std::nullopt)
        .MaybeUint("max", any ? std::optional<std::uint64_t>(b.most) : std::nullopt)
        .MaybeUint("sum", any ? std::optional<std::uint64_t>(b.sum) : std::nullopt)
        .Raw("mean", any ? Decimal(b.mean) : "null")
        .Raw("expected", MaybeDecimal(b.expected));
    if (primes) json.MaybeUint("pi", b.pi).Raw("pi_minus_li", MaybeDecimal(b.pi_minus_li));
    if (gap) {
      std::vector<std::string> records;
      for (const MaximalGap& g : b.records) {
        WebJson record;
        record.Uint("gap", g.gap).Uint("prime", g.prime);
        records.push_back(record.Done());
      }
      json.MaybeUint("max_start", b.most_gap_start).Raw("cramer", MaybeDecimal(b.cramer)).Raw("records", JsonArray(records));
    }
    buckets.push_back(json.Done());
  }
  WebJson json;
  json.Text("figure", series.figure->key)
      .Bool("indexed", series.indexed)
      .Uint("from", series.pages.first)
      .Uint("to", series.pages.last)
      .Uint("width", series.width)
      .Uint("pages", series.held)
      .Raw("buckets", JsonArray(buckets));
  return json.Done();
}

}  // namespace zemtar
