#include "support/zlib_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace tolvane::zip {

// zlib keeps a pointer back to its z_stream, so the stream lives on the heap
// where it never moves.
struct Deflater::Stream {
  z_stream z{};
  bool ready = false;
  ~Stream() {
    if (ready) deflateEnd(&z);
  }
};

Deflater::Deflater(size_t outputSize)
    : stream_(std::make_unique<Stream>()), out_(std::max<size_t>(outputSize, 1024)) {}

Deflater::~Deflater() = default;

Error Deflater::reset() {
  Stream& s = *stream_;
  if (s.ready) {
    if (deflateReset(&s.z) != Z_OK) return Error::make("deflate: cannot reset the stream");
    return {};
  }
  // Negative window bits: raw Deflate, as ZIP stores it.
  int rc = deflateInit2(&s.z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    return Error::make("deflate: cannot start the stream (zlib error " + std::to_string(rc) + ")");
  }
  s.ready = true;
  return {};
}

Error Deflater::update(const void* data, size_t size, bool last, const Sink& sink) {
  Stream& s = *stream_;
  if (!s.ready) return Error::make("deflate: stream used before reset");
  auto* in = static_cast<const unsigned char*>(data);
  // avail_in is 32-bit; feed larger inputs in slices.
  do {
    size_t slice = std::min<size_t>(size, UINT_MAX);
    bool lastSlice = slice == size;
    int flush = last && lastSlice ? Z_FINISH : Z_NO_FLUSH;
    s.z.next_in = const_cast<unsigned char*>(in);
    s.z.avail_in = static_cast<uInt>(slice);
    int rc;
    do {
      s.z.next_out = out_.data();
      s.z.avail_out = static_cast<uInt>(out_.size());
      rc = deflate(&s.z, flush);
      if (rc == Z_STREAM_ERROR) return Error::make("deflate: stream state is broken");
      size_t produced = out_.size() - s.z.avail_out;
      if (produced > 0) {
        if (Error e = sink(out_.data(), produced); e.failed()) return e;
      }
    } while (s.z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    in += slice;
    size -= slice;
  } while (size > 0);
  return {};
}

}  // namespace tolvane::zip
