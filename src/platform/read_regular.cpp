/*
 * Reads a whole file into memory in pieces of up to 64 KiB, failing once the content would pass
 * the caller's limit.
 */
#include "platform/files.h"
#include "platform/platform.h"

namespace tolvane::platform {

Result<std::string> readRegularFile(const std::string& path, size_t most) {
  auto in = InputFile::open(path);
  if (in.failed()) return in.error();
  std::string text;
  char buf[65536];
  for (;;) {
    auto got = in->read(buf, sizeof buf);
    if (got.failed()) return got.error();
    if (*got == 0) return text;
    // Tested before the append, so `text` never outgrows `most`; exactly `most` bytes still pass.
    if (text.size() + *got > most)
      return Error::make("read " + path + ": larger than " + std::to_string(most / 1024) +
                         " KiB, which no file of ours is");
    text.append(buf, *got);
  }
}

}  // namespace tolvane::platform
