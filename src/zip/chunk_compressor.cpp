#include "zip/chunk_compressor.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace tolvane::zip {

namespace {

// How much of a stretch is looked at to judge whether the rest is worth
// deflating, and how far one "not worth it" verdict reaches before the next look.
constexpr size_t kLook = DeflateGain::kWindow;
constexpr size_t kStoredRun = 256 * 1024;
constexpr size_t kStoredBlockMax = 65535;
// What an open ending adds at most: an empty stored block.
constexpr size_t kOpenEnd = 5;

// Stored Deflate blocks of data, the stream already on a byte boundary: per
// block a header byte (BFINAL on the stream's last block, type 00), then
// LEN and its one's complement NLEN.
void appendStored(const unsigned char* data, size_t size, bool final,
                  std::vector<unsigned char>& out, size_t& len) {
  do {
    const size_t n = std::min(size, kStoredBlockMax);
    if (out.size() < len + 5 + n) out.resize(len + 5 + n);
    unsigned char* p = out.data() + len;
    p[0] = final && n == size ? 1 : 0;
    p[1] = static_cast<unsigned char>(n);
    p[2] = static_cast<unsigned char>(n >> 8);
    p[3] = static_cast<unsigned char>(~n);
    p[4] = static_cast<unsigned char>(~n >> 8);
    if (n > 0) std::memcpy(p + 5, data, n);
    len += 5 + n;
    data += n;
    size -= n;
  } while (size > 0);
}

}  // namespace

ChunkCompressor::ChunkCompressor() : compressor_(libdeflate_alloc_compressor(kLevel)) {}

ChunkCompressor::~ChunkCompressor() {
  if (compressor_) libdeflate_free_compressor(compressor_);
}

// Deflates a stretch whole, after `len` bytes of out. Unless it is the last,
// the stream is left open: no final block, and an empty stored block brings
// it to a byte boundary, where the next stretch goes on.
Error ChunkCompressor::deflate(const unsigned char* data, size_t size, bool last,
                               std::vector<unsigned char>& out, size_t& len) {
  const size_t bound = libdeflate_deflate_compress_bound(compressor_, size) + kOpenEnd;
  if (out.size() < len + bound) out.resize(len + bound);
  unsigned char* p = out.data() + len;
  const size_t got = last ? libdeflate_deflate_compress(compressor_, data, size, p, bound)
                          : libdeflate_deflate_compress_open(compressor_, data, size, p, bound);
  if (got == 0) return Error::make("deflate: output larger than its bound");
  len += got;
  return {};
}

Result<size_t> ChunkCompressor::compress(const unsigned char* data, size_t size, bool last,
                                         std::vector<unsigned char>& out, size_t at) {
  if (!compressor_) return Error::make("deflate: cannot allocate the compressor");
  // Room for the worst case at once: growing the buffer stretch by stretch
  // would double it, and a chunk would hold up to twice its bound.
  const size_t bound = libdeflate_deflate_compress_bound(compressor_, size) + kOpenEnd;
  if (out.size() < at + bound) out.resize(at + bound);
  size_t len = at;
  size_t pos = 0;
  for (;;) {
    const size_t left = size - pos;
    if (gain_.worthDeflating(data + pos, std::min(left, kLook))) {
      if (Error e = deflate(data + pos, left, last, out, len); e.failed()) return e;
      return len - at;
    }
    // What is left after a look is stored whole.
    const size_t stop = left <= kLook ? size : std::min(size, pos + kStoredRun);
    appendStored(data + pos, stop - pos, last && stop == size, out, len);
    pos = stop;
    if (pos == size) return len - at;
  }
}

}  // namespace tolvane::zip
