// JSON as zemtar writes it, on the command line and over HTTP alike: objects written
// field by field, strings escaped, and integers either as JSON numbers or as decimal
// strings. Which of the two is a choice of the writer: a reader in JavaScript loses
// digits of a number above 2^53, so the server writes strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/stats.h"

namespace zemtar {

enum class JsonIntegers { kNumbers, kStrings };

// The command line's rule, the same as the server's: every integer is a decimal
// string, since counts, numbers and pages pass 2^53 and a reader should not have to
// know which fields may.
inline constexpr JsonIntegers kCliJson = JsonIntegers::kStrings;

// A JSON string literal, quotes included; bytes below 0x20, quotes and backslashes
// escaped. JSON is UTF-8: bytes that are not (a file name of another encoding, say)
// each stand as U+FFFD, one for each longest start of a sequence, as Python decodes
// them with errors="replace".
std::string JsonString(std::string_view text);

// [a, b, c] of values already written as JSON.
std::string JsonArray(const std::vector<std::string>& values);

class JsonObject {
 public:
  explicit JsonObject(JsonIntegers integers = JsonIntegers::kNumbers) : integers_(integers) {}

  // A value already written as JSON.
  JsonObject& Raw(std::string_view key, std::string_view json);
  JsonObject& Text(std::string_view key, std::string_view text);
  JsonObject& Uint(std::string_view key, std::uint64_t n) { return Raw(key, Integer(n)); }
  JsonObject& Int(std::string_view key, long long n);
  JsonObject& Bool(std::string_view key, bool b) { return Raw(key, b ? "true" : "false"); }
  // The number, or null.
  JsonObject& MaybeUint(std::string_view key, const std::optional<std::uint64_t>& n);
  // The page's ten figures under their keys, in their order.
  JsonObject& Figures(const PageStats& stats);
  // The object, closed; the writer is spent.
  std::string Done();

  // An integer as this writer writes integers.
  std::string Integer(std::uint64_t n) const;

 private:
  JsonIntegers integers_;
  std::string out_;
  bool first_ = true;
};

}  // namespace zemtar
