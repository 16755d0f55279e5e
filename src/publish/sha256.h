#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"

namespace tolvane {

// A running SHA-256 digest.
class Sha256 {
 public:
  static Result<Sha256> start();

  void update(const void* data, size_t size);
  // The digest of everything fed so far, as 64 lower-case hexadecimal digits.
  // Ends the digest: feed nothing after it.
  std::string hex();

 private:
  struct Context;
  struct Free {
    void operator()(Context* c) const;
  };
  explicit Sha256(Context* c) : ctx_(c) {}
  std::unique_ptr<Context, Free> ctx_;
};

}  // namespace tolvane
