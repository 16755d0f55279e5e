#include "publish/sha256.h"

#include <vector>

#include "base/hex.h"
#include "platform/files.h"

namespace tolvane {

Result<std::string> sha256File(const std::string& path) {
  auto file = platform::InputFile::open(path);
  if (file.failed()) return file.error();
  auto sha = Sha256::start();
  if (sha.failed()) return sha.error();
  std::vector<char> buf(1 << 20);
  for (;;) {
    auto got = file->read(buf.data(), buf.size());
    if (got.failed()) return got.error();
    if (*got == 0) break;
    sha->update(buf.data(), *got);
  }
  return sha->hex();
}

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
