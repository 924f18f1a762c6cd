#include "parallel/budget.h"

#include <algorithm>
#include <utility>

namespace zemtar {

Budget::Budget(int cores, std::size_t bytes) : cores_(std::max(cores, 1)), bytes_(bytes) {}

Budget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), cores_(other.cores_), bytes_(other.bytes_) {}

Budget::Lease& Budget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    cores_ = other.cores_;
    bytes_ = other.bytes_;
  }
  return *this;
}

Budget::Lease::~Lease() { Release(); }

void Budget::Lease::Release() {
  if (budget_ != nullptr) std::exchange(budget_, nullptr)->Give(cores_, bytes_);
}

std::optional<Budget::Lease> Budget::Take(int cores, std::size_t bytes, const std::stop_token& stop,
                                          std::optional<Clock::time_point> deadline) {
  cores = std::max(cores, 0);
  if (!Fits(cores, bytes)) return std::nullopt;
  const MutexLock lock(&mutex_);
  ++used_.waiting;
  const auto free = [&]() REQUIRES(mutex_) { return Free(cores, bytes); };
  const bool got = deadline ? freed_.WaitUntil(mutex_, stop, *deadline, free) : freed_.Wait(mutex_, stop, free);
  --used_.waiting;
  if (!got) return std::nullopt;
  used_.cores += cores;
  used_.bytes += bytes;
  return Lease(this, cores, bytes);
}

std::optional<Budget::Lease> Budget::TryTake(int cores, std::size_t bytes) {
  cores = std::max(cores, 0);
  const MutexLock lock(&mutex_);
  if (!Free(cores, bytes)) return std::nullopt;
  used_.cores += cores;
  used_.bytes += bytes;
  return Lease(this, cores, bytes);
}

Budget::Use Budget::Used() const {
  const MutexLock lock(&mutex_);
  return used_;
}

void Budget::Give(int cores, std::size_t bytes) {
  {
    const MutexLock lock(&mutex_);
    used_.cores -= cores;
    used_.bytes -= bytes;
  }
  freed_.NotifyAll();
}

}  // namespace zemtar
