#include "page/primality.h"

#include <array>

namespace zemtar {
namespace {

__extension__ using Wide = unsigned __int128;

// Arithmetic modulo an odd n in Montgomery form (x stands for x * 2^64 mod n), so
// that a product needs no 128-bit division. The reduction takes the high halves
// only, which keeps it exact for every n below 2^64.
class Montgomery {
 public:
  explicit Montgomery(std::uint64_t n) : n_(n) {
    std::uint64_t inv = n;  // Newton's iteration for n^-1 mod 2^64
    for (int i = 0; i < 5; ++i) inv *= 2 - n * inv;
    inv_ = inv;
    one_ = (0 - n) % n;  // 2^64 mod n
    r2_ = static_cast<std::uint64_t>(static_cast<Wide>(one_) * one_ % n);
  }
  std::uint64_t Mul(std::uint64_t a, std::uint64_t b) const {
    const Wide t = static_cast<Wide>(a) * b;
    const std::uint64_t m = static_cast<std::uint64_t>(t) * inv_;
    const auto high = static_cast<std::uint64_t>(t >> 64);
    const auto mn_high = static_cast<std::uint64_t>((static_cast<Wide>(m) * n_) >> 64);
    return high >= mn_high ? high - mn_high : high + (n_ - mn_high);
  }
  std::uint64_t To(std::uint64_t a) const { return Mul(a % n_, r2_); }
  std::uint64_t One() const { return one_; }
  std::uint64_t MinusOne() const { return n_ - one_; }
  std::uint64_t Pow(std::uint64_t base, std::uint64_t exp) const {
    std::uint64_t result = one_;
    while (exp > 0) {
      if (exp & 1) result = Mul(result, base);
      base = Mul(base, base);
      exp >>= 1;
    }
    return result;
  }

 private:
  std::uint64_t n_;
  std::uint64_t inv_ = 0;
  std::uint64_t one_ = 0;
  std::uint64_t r2_ = 0;
};

}  // namespace

bool IsPrime(std::uint64_t n) {
  if (n < 2) return false;
  constexpr std::array<std::uint64_t, 15> kSmall = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
  constexpr std::array<std::uint64_t, 7> kBases = {2, 325, 9375, 28178, 450775, 9780504, 1795265022};
  for (const std::uint64_t p : kSmall) {
    if (n % p == 0) return n == p;
  }
  if (n < 53 * 53) return true;
  std::uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  const Montgomery mont(n);
  for (const std::uint64_t a : kBases) {
    if (a % n == 0) continue;
    std::uint64_t x = mont.Pow(mont.To(a), d);
    if (x == mont.One() || x == mont.MinusOne()) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; ++r) {
      x = mont.Mul(x, x);
      if (x == mont.MinusOne()) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

}  // namespace zemtar
