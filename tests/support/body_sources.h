#pragma once

// Request bodies made as they are read, for the transport's tests: any size
// without holding it, and one that fails.

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "http/transport.h"

namespace tolvane::test {

// Byte i is i % 251; `size` bytes in all, however large.
class PatternSource : public http::BodySource {
 public:
  explicit PatternSource(uint64_t size) : size_(size) {}
  Result<size_t> read(char* buf, size_t n) override {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos_));
    for (size_t i = 0; i < take; ++i) buf[i] = static_cast<char>((pos_ + i) % 251);
    pos_ += take;
    return take;
  }
  bool rewind() override {
    pos_ = 0;
    ++rewinds;
    return true;
  }
  int rewinds = 0;

  // The first n bytes of the pattern.
  static std::string bytes(uint64_t n) {
    std::string out(static_cast<size_t>(n), '\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i % 251);
    return out;
  }

 private:
  uint64_t size_;
  uint64_t pos_ = 0;
};

// A body whose file cannot be read.
class FailingSource : public http::BodySource {
 public:
  Result<size_t> read(char*, size_t) override {
    return Error::make("open build.zip: access is denied");
  }
};

}  // namespace tolvane::test
