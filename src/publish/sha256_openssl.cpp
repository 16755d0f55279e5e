#include "publish/sha256.h"

#include <openssl/evp.h>

#include "base/hex.h"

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

void Sha256::update(const void* data, size_t size) { EVP_DigestUpdate(ctx_->md, data, size); }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx_->md, digest, &len);
  return hexLower(digest, len);
}

}  // namespace tolvane
