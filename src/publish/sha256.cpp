#include "publish/sha256.h"

#include <openssl/evp.h>

namespace tolvane {

// The OpenSSL context stands behind our own name so that the header needs no
// OpenSSL include.
struct Sha256::Context {
  EVP_MD_CTX* md;
};

void Sha256::Free::operator()(Context* c) const {
  EVP_MD_CTX_free(c->md);
  delete c;
}

Result<Sha256> Sha256::start() {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(md);
    return Error::make("sha256: cannot start the digest");
  }
  return Sha256(new Context{md});
}

void Sha256::update(const void* data, size_t size) { EVP_DigestUpdate(ctx_->md, data, size); }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx_->md, digest, &len);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

}  // namespace tolvane
