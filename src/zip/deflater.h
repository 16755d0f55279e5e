#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"

namespace tolvane::zip {

// Raw Deflate (no zlib or gzip wrapper) at level 5, as ZIP entries carry it.
// One stream serves any number of entries: reset() between them keeps zlib's
// allocations instead of paying for a new stream per file.
class Deflater {
 public:
  // Receives each piece of compressed output; an error stops the compression.
  using Sink = std::function<Error(const unsigned char* data, size_t size)>;

  static constexpr int kLevel = 5;
  // Deflate looks back at most this far, so this much of the data before a
  // chunk is all the history it can use.
  static constexpr size_t kWindow = 32 * 1024;

  explicit Deflater(size_t outputSize = 64 * 1024);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Starts a new, independent stream. Must be called before the first update().
  Error reset();
  // Compresses size bytes; with last set, also ends the stream.
  Error update(const void* data, size_t size, bool last, const Sink& sink);

  // Compresses one chunk of a stream that was cut into chunks, independently
  // of the others, so that chunks can be compressed at the same time and
  // their outputs joined in order. `dict` is the history before the chunk (at
  // most kWindow bytes, empty for the first chunk). The output ends on a byte
  // boundary, or ends the stream when `last` is set. A stretch whose first
  // bytes barely shrink is stored rather than searched for matches.
  // Writes into `out` from its start, growing it when needed, and gives the
  // byte count written. Resets the stream first; size must fit in 32 bits.
  Result<size_t> compressChunk(const unsigned char* dict, size_t dictSize,
                               const unsigned char* data, size_t size, bool last,
                               std::vector<unsigned char>& out);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::vector<unsigned char> out_;
};

}  // namespace tolvane::zip
