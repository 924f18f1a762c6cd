#include "report/json.h"

#include <cstdio>

#include "page/figures.h"

namespace zemtar {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it
// starts with none; *taken then gets the bytes of the longest start of one (at least
// 1), which stand for one replacement character, as Unicode advises and as Python's
// decoder replaces them.
std::size_t Utf8Sequence(std::string_view text, std::size_t* taken) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    *taken = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i < length && i < text.size(); ++i) {
    const unsigned char b = byte(i);
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) break;
  }
  if (i == length) return length;
  *taken = i;
  return 0;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text.front();
    const auto u = static_cast<unsigned char>(c);
    std::size_t taken = 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else if (const std::size_t length = Utf8Sequence(text, &taken); length > 0) {
      out += text.substr(0, length);
      taken = length;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
    }
    text.remove_prefix(taken);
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
