#include "publish/sha256.h"

namespace tolvane {

void Sha256::update(const void* data, size_t size) {
  if (failed_ || finished_ || !feed(data, size)) failed_ = true;
}

Result<std::string> Sha256::hex() {
  const bool again = finished_;
  finished_ = true;
  unsigned char digest[32];
  if (failed_ || again || !finish(digest)) return Error::make("sha256: the digest failed");
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace tolvane
