#pragma once

// The folders to remove on an interrupt, kept ready for a signal or console
// handler: fixed storage, and slots claimed and released atomically so that
// the handler only ever reads a complete path.

#include <atomic>
#include <cstddef>

namespace tolvane::platform {

template <class Char, size_t PathMax>
class InterruptSlots {
 public:
  static constexpr int kSlots = 8;

  // Gives a slot for the path, or -1 when it is too long or none is free.
  int add(const Char* path, size_t length) {
    if (length >= PathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
      int expected = kFree;
      if (!slots_[i].state.compare_exchange_strong(expected, kFilling)) continue;
      for (size_t k = 0; k < length; ++k) slots_[i].path[k] = path[k];
      slots_[i].path[length] = Char(0);
      slots_[i].state.store(kActive);
      return i;
    }
    return -1;
  }

  void remove(int slot) {
    if (slot >= 0 && slot < kSlots) slots_[slot].state.store(kFree);
  }

  // Calls f with every complete path; safe inside a handler.
  template <class F>
  void forEach(F f) {
    for (auto& s : slots_) {
      if (s.state.load() == kActive) f(s.path);
    }
  }

 private:
  enum : int { kFree, kFilling, kActive };
  struct Slot {
    std::atomic<int> state{kFree};
    Char path[PathMax];
  };
  Slot slots_[kSlots];
};

}  // namespace tolvane::platform
