// Clang's thread-safety annotations, as leveldb spells them, and a mutex, a scoped lock
// and a condition variable that carry them. Under clang with -Wthread-safety each
// member marked GUARDED_BY(m) may be touched only with m held, and a function marked
// REQUIRES(m) called only so; under other compilers the annotations are nothing, and
// Mutex is a std::mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#if defined(__clang__)
#define ZEMTAR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZEMTAR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZEMTAR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZEMTAR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZEMTAR_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ZEMTAR_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) ZEMTAR_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ZEMTAR_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) ZEMTAR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZEMTAR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZEMTAR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ZEMTAR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ZEMTAR_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) ZEMTAR_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ZEMTAR_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace zemtar {

// A std::mutex the analysis knows as a capability. lock() and unlock() make it
// BasicLockable, for CondVar's waits.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  // Tells the analysis that the caller holds it (a lambda run under the lock).
  void AssertHeld() ASSERT_CAPABILITY(this) {}

 private:
  std::mutex mutex_;
};

// Holds a Mutex from its making to its end.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() RELEASE() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mutex_;
};

// A condition variable that waits on a Mutex the caller holds; the mutex is given up
// while it waits and held again when the wait ends. A predicate is called with the
// mutex held: a lambda that reads guarded members says so with REQUIRES.
class CondVar {
 public:
  using Clock = std::chrono::steady_clock;

  void Wait(Mutex& mutex) REQUIRES(mutex) { cv_.wait(mutex); }
  template <typename Predicate>
  void Wait(Mutex& mutex, Predicate ready) REQUIRES(mutex) {
    cv_.wait(mutex, std::move(ready));
  }
  // False when `stop` ended the wait before `ready` held.
  template <typename Predicate>
  bool Wait(Mutex& mutex, const std::stop_token& stop, Predicate ready) REQUIRES(mutex) {
    return cv_.wait(mutex, stop, std::move(ready));
  }
  template <typename Duration>
  void WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mutex) {
    cv_.wait_until(mutex, deadline);
  }
  // False when the deadline or `stop` came before `ready` held.
  template <typename Duration, typename Predicate>
  bool WaitUntil(Mutex& mutex, const std::stop_token& stop, const std::chrono::time_point<Clock, Duration>& deadline,
                 Predicate ready) REQUIRES(mutex) {
    return cv_.wait_until(mutex, stop, deadline, std::move(ready));
  }
  void NotifyAll() { cv_.notify_all(); }
  void NotifyOne() { cv_.notify_one(); }

 private:
  std::condition_variable_any cv_;
};

}  // namespace zemtar
