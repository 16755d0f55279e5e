#pragma once

// The archive's one way to its file: bytes pass through a buffer and reach
// the file, and the tap, exactly once and in order. From a position marked
// with hold() on, bytes stay in memory, however many follow, until release():
// a local header waiting for sums that are known only once its data ends
// can still be put right with patch() before anything of it leaves.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tolvane::zip {

class ArchiveOutput {
 public:
  using Tap = std::function<void(const unsigned char* data, size_t size)>;

  ArchiveOutput(platform::OutputFile file, size_t bufferSize, Tap tap);

  // Bytes given so far, held ones included.
  uint64_t pos() const { return pos_; }
  Error append(const void* data, size_t size);
  // Keeps the bytes from `from` on (all still in the buffer) in memory.
  void hold(uint64_t from) { heldFrom_ = from; }
  // Lets held bytes go with the next flush.
  void release() { heldFrom_.reset(); }
  // Overwrites held bytes starting at position `at`.
  void patch(uint64_t at, const std::vector<unsigned char>& bytes);
  // Writes out everything but what is held.
  Error flush();
  // Closes the file, after a flush() with nothing held.
  Error close();

 private:
  Error writeOut(const unsigned char* data, size_t size);

  std::optional<platform::OutputFile> file_;  // gone once closed
  Tap tap_;
  std::vector<unsigned char> buf_;
  size_t used_ = 0;
  uint64_t pos_ = 0;
  std::optional<uint64_t> heldFrom_;
};

}  // namespace tolvane::zip
