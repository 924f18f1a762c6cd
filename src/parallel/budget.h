// One budget of cores and bytes that several pieces of work share: each piece takes a
// lease of what it needs before it runs and gives it back when it is done, so that
// together they never hold more than the budget. Safe to use from many threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>

#include "parallel/thread_annotations.h"

namespace zemtar {

class Budget {
 public:
  using Clock = std::chrono::steady_clock;

  // `cores` (at least 1) and `bytes` to share.
  Budget(int cores, std::size_t bytes);
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  // What one lease holds until it goes (or is moved from).
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    std::size_t Bytes() const { return bytes_; }
    // Gives it back now.
    void Release();

   private:
    friend class Budget;
    Lease(Budget* budget, int cores, std::size_t bytes) : budget_(budget), cores_(cores), bytes_(bytes) {}
    Budget* budget_ = nullptr;
    int cores_ = 0;
    std::size_t bytes_ = 0;
  };

  // A lease of `cores` (0 or 1 in practice) and `bytes`, once both are free: waits
  // until they are, and gives nothing when `stop` is requested or the deadline
  // passes first, or when they are more than the whole budget (they never will be free).
  std::optional<Lease> Take(int cores, std::size_t bytes, const std::stop_token& stop,
                            std::optional<Clock::time_point> deadline = std::nullopt) EXCLUDES(mutex_);
  // The same without waiting.
  std::optional<Lease> TryTake(int cores, std::size_t bytes) EXCLUDES(mutex_);
  // Whether a lease of that much could ever be had.
  bool Fits(int cores, std::size_t bytes) const { return cores <= cores_ && bytes <= bytes_; }

  int Cores() const { return cores_; }
  std::size_t Bytes() const { return bytes_; }
  struct Use {
    int cores = 0;
    std::size_t bytes = 0;
    int waiting = 0;  // Take calls waiting for a lease
  };
  Use Used() const EXCLUDES(mutex_);

 private:
  void Give(int cores, std::size_t bytes) EXCLUDES(mutex_);
  bool Free(int cores, std::size_t bytes) const REQUIRES(mutex_) {
    return used_.cores + cores <= cores_ && used_.bytes + bytes <= bytes_;
  }

  const int cores_;
  const std::size_t bytes_;
  mutable Mutex mutex_;
  CondVar freed_;  // told when a lease goes back
  Use used_ GUARDED_BY(mutex_);
};

}  // namespace zemtar
