#include "report/json.h"

#include <cstdio>

#include "page/figures.h"

namespace zemtar {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ", ") + values[i];
  return out + "]";
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
  out_ += first_ ? "{" : ", ";
  first_ = false;
  out_ += JsonString(key);
  out_ += ": ";
  out_ += json;
  return *this;
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view text) { return Raw(key, JsonString(text)); }

JsonObject& JsonObject::Int(std::string_view key, long long n) {
  const std::string digits = std::to_string(n);
  return Raw(key, integers_ == JsonIntegers::kStrings ? JsonString(digits) : digits);
}

JsonObject& JsonObject::MaybeUint(std::string_view key, const std::optional<std::uint64_t>& n) {
  return n ? Uint(key, *n) : Raw(key, "null");
}

JsonObject& JsonObject::Figures(const PageStats& stats) {
  for (const PageFigure& figure : kPageFigures) Uint(figure.key, stats.*figure.value);
  return *this;
}

std::string JsonObject::Done() { return (first_ ? std::string("{") : std::move(out_)) + "}"; }

std::string JsonObject::Integer(std::uint64_t n) const {
  const std::string digits = std::to_string(n);
  return integers_ == JsonIntegers::kStrings ? "\"" + digits + "\"" : digits;
}

}  // namespace zemtar
