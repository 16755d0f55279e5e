#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::zip {

// Judges, many times faster than deflating, whether Deflate would shrink a
// stretch of bytes by at least 1/32. Deflate saves in two ways: coding bytes
// by their frequencies, which saves at most what the bytes' entropy leaves of
// 8 bits, and matches, which need sequences that occur twice. Media already
// compressed (images, sound, packed assets) offers neither, so it is spared
// the search for matches; text and code show their gain at once.
class DeflateGain {
 public:
  // The longest stretch judged at once.
  static constexpr size_t kWindow = 8192;

  // Whether size bytes (at most kWindow) are worth deflating. An empty
  // stretch is: deflating it costs nothing.
  bool worthDeflating(const unsigned char* data, size_t size);

 private:
  // The last 3-byte sequence seen under each hash.
  std::vector<uint32_t> seen_;
};

}  // namespace tolvane::zip
