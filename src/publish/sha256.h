#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"

namespace tolvane {

// SHA-256 of a file's content, as 64 lower-case hexadecimal digits.
Result<std::string> sha256File(const std::string& path);

// A running SHA-256 digest: OpenSSL's (sha256_openssl.cpp), or the system's
// on Windows (sha256_windows.cpp).
class Sha256 {
 public:
  static Result<Sha256> start();

  // Feeds bytes. A failure is kept and reported by hex(), so that a digest
  // the system could not take is never mistaken for a right one.
  void update(const void* data, size_t size);
  // The digest of everything fed so far, as 64 lower-case hexadecimal digits,
  // or the error of a failed step. Ends the digest: anything fed after it,
  // and a second call, give an error.
  Result<std::string> hex();

 private:
  // Each implementation's own state, behind a name of ours.
  struct Context;
  struct Free {
    void operator()(Context* ctx) const;
  };
  explicit Sha256(Context* ctx) : ctx_(ctx) {}
  // Each implementation's own calls: false when the system reports a failure.
  bool feed(const void* data, size_t size);
  bool finish(unsigned char digest[32]);

  std::unique_ptr<Context, Free> ctx_;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace tolvane
