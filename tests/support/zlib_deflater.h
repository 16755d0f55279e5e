#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"

namespace tolvane::zip {

// Raw Deflate (no zlib or gzip wrapper) at level 5, as ZIP entries carry it,
// streamed through zlib for the tests' one-threaded reference writer. One stream serves any number
// of entries: reset() between them keeps zlib's allocations instead of paying for a new stream per
// file.
class Deflater {
 public:
  // Receives each piece of compressed output; an error stops the compression.
  using Sink = std::function<Error(const unsigned char* data, size_t size)>;

  static constexpr int kLevel = 5;

  explicit Deflater(size_t outputSize = 64 * 1024);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Starts a new, independent stream. Must be called before the first update().
  Error reset();
  // Compresses size bytes; with last set, also ends the stream.
  Error update(const void* data, size_t size, bool last, const Sink& sink);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::vector<unsigned char> out_;
};

}  // namespace tolvane::zip
