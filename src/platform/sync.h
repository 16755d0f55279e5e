#pragma once

// The lock and the condition variable that the packing threads hand work
// through. On Windows they are the system's slim lock and condition variable:
// the C++ runtime there builds its own on kernel semaphores and events, so
// every wait and wake-up is a system call (under Wine, a round trip to the
// wineserver), where the system's cost nothing until a thread must sleep.
// Elsewhere they are the standard ones.

#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

namespace tolvane::platform {

#ifdef _WIN32

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();
  bool try_lock();

 private:
  friend class ConditionVariable;
  void* lock_ = nullptr;  // an SRWLOCK, which is one pointer, zero when free
};

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;
  // Releases the lock while asleep; may wake without a notification.
  void wait(std::unique_lock<Mutex>& lock);
  template <typename Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  void notify_one();
  void notify_all();

 private:
  void* cv_ = nullptr;  // a CONDITION_VARIABLE, likewise one pointer
};

#else

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif

}  // namespace tolvane::platform
