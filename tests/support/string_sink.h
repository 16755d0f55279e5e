#pragma once

#include <string>

#include "cli/output.h"

namespace tolvane::test {

// A standard stream that keeps what is written to it.
class StringSink : public Sink {
 public:
  void write(const std::string& bytes) override { text += bytes; }
  std::string text;
};

}  // namespace tolvane::test
