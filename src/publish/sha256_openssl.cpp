#include "publish/sha256.h"

#include <openssl/evp.h>

#include <cstring>

namespace tolvane {

struct Sha256::Context {
  EVP_MD_CTX* md;
};

void Sha256::Free::operator()(Context* ctx) const {
  EVP_MD_CTX_free(ctx->md);
  delete ctx;
}

Result<Sha256> Sha256::start() {
  Sha256 sha(new Context{EVP_MD_CTX_new()});
  if (!sha.ctx_->md || EVP_DigestInit_ex(sha.ctx_->md, EVP_sha256(), nullptr) != 1) {
    return Error::make("sha256: cannot start the digest");
  }
  return sha;
}

bool Sha256::feed(const void* data, size_t size) {
  return EVP_DigestUpdate(ctx_->md, data, size) == 1;
}

bool Sha256::finish(unsigned char digest[32]) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx_->md, out, &len) != 1 || len != 32) return false;
  std::memcpy(digest, out, 32);
  return true;
}

}  // namespace tolvane
