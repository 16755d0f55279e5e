#pragma once

#include <chrono>

namespace tolvane {

// Elapsed time and pauses, behind a seam so that tests of polling and retry
// loops need not sleep.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;

  // The real clock.
  static Clock& system();
};

}  // namespace tolvane
