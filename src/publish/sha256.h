#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"

// OpenSSL's digest context, named without its header.
struct evp_md_ctx_st;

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
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  explicit Sha256(evp_md_ctx_st* ctx) : ctx_(ctx) {}
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

}  // namespace tolvane
