#pragma once

#include <cstddef>
#include <vector>

#include "base/error.h"
#include "zip/deflate_gain.h"

struct libdeflate_compressor;

namespace tolvane::zip {

// Compresses the chunks of a file one at a time and independently, so that
// chunks can be compressed at the same time on several threads and their
// outputs joined, in order, into the entry's one Deflate stream. Level 5 of
// libdeflate, which compresses whole buffers only: each chunk starts without
// history and, unless it ends the stream, ends on a byte boundary with the
// stream left open, as a sync flush leaves it (our patch of libdeflate,
// patches/libdeflate, writes that ending).
class ChunkCompressor {
 public:
  static constexpr int kLevel = 5;

  ChunkCompressor();
  ~ChunkCompressor();
  ChunkCompressor(const ChunkCompressor&) = delete;
  ChunkCompressor& operator=(const ChunkCompressor&) = delete;

  // Writes the chunk's Deflate data into `out` from offset `at`, growing it
  // when needed, and gives the byte count written. `last` ends the stream.
  // A stretch whose first bytes would barely shrink is stored rather than
  // searched for matches.
  Result<size_t> compress(const unsigned char* data, size_t size, bool last,
                          std::vector<unsigned char>& out, size_t at = 0);

 private:
  Error deflate(const unsigned char* data, size_t size, bool last, std::vector<unsigned char>& out,
                size_t& len);

  libdeflate_compressor* compressor_;
  DeflateGain gain_;
};

}  // namespace tolvane::zip
