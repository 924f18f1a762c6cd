// Arithmetic modulo an odd n below 2^82 in Montgomery form: a residue x stands for
// x * 2^128 mod n, so that a product needs no 128-bit division, only 64 x 64 -> 128
// multiplies. The modulus has two 64-bit limbs of which the high one is below 2^18:
// a product of two residues is three limbs (below 2^164) and is reduced by two
// word-sized Montgomery steps. The strong probable-prime test of page/prove.h runs on
// it; everything is inline because that test is the wide page kernel's hot path. Pure.
#pragma once

#include <cstdint>

#include "page/wide.h"

namespace zemtar {

class Montgomery {
 public:
  // Moduli up to this are served: psi13 is below it.
  static constexpr Wide kLimit = Wide{1} << 82;

  // n odd, 3 <= n < kLimit.
  explicit Montgomery(Wide n) : n_(n), n0_(LowOf(n)), n1_(HighOf(n)) {
    std::uint64_t inv = n0_;  // n0 * n0 = 1 mod 8: three bits right, doubled by each step
    for (int i = 0; i < 5; ++i) inv *= 2 - n0_ * inv;
    neg_inv_ = 0 - inv;
    one_ = (Wide{0} - n) % n;  // 2^128 mod n, as 2^128 - n is
    reciprocal_ = 1.0 / (static_cast<double>(n1_) * 0x1p64 + static_cast<double>(n0_));
  }

  Wide Modulus() const { return n_; }
  // The forms of 1 and of n - 1.
  Wide One() const { return one_; }
  Wide MinusOne() const { return n_ - one_; }

  // a * b / 2^128 mod n, for a and b below n.
  Wide Mul(Wide a, Wide b) const {
    const std::uint64_t a0 = LowOf(a), a1 = HighOf(a), b0 = LowOf(b), b1 = HighOf(b);
    const Wide low = Wide{a0} * b0;
    const Wide mid = (low >> 64) + Wide{a0} * b1 + Wide{a1} * b0;  // below 2^84
    return Reduce(LowOf(low), LowOf(mid), HighOf(mid) + a1 * b1);
  }
  Wide Square(Wide a) const {
    const std::uint64_t a0 = LowOf(a), a1 = HighOf(a);
    const Wide low = Wide{a0} * a0;
    const Wide mid = (low >> 64) + ((Wide{a0} * a1) << 1);
    return Reduce(LowOf(low), LowOf(mid), HighOf(mid) + a1 * a1);
  }
  // a + b mod n without a branch (a base-2 power doubles on half of its bits, at random):
  // the sum is below 2^83, so sum - n wraps into the top bit exactly when sum < n.
  Wide Add(Wide a, Wide b) const {
    const Wide reduced = a + b - n_;
    return reduced + (n_ & (0 - (reduced >> 127)));
  }
  // a * k mod n for a below n and 0 < k < 2^40: what a small base's power multiplies
  // by. The quotient is estimated in floating point (it is below 2^40, the estimate
  // off by at most one) and the remainder corrected once either way.
  Wide MulSmall(Wide a, std::uint64_t k) const {
    const Wide product = Wide{LowOf(a)} * k + (Wide{HighOf(a) * k} << 64);  // below 2^122
    // The product's three parts of 32 bits and more as signed numbers, which convert in
    // one instruction each.
    const auto high = static_cast<std::int64_t>(HighOf(product));
    const auto middle = static_cast<std::int64_t>(LowOf(product) >> 32);
    const auto low = static_cast<std::int64_t>(LowOf(product) & 0xFFFF'FFFFU);
    const double estimate =
        (static_cast<double>(high) * 0x1p64 + static_cast<double>(middle) * 0x1p32 + static_cast<double>(low)) * reciprocal_;
    const auto q = static_cast<std::uint64_t>(static_cast<std::int64_t>(estimate));
    const Wide qn = Wide{n0_} * q + (Wide{n1_ * q} << 64);
    if (qn > product) return product + n_ - qn;
    const Wide r = product - qn;
    return r >= n_ ? r - n_ : r;
  }
  // The form of k (0 <= k < 2^40, k below n).
  Wide FormOfSmall(std::uint64_t k) const { return MulSmall(one_, k); }
  // The form of x (below n): x * 2^128 mod n by 128 doublings. Not for a hot path.
  Wide FormOf(Wide x) const {
    for (int i = 0; i < 128; ++i) x = Add(x, x);
    return x;
  }
  // The form of a^e for the form `a` of a, by squaring and multiplying from the top bit
  // of e down.
  Wide Pow(Wide a, Wide e) const {
    Wide result = one_;
    for (int bit = 127; bit >= 0; --bit) {
      result = Square(result);
      if (((e >> bit) & 1) != 0) result = Mul(result, a);
    }
    return result;
  }
  // The number a form stands for.
  Wide ValueOf(Wide a) const { return Reduce(LowOf(a), HighOf(a), 0); }

 private:
  // (t0 + t1 2^64 + t2 2^128) / 2^128 mod n for a total below n * 2^128: two steps, each
  // adding the multiple of n that clears the lowest limb. The result is below 2n before
  // the last subtraction.
  Wide Reduce(std::uint64_t t0, std::uint64_t t1, std::uint64_t t2) const {
    const std::uint64_t m0 = t0 * neg_inv_;
    const Wide s0 = Wide{m0} * n0_ + t0;  // low limb 0; no carry out of 128 bits
    const Wide u = Wide{t1} + (s0 >> 64) + Wide{m0} * n1_ + (Wide{t2} << 64);
    const std::uint64_t m1 = LowOf(u) * neg_inv_;
    const Wide s1 = Wide{m1} * n0_ + LowOf(u);
    const Wide r = (u >> 64) + (s1 >> 64) + Wide{m1} * n1_;
    return r >= n_ ? r - n_ : r;
  }

  Wide n_;
  std::uint64_t n0_;
  std::uint64_t n1_;
  std::uint64_t neg_inv_ = 0;  // -n^-1 mod 2^64
  Wide one_ = 0;               // 2^128 mod n
  double reciprocal_ = 0;      // 1 / n, for MulSmall's quotients
};

}  // namespace zemtar
