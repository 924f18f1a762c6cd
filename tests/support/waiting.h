// Waits between threads, every one bounded: a flag one thread raises, a callback that
// wakes the waiters, and the bound the tests of the live atlas wait for at most.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zemtar::testing {

// A flag that one thread raises and others wait for, bounded.
class Signal {
 public:
  void Raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    raised_cv_.notify_all();
  }
  bool Raised() {
    std::lock_guard lock(mutex_);
    return raised_;
  }
  bool WaitFor(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return raised_cv_.wait_for(lock, bound, [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable raised_cv_;
  bool raised_ = false;
};

// Calls `ready` of a cache: the tests wait on it for the state they check.
struct Told {
  std::mutex mutex;
  std::condition_variable cv;
  void Tell() {
    std::lock_guard lock(mutex);
    cv.notify_all();
  }
};

// The most any one wait of these tests takes: far beyond what a loaded machine needs.
inline constexpr auto kBound = std::chrono::seconds(120);
// The most a wait for a real prime count takes: the count runs at the lowest priority,
// so that on a machine loaded four times over a count of a second takes minutes.
inline constexpr auto kCountBound = std::chrono::seconds(900);

}  // namespace zemtar::testing
