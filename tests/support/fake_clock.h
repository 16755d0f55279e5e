#pragma once

#include <vector>

#include "base/clock.h"

namespace tolvane::test {

// A clock that only moves when the code under test sleeps, and remembers
// every pause.
class FakeClock : public Clock {
 public:
  time_point now() override { return t; }
  void sleep(std::chrono::milliseconds d) override {
    sleeps.push_back(d.count());
    t += d;
  }
  time_point t{std::chrono::hours(1)};
  std::vector<long> sleeps;
};

}  // namespace tolvane::test
