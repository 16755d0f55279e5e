#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace devserver {

// Time source for expiries; tests hand in one they can move forward.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

inline Clock systemClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

// Pauses (the injected delay before answers); tests hand in one that records.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

inline Sleeper systemSleeper() {
  return [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

}  // namespace devserver
