#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tolvane::test {

// Asks `ready` every 10 ms until it holds or `within` has passed; whether it
// held. For states another process or thread reaches in its own time: the
// caller fails with a message that names the state.
inline bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tolvane::test
