#include "page/numbers.h"

#include <algorithm>
#include <array>
#include <limits>

#include "page/model.h"

namespace zemtar {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// An expression is worked out exactly: every term and every partial sum is a whole
// number below 2^kBoundBits, held in limbs of 32 bits; whatever passes that bound on
// the way is refused as kPastBound rather than clipped, so the value read is the value
// written or none.
constexpr std::size_t kLimbs = kBoundBits / 32;

class Exact {
 public:
  Exact() = default;
  explicit Exact(std::uint64_t v) {
    limbs_[0] = static_cast<std::uint32_t>(v);
    limbs_[1] = static_cast<std::uint32_t>(v >> 32);
  }
  bool IsZero() const {
    return std::all_of(limbs_.begin(), limbs_.end(), [](std::uint32_t l) { return l == 0; });
  }
  // The value when it fits 64 bits.
  std::optional<std::uint64_t> Small() const {
    for (std::size_t i = 2; i < kLimbs; ++i) {
      if (limbs_[i] != 0) return std::nullopt;
    }
    return (static_cast<std::uint64_t>(limbs_[1]) << 32) | limbs_[0];
  }
  // The value when it fits 128 bits.
  std::optional<Wide> WideValue() const {
    for (std::size_t i = 4; i < kLimbs; ++i) {
      if (limbs_[i] != 0) return std::nullopt;
    }
    Wide v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 32) | limbs_[i];
    return v;
  }
  friend bool operator<(const Exact& a, const Exact& b) {
    for (std::size_t i = kLimbs; i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i];
    }
    return false;
  }
  // this = this * m + d; false when that passes the bound.
  [[nodiscard]] bool MulAdd(std::uint32_t m, std::uint32_t d) {
    std::uint64_t carry = d;
    for (std::uint32_t& l : limbs_) {
      const std::uint64_t v = static_cast<std::uint64_t>(l) * m + carry;
      l = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    return carry == 0;
  }
  [[nodiscard]] bool Add(const Exact& b) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < kLimbs; ++i) {
      const std::uint64_t v = static_cast<std::uint64_t>(limbs_[i]) + b.limbs_[i] + carry;
      limbs_[i] = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    return carry == 0;
  }
  // this - b, for b not above this.
  void Subtract(const Exact& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < kLimbs; ++i) {
      const std::int64_t v = static_cast<std::int64_t>(limbs_[i]) - b.limbs_[i] - borrow;
      borrow = v < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(v + (borrow << 32));
    }
  }
  // a * b, or nothing when the product passes the bound.
  static std::optional<Exact> Times(const Exact& a, const Exact& b) {
    std::array<std::uint64_t, 2 * kLimbs> wide{};
    for (std::size_t i = 0; i < kLimbs; ++i) {
      if (a.limbs_[i] == 0) continue;
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < kLimbs; ++j) {
        const std::uint64_t v = static_cast<std::uint64_t>(a.limbs_[i]) * b.limbs_[j] + wide[i + j] + carry;
        wide[i + j] = v & 0xFFFF'FFFFU;
        carry = v >> 32;
      }
      wide[i + kLimbs] += carry;
    }
    Exact product;
    for (std::size_t i = 0; i < 2 * kLimbs; ++i) {
      if (i >= kLimbs) {
        if (wide[i] != 0) return std::nullopt;
      } else {
        product.limbs_[i] = static_cast<std::uint32_t>(wide[i]);
      }
    }
    return product;
  }

 private:
  std::array<std::uint32_t, kLimbs> limbs_{};
};

// A term's value, or why there is none: no number, or past the bound.
enum class TermFailure { kNone, kNotANumber, kPastBound };

// Reads the text of one number expression; every step either moves on or fails.
class NumberReader {
 public:
  NumberReader(std::string_view text, NumberSyntax syntax) : text_(text), syntax_(syntax) {}

  // The value of the whole text as a magnitude and a sign, or nothing when it is no
  // number. A text that reads as a number but passes the bound on the way gives some
  // value with PastBound() true.
  std::optional<Exact> Expression(bool& negative) {
    std::optional<Exact> value = Term();
    if (!value) return std::nullopt;
    Exact magnitude = *value;
    bool below_zero = false;
    for (;;) {
      if (at_ == text_.size()) break;
      const char op = text_[at_];
      if (op != '+' && op != '-') return std::nullopt;
      ++at_;
      const std::optional<Exact> term = Term();
      if (!term) return std::nullopt;
      const bool subtract = (op == '-') != below_zero;
      if (!subtract) {
        if (!magnitude.Add(*term)) past_bound_ = true;
      } else if (!(magnitude < *term)) {
        magnitude.Subtract(*term);
      } else {
        Exact rest = *term;
        rest.Subtract(magnitude);
        magnitude = rest;
        below_zero = !below_zero;
      }
      if (magnitude.IsZero()) below_zero = false;
    }
    negative = below_zero;
    return magnitude;
  }

  // Whether a term or a partial sum passed 2^kBoundBits.
  bool PastBound() const { return past_bound_; }

