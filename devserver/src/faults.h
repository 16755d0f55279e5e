#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace devserver {

// Failures that tests switch on to see how clients cope.
class Faults {
 public:
  static constexpr int kMaxDelayMs = 600000;
  static bool isFailureStatus(long status) { return status >= 400 && status <= 599; }

  // The next `count` storage uploads answer `status`.
  void failUploads(int count, int status);
  // The status the current upload must fail with, if one is still due.
  std::optional<int> takeUploadFailure();

  // Added before answering each request.
  void setDelay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }
  std::chrono::milliseconds delay() const { return std::chrono::milliseconds(delayMs_.load()); }

 private:
  std::mutex mu_;
  int failCount_ = 0;
  int failStatus_ = 500;
  std::atomic<std::chrono::milliseconds::rep> delayMs_{0};
};

}  // namespace devserver
