#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "base/hex.h"
#include "publish/sha256.h"

namespace tolvane {
namespace {

// The algorithm provider is opened once and kept for the process's life.
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return alg;
}

}  // namespace

struct Sha256::Context {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

void Sha256::Free::operator()(Context* ctx) const {
  if (ctx->hash) BCryptDestroyHash(ctx->hash);
  delete ctx;
}

Result<Sha256> Sha256::start() {
  Sha256 sha(new Context);
  const BCRYPT_ALG_HANDLE alg = provider();
  // The system keeps the hash object's memory when none is passed.
  if (!alg || !BCRYPT_SUCCESS(BCryptCreateHash(alg, &sha.ctx_->hash, nullptr, 0, nullptr, 0, 0)))
    return Error::make("sha256: cannot start the digest");
  return sha;
}

bool Sha256::feed(const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptHashData(ctx_->hash, const_cast<PUCHAR>(p), chunk, 0))) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

bool Sha256::finish(unsigned char digest[32]) {
  return BCRYPT_SUCCESS(BCryptFinishHash(ctx_->hash, digest, 32, 0));
}

}  // namespace tolvane
