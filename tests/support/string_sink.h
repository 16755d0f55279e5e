#pragma once

#include <string>

#include "cli/output.h"

namespace tolvane::test {

// A standard stream that keeps what is written to it, or, with `full` set,
// takes nothing, as a full disk does.
class StringSink : public Sink {
 public:
  Error write(const std::string& bytes) override {
    if (full) return Error::make("no space left on device");
    text += bytes;
    return {};
  }
  std::string text;
  bool full = false;
};

}  // namespace tolvane::test
