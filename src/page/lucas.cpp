// The Baillie-PSW test on its own arithmetic: a product of two residues is formed in
// full as 256 bits, and its high part (below 2^36 for a modulus below 2^82) is folded
// into the low one through 2^128 mod n and the compiler's 128-bit remainder. Lucas
// sequences U and V with P = 1 and Q = (1 - D) / 4 are walked by the doubling formulas.
#include "page/lucas.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace zemtar {
namespace {

using U64 = std::uint64_t;

// Residues modulo n, 3 <= n < 2^82, as plain numbers in [0, n).
class PlainModulus {
 public:
  explicit PlainModulus(Wide n) : n_(n), r128_(((~Wide{0}) % n + 1) % n) {}
  Wide N() const { return n_; }
  Wide Mul(Wide a, Wide b) const {
    // a * b = high * 2^128 + low from the four 64-bit partial products.
    const Wide a_lo = a & ~U64{0}, a_hi = a >> 64, b_lo = b & ~U64{0}, b_hi = b >> 64;
    const Wide ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
    const Wide cross = lh + hl;  // both below 2^82
    Wide low = ll + (cross << 64);
    const Wide carry = low < ll ? 1 : 0;
    const Wide high = hh + (cross >> 64) + carry;  // below 2^36
    return ((high * r128_) % n_ + low % n_) % n_;
  }
  Wide Add(Wide a, Wide b) const { return (a + b) % n_; }
  Wide Sub(Wide a, Wide b) const { return a >= b ? a - b : a + (n_ - b); }
  Wide Half(Wide a) const { return (a & 1) != 0 ? (a + n_) >> 1 : a >> 1; }
  Wide Pow(Wide base, Wide e) const {
    Wide result = 1;
    for (; e != 0; e >>= 1) {
      if ((e & 1) != 0) result = Mul(result, base);
      base = Mul(base, base);
    }
    return result;
  }
  // The residue of a signed small number.
  Wide Of(std::int64_t k) const {
    const Wide magnitude = static_cast<Wide>(k < 0 ? -k : k) % n_;
    return k < 0 && magnitude != 0 ? n_ - magnitude : magnitude;
  }

 private:
  Wide n_;
  Wide r128_;  // 2^128 mod n
};

bool StrongBaseTwo(const PlainModulus& m) {
  const Wide n = m.N();
  Wide d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  Wide x = m.Pow(2, d);
  if (x == 1 || x == n - 1) return true;
  for (int r = 1; r < s; ++r) {
    x = m.Mul(x, x);
    if (x == n - 1) return true;
  }
  return false;
}

// The Jacobi symbol (a / n) for odd n > 0.
int Jacobi(Wide a, Wide n) {
  a %= n;
  int sign = 1;
  while (a != 0) {
    while ((a & 1) == 0) {
      a >>= 1;
      const auto r = static_cast<unsigned>(n & 7);
      if (r == 3 || r == 5) sign = -sign;
    }
    const Wide t = a;
    a = n;
    n = t;
    if ((a & 3) == 3 && (n & 3) == 3) sign = -sign;
    a %= n;
  }
  return n == 1 ? sign : 0;
}

bool IsSquare(Wide n) {
  auto root = static_cast<Wide>(std::sqrt(static_cast<long double>(n)));
  while (root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
  return root * root == n;
}

// The strong Lucas test with P = 1, Q = (1 - D) / 4 for Selfridge's D: n + 1 = d 2^s;
// n passes when U_d = 0 or V_(d 2^r) = 0 for some r < s.
bool StrongLucas(const PlainModulus& m, std::int64_t D) {
  const Wide n = m.N();
  const Wide d_mod = m.Of(D), q_mod = m.Of((1 - D) / 4);
  Wide d = n + 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  int top = 127;
  while (((d >> top) & 1) == 0) --top;
  Wide u = 1, v = 1, qk = q_mod;  // U_1, V_1 (= P), Q^1
  for (int bit = top - 1; bit >= 0; --bit) {
    u = m.Mul(u, v);                        // U_2k = U_k V_k
    v = m.Sub(m.Mul(v, v), m.Add(qk, qk));  // V_2k = V_k^2 - 2 Q^k
    qk = m.Mul(qk, qk);
    if (((d >> bit) & 1) == 0) continue;
    const Wide u_next = m.Half(m.Add(u, v));  // U_2k+1 = (P U_2k + V_2k) / 2
    v = m.Half(m.Add(m.Mul(d_mod, u), v));    // V_2k+1 = (D U_2k + P V_2k) / 2
    u = u_next;
    qk = m.Mul(qk, q_mod);
  }
  if (u == 0) return true;
  for (int r = 0; r < s; ++r) {
    if (v == 0) return true;
    v = m.Sub(m.Mul(v, v), m.Add(qk, qk));
    qk = m.Mul(qk, qk);
  }
  return false;
}

}  // namespace

bool IsPrimeByLucas(Wide n) {
  if (n >= (Wide{1} << 82)) throw std::out_of_range("the Lucas check serves numbers below 2^82");
  if (n < 2) return false;
  for (const unsigned p : {2U, 3U, 5U, 7U, 11U, 13U, 17U, 19U, 23U, 29U, 31U, 37U, 41U, 43U, 47U, 53U}) {
    if (n % p == 0) return n == p;
  }
  const PlainModulus m(n);
  if (!StrongBaseTwo(m) || IsSquare(n)) return false;
  std::int64_t D = 5;  // 5, -7, 9, -11, ... until (D / n) = -1
  for (;;) {
    const int j = Jacobi(m.Of(D), n);
    if (j == -1) break;
    // (D / n) = 0: |D| and n share a factor, a proper one unless |D| is n itself.
    if (j == 0 && static_cast<Wide>(D < 0 ? -D : D) != n) return false;
    D = D > 0 ? -(D + 2) : -D + 2;
  }
  return StrongLucas(m, D);
}

}  // namespace zemtar
