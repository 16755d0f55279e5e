#include "zip/deflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace tolvane::zip {

namespace {

// How much of a stretch is deflated to judge whether the rest is worth the
// effort, and how far one "not worth it" verdict reaches before the next look.
constexpr size_t kProbe = 8 * 1024;
constexpr size_t kStoredRun = 256 * 1024;
// A stretch is stored when Deflate saves less than 1/32 of its probe.
constexpr size_t kMinGain = kProbe / 32;
constexpr size_t kStoredBlockMax = 65535;

// Stored Deflate blocks of data, the stream already on a byte boundary: per
// block a header byte (BFINAL on the stream's last block, type 00), then
// LEN and its one's complement NLEN.
void appendStored(const unsigned char* data, size_t size, bool final,
                  std::vector<unsigned char>& out, size_t& len) {
  do {
    const size_t n = std::min(size, kStoredBlockMax);
    if (out.size() < len + 5 + n) out.resize(std::max(out.size() * 2, len + 5 + n));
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
        if (Error e = sink(out_.data(), produced)) return e;
      }
    } while (s.z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    in += slice;
    size -= slice;
  } while (size > 0);
  return {};
}

Result<size_t> Deflater::compressChunk(const unsigned char* dict, size_t dictSize,
                                       const unsigned char* data, size_t size, bool last,
                                       std::vector<unsigned char>& out) {
  if (size > UINT_MAX || dictSize > kWindow) return Error::make("deflate: chunk too large");
  if (Error e = reset()) return e;
  z_stream& z = stream_->z;
  if (dictSize > 0 && deflateSetDictionary(&z, dict, static_cast<uInt>(dictSize)) != Z_OK) {
    return Error::make("deflate: cannot set the dictionary");
  }
  // Room for data that does not shrink; grown below in the rare case that is short.
  const size_t room = size + size / 64 + 64;
  if (out.size() < room) out.resize(room);
  size_t len = 0;
  const auto run = [&](const unsigned char* in, size_t n, int flush) -> Error {
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
      if (len == out.size()) out.resize(out.size() * 2);
      z.next_out = out.data() + len;
      z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - len, UINT_MAX));
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return Error::make("deflate: stream state is broken");
      len = static_cast<size_t>(z.next_out - out.data());
      if (z.avail_out == 0) continue;
      if (flush == Z_FINISH && rc != Z_STREAM_END) continue;
      return {};
    }
  };

  const int end = last ? Z_FINISH : Z_SYNC_FLUSH;
  size_t pos = 0;
  for (bool fresh = true;; fresh = false) {
    // Stored bytes never went through zlib, so its window would not match
    // what a reader has seen: start again without history after them.
    if (!fresh && deflateReset(&z) != Z_OK) return Error::make("deflate: cannot reset the stream");
    const size_t left = size - pos;
    if (left <= kProbe) {
      if (Error e = run(data + pos, left, end)) return e;
      return len;
    }
    // Z_BLOCK ends the probe's block without padding it to a byte.
    const size_t before = len;
    if (Error e = run(data + pos, kProbe, Z_BLOCK)) return e;
    if (len - before + kMinGain < kProbe) {
      if (Error e = run(data + pos + kProbe, left - kProbe, end)) return e;
      return len;
    }
    // Align with an empty stored block, then store without looking for matches.
    if (Error e = run(nullptr, 0, Z_SYNC_FLUSH)) return e;
    const size_t stop = std::min(size, pos + kStoredRun);
    appendStored(data + pos + kProbe, stop - pos - kProbe, last && stop == size, out, len);
    pos = stop;
    if (pos == size) return len;
  }
}

}  // namespace tolvane::zip
