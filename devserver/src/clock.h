#pragma once

#include <chrono>
#include <functional>

namespace devserver {

// Time source for expiries; tests hand in one they can move forward.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

inline Clock systemClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace devserver