 private:
  bool Digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }

  // Digits, with single '_' or '\'' between them: 1_000_000, 1'000'000.
  std::optional<std::string> Digits() {
    std::string out;
    while (Digit()) {
      out += text_[at_++];
      if (at_ + 1 < text_.size() && (text_[at_] == '_' || text_[at_] == '\'') && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') {
        ++at_;
      }
    }
    if (out.empty()) return std::nullopt;
    return out;
  }

  // What passes the bound is marked and read on as 0, so that the rest of the text is
  // still checked for being a number.
  Exact PastBoundValue() {
    past_bound_ = true;
    return Exact();
  }

  Exact ValueOf(const std::string& digits) {
    Exact v;
    for (const char c : digits) {
      if (!v.MulAdd(10, static_cast<std::uint32_t>(c - '0'))) return PastBoundValue();
    }
    return v;
  }

  // value * 10^k.
  Exact TimesTenTo(Exact value, const Exact& k) {
    if (value.IsZero()) return value;
    // 10^k for k of the bound's bits or more passes the bound whatever it multiplies.
    const std::optional<std::uint64_t> n = k.Small();
    if (!n || *n >= kBoundBits) return PastBoundValue();
    for (std::uint64_t i = 0; i < *n; ++i) {
      if (!value.MulAdd(10, 0)) return PastBoundValue();
    }
    return value;
  }

  // base^k, by squaring.
  Exact Power(const Exact& base, const Exact& k) {
    if (k.IsZero()) return Exact(1);
    if (base.IsZero() || (!(Exact(1) < base))) return base;  // 0^k = 0, 1^k = 1
    // From 2 up, base^k passes 2^kBoundBits once k reaches kBoundBits.
    const std::optional<std::uint64_t> n = k.Small();
    if (!n || *n >= kBoundBits) return PastBoundValue();
    Exact result(1);
    Exact square = base;
    for (std::uint64_t e = *n;;) {
      if ((e & 1) != 0) {
        const std::optional<Exact> r = Exact::Times(result, square);
        if (!r) return PastBoundValue();
        result = *r;
      }
      e >>= 1;
      if (e == 0) break;
      const std::optional<Exact> s = Exact::Times(square, square);
      if (!s) return PastBoundValue();
      square = *s;
    }
    return result;
  }

  // A term: digits; digits.digits e digits (4.5e9); digits e digits; digits ^ digits;
  // and, grouped, 1.000.000 or 1,000,000.
  std::optional<Exact> Term() {
    std::optional<std::string> digits = Digits();
    if (!digits) return std::nullopt;
    const char separator = GroupSeparator(syntax_.grouping);
    if (separator == ',' && At(',')) return Grouping(*digits, ',');
    if (separator == '.' && At(',')) return OtherGrouping();
    // A point: the decimal point of a mantissa, or German grouping.
    std::size_t fraction = 0;
    if (At('.')) {
      const std::size_t point = at_;
      ++at_;
      const std::optional<std::string> after = Digits();
      if (!after) return std::nullopt;
      if (At('e') || At('E')) {
        *digits += *after;
        fraction = after->size();
      } else if (separator == '.') {
        at_ = point;
        return Grouping(*digits, '.');
      } else if (separator == ',' && after->size() == 3) {
        return OtherGrouping();
      } else {
        return std::nullopt;
      }
    }
    if (At('e') || At('E')) {
      ++at_;
      const std::optional<std::string> exponent_digits = Digits();
      if (!exponent_digits) return std::nullopt;
      const Exact exponent = ValueOf(*exponent_digits);
      if (exponent < Exact(fraction)) {
        // 4.55e1 is a whole number only if the digits that stay behind the point are 0.
        const std::size_t drop = fraction - static_cast<std::size_t>(*exponent.Small());
        if (digits->find_first_not_of('0', digits->size() - drop) != std::string::npos) return std::nullopt;
        digits->resize(digits->size() - drop);
        return ValueOf(*digits);
      }
      Exact shift = exponent;
      shift.Subtract(Exact(fraction));
      return TimesTenTo(ValueOf(*digits), shift);
    }
    const Exact value = ValueOf(*digits);
    if (At('^')) {
      ++at_;
      const std::optional<std::string> exponent_digits = Digits();
      if (!exponent_digits) return std::nullopt;
      return Power(value, ValueOf(*exponent_digits));
    }
    return value;
  }

 public:
  // Whether the text failed for the separator of the other grouping.
  bool OtherGroupingSeen() const { return other_grouping_; }

 private:
  bool At(char c) const { return at_ < text_.size() && text_[at_] == c; }

  std::optional<Exact> OtherGrouping() {
    other_grouping_ = true;
    return std::nullopt;
  }

  // 1.000.000 or 1,000,000: the first group of one to three digits, then groups of
  // exactly three.
  std::optional<Exact> Grouping(const std::string& first, char separator) {
    if (first.size() > 3) return std::nullopt;
    std::string digits = first;
    while (At(separator)) {
      ++at_;
      std::size_t n = 0;
      while (Digit() && n < 4) {
        digits += text_[at_++];
        ++n;
      }
      if (n != 3) return std::nullopt;
    }
    // 1,000.5 or 1.000,5: the other separator after a grouping.
    if (At(separator == '.' ? ',' : '.')) return OtherGrouping();
    return ValueOf(digits);
  }

  bool other_grouping_ = false;
  bool past_bound_ = false;
  std::string_view text_;
  NumberSyntax syntax_;
  std::size_t at_ = 0;
};

}  // namespace

