#include "publish/sha256.h"

#include "base/hex.h"

namespace tolvane {

void Sha256::update(const void* data, size_t size) {
  if (failed_ || finished_ || !feed(data, size)) failed_ = true;
}

Result<std::string> Sha256::hex() {
  const bool again = finished_;
  finished_ = true;
  unsigned char digest[32];
  if (failed_ || again || !finish(digest)) return Error::make("sha256: the digest failed");
  return hexLower(digest, sizeof digest);
}

}  // namespace tolvane
