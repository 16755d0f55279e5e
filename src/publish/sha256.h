#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"

namespace tolvane {

// A running SHA-256 digest: OpenSSL's (sha256_openssl.cpp), or the system's
// on Windows (sha256_windows.cpp).
class Sha256 {
 public:
  static Result<Sha256> start();

  void update(const void* data, size_t size);
  // The digest of everything fed so far, as 64 lower-case hexadecimal digits.
  // Ends the digest: feed nothing after it.
  std::string hex();

 private:
  // Each implementation's own state, behind a name of ours.
  struct Context;
  struct Free {
    void operator()(Context* ctx) const;
  };
  explicit Sha256(Context* ctx) : ctx_(ctx) {}
  std::unique_ptr<Context, Free> ctx_;
};

}  // namespace tolvane