Result<std::uint64_t, NumberError> ReadNumber(std::string_view text, NumberSyntax syntax) {
  bool negative = false;
  NumberReader reader(text, syntax);
  const std::optional<Exact> value = reader.Expression(negative);
  if (!value) return Failure{reader.OtherGroupingSeen() ? NumberError::kOtherGrouping : NumberError::kNotANumber};
  if (reader.PastBound()) return Failure{NumberError::kPastBound};
  if (negative) return Failure{NumberError::kNegative};
  const std::optional<std::uint64_t> small = value->Small();
  if (!small) return Failure{NumberError::kBeyond};
  return *small;
}

Result<Wide, NumberError> ReadWideNumber(std::string_view text, NumberSyntax syntax) {
  bool negative = false;
  NumberReader reader(text, syntax);
  const std::optional<Exact> value = reader.Expression(negative);
  if (!value) return Failure{reader.OtherGroupingSeen() ? NumberError::kOtherGrouping : NumberError::kNotANumber};
  if (reader.PastBound()) return Failure{NumberError::kPastBoundWide};
  if (negative) return Failure{NumberError::kNegative};
  const std::optional<Wide> wide = value->WideValue();
  if (!wide || *wide >= kPsi13) return Failure{NumberError::kBeyondPsi13};
  return *wide;
}

Result<std::uint64_t, NumberError> PageHolding(std::uint64_t n) {
  const std::uint64_t page = n / kNumbersPerAtlasPage;
  if (page > kLastPage) return Failure{NumberError::kNumberBeyondLastPage};
  return page;
}

Result<std::uint64_t, NumberError> ReadPage(std::string_view text) {
  Result<std::uint64_t, NumberError> page = ReadNumber(text);
  if (page && *page > kLastPage) return Failure{NumberError::kBeyondLastPage};
  return page;
}

namespace {

// One side of the range `item` of a page list (or the whole item when it is one
// page). The words of a failure of a side name what was written: the item when the
// side is no number or the item starts below 0, else the side.
Result<std::uint64_t, PagesError> PageOfList(std::string_view side, std::string_view item, std::uint64_t last_page) {
  const Result<std::uint64_t, NumberError> page = ReadNumber(side);
  if (!page) {
    PagesError failure{page.error(), std::string(side)};
    if (side != item) {
      if (failure.kind == NumberError::kNotANumber) failure = {NumberError::kNotAPageOrRange, std::string(item)};
      if (item.front() == '-') failure = {NumberError::kBelowFirstPage, std::string(item)};
    }
    return Failure{failure};
  }
  if (*page > last_page) {
    const NumberError kind = last_page == kLastPage ? NumberError::kBeyondLastPage : NumberError::kBeyondWideLastPage;
    return Failure{PagesError{kind, std::to_string(*page)}};
  }
  return *page;
}

// One item of a page list: a page P or a range P-Q.
Result<PageRange, PagesError> RangeOfList(std::string_view item, std::uint64_t last_page) {
  const std::size_t dash = item.find('-');
  const Result<std::uint64_t, PagesError> first = PageOfList(item.substr(0, dash), item, last_page);
  if (!first) return Failure{first.error()};
  if (dash == std::string_view::npos) return PageRange{*first, *first};
  const Result<std::uint64_t, PagesError> last = PageOfList(item.substr(dash + 1), item, last_page);
  if (!last) return Failure{last.error()};
  if (*last < *first) return Failure{PagesError{NumberError::kRangeBackwards, std::string(item)}};
  return PageRange{*first, *last};
}

// A page list whose pages go up to last_page.
Result<std::vector<PageRange>, PagesError> PagesUpTo(std::string_view text, std::uint64_t last_page) {
  std::vector<PageRange> ranges;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const Result<PageRange, PagesError> range = RangeOfList(text.substr(at, comma - at), last_page);
    if (!range) return Failure{range.error()};
    ranges.push_back(*range);
    at = comma + 1;
  }
  return ranges;
}

}  // namespace

Result<std::vector<PageRange>, PagesError> ReadPages(std::string_view text) { return PagesUpTo(text, kLastPage); }

Result<std::vector<PageRange>, PagesError> ReadWidePages(std::string_view text) { return PagesUpTo(text, kWideLastPage); }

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

std::vector<PageRange> MergedRanges(std::vector<PageRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const PageRange& a, const PageRange& b) { return a.first < b.first; });
  std::vector<PageRange> merged;
  for (const PageRange& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::optional<std::pair<std::string_view, std::string_view>> SplitNumberRange(std::string_view text) {
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, dots), text.substr(dots + 2)};
}

}  // namespace zemtar
