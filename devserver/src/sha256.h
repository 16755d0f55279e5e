#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace devserver {

// Incremental SHA-256, so that an upload is hashed while it streams in.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const char* data, std::size_t len);
  // The digest as 64 lower-case hexadecimal digits; empty if the digest
  // could not be computed. Call once.
  std::string hexDigest();

 private:
  evp_md_ctx_st* ctx_;
  bool ok_;
};

}  // namespace devserver
