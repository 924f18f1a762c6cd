/*
 * Chooses between a sieve from a known count and primecount, for counting primes and for finding
 * the k-th one.
 */
#include "atlas/pi.h"

#include <primecount.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace zemtar {

// An empty stop token can never request a stop, which the dereference relies on.
std::uint64_t Pi(std::uint64_t n) { return *Pi(n, PlanPi(n), 0, {}); }

std::optional<std::uint64_t> Pi(std::uint64_t n, const PiPlan& plan, int threads, const std::stop_token& stop) {
  if (plan.sieve) return PiFromCheckpoint(n, plan.from, threads, stop);
  return Primecount(n);
}

std::uint64_t Primecount(std::uint64_t n) {
  if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::uint64_t>(primecount::pi(static_cast<std::int64_t>(n)));
  }
  // primecount answers in decimal beyond 2^63; anything but digits is no count.
  const std::string count = primecount::pi(std::to_string(n));
  std::size_t used = 0;
  const std::uint64_t value = std::stoull(count, &used);
  // std::stoull accepts a sign and stops quietly at trailing text: "-5" would wrap to a huge value
  // with every character used, so the digits are checked too.
  if (used != count.size() || count.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("primecount gave no count: " + count);
  }
  return value;
}

Result<std::uint64_t, NthPrimeError> NthPrime(std::uint64_t k, int threads) {
  if (k == 0) return Failure{NthPrimeError::kZero};
  // Near a published count a short walk from it, even past primecount's reach.
  if (const std::optional<std::uint64_t> near = NthPrimeFromCheckpoint(k)) return *near;
  // This bound also keeps k within int64_t for the cast below.
  if (k > kLastNthPrime) return Failure{NthPrimeError::kBeyondReach};
  // The setting is process-wide and outlasts this call; 0 leaves it as it was.
  if (threads > 0) primecount::set_num_threads(threads);
  return static_cast<std::uint64_t>(primecount::nth_prime(static_cast<std::int64_t>(k)));
}

}  // namespace zemtar
