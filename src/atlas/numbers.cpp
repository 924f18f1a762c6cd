#include "atlas/numbers.h"

#include <algorithm>
#include <limits>

#include "page/model.h"

namespace zemtar {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> Digits(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> ParseNumber(std::string_view text, std::string* why, NumberSyntax /*syntax*/) {
  const std::string shown(text);
  const auto not_a_number = [&] {
    *why = "'" + shown + "' is not a number (digits, or AeB such as 1e12 or 4.5e6)";
    return std::nullopt;
  };
  const auto too_large = [&] {
    *why = "'" + shown + "' is 2^64 or more";
    return std::nullopt;
  };
  const std::size_t e = text.find_first_of("eE");
  std::string_view mantissa_text = text.substr(0, e);
  // A decimal point in the mantissa moves the exponent: 4.5e6 is 45e5.
  std::string digits(mantissa_text);
  std::uint64_t shift = 0;
  if (const std::size_t point = digits.find('.'); point != std::string::npos && e != std::string_view::npos) {
    shift = digits.size() - point - 1;
    digits.erase(point, 1);
    if (point == 0 || shift == 0) return not_a_number();
  }
  const bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!all_digits) return not_a_number();
  std::optional<std::uint64_t> exponent = e == std::string_view::npos ? std::optional<std::uint64_t>(0) : Digits(text.substr(e + 1));
  if (!exponent) return not_a_number();
  if (*exponent < shift) return not_a_number();  // 4.55e1 is no whole number
  const std::optional<std::uint64_t> mantissa = Digits(digits);
  if (!mantissa) return too_large();
  std::uint64_t value = *mantissa;
  for (std::uint64_t i = 0; i < *exponent - shift && value != 0; ++i) {
    if (value > kMax / 10) return too_large();
    value *= 10;
  }
  return value;
}

std::optional<std::uint64_t> PageOfNumber(std::uint64_t n, std::string* why) {
  const std::uint64_t page = n / kPageStride;
  if (page > kLastPage) {
    *why = "the number " + std::to_string(n) + " lies beyond the last page (" + std::to_string(kLastPage) +
           ", up to " + std::to_string(kLastPage * kPageStride + kPageStride - 1) + ")";
    return std::nullopt;
  }
  return page;
}

std::optional<std::vector<PageRange>> ParsePages(std::string_view text, std::string* why) {
  std::vector<PageRange> ranges;
  const auto page = [&](std::string_view item) -> std::optional<std::uint64_t> {
    std::optional<std::uint64_t> p = ParseNumber(item, why);
    if (p && *p > kLastPage) {
      *why = "page " + std::to_string(*p) + " is beyond the last page " + std::to_string(kLastPage);
      return std::nullopt;
    }
    return p;
  };
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view item = text.substr(at, comma - at);
    const std::size_t dash = item.find('-');
    const auto first = page(item.substr(0, dash));
    if (!first) return std::nullopt;
    std::uint64_t last = *first;
    if (dash != std::string_view::npos) {
      const auto to = page(item.substr(dash + 1));
      if (!to) return std::nullopt;
      if (*to < *first) {
        *why = "the range '" + std::string(item) + "' ends before it starts";
        return std::nullopt;
      }
      last = *to;
    }
    ranges.push_back({*first, last});
    at = comma + 1;
  }
  return ranges;
}

PageList::PageList(std::vector<PageRange> ranges) : ranges_(std::move(ranges)) {
  for (const PageRange& r : ranges_) {
    starts_.push_back(count_);
    count_ += r.Count();
  }
}

std::uint64_t PageList::At(std::uint64_t index) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), index);
  const std::size_t k = static_cast<std::size_t>(it - starts_.begin()) - 1;
  return ranges_[k].first + (index - starts_[k]);
}

std::string Grouped(std::uint64_t n, char separator) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), 1, separator);
  return digits;
}

}  // namespace zemtar
