#include "zip/deflate_gain.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <random>
#include <string>
#include <vector>

namespace tolvane::zip {
namespace {

using Bytes = std::vector<unsigned char>;

// n bytes drawn at random from the first `values` byte values.
Bytes drawn(size_t n, unsigned values, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (unsigned char& c : b) c = static_cast<unsigned char>(gen() % values);
  return b;
}

Bytes words(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  static const char* w[] = {"int ", "return ", "const ", "size_t ", "(void)", ";\n", "{\n", "}\n"};
  Bytes b;
  while (b.size() < n) {
    const std::string s = w[gen() % 8];
    b.insert(b.end(), s.begin(), s.end());
  }
  b.resize(n);
  return b;
}

// Noise with a copy of its own first `copied` bytes at its end.
Bytes repeating(size_t n, size_t copied, unsigned seed) {
  Bytes b = drawn(n - copied, 256, seed);
  b.insert(b.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(copied));
  return b;
}

size_t deflated(const Bytes& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(5);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  const size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return n;
}

TEST(DeflateGain, TellsWhatDeflateWouldShrink) {
  const struct {
    const char* name;
    Bytes data;
    bool worth;
  } cases[] = {
      {"noise of 200 B", drawn(200, 256, 1), false},
      {"noise of 1 KiB", drawn(1024, 256, 2), false},
      {"noise of 3,000 B", drawn(3000, 256, 3), false},
      {"noise of a whole window", drawn(DeflateGain::kWindow, 256, 4), false},
      {"code-like words", words(5000, 5), true},
      {"words after a first KiB of noise",
       [] {
         Bytes b = drawn(1024, 256, 6);
         const Bytes w = words(7168, 7);
         b.insert(b.end(), w.begin(), w.end());
         return b;
       }(),
       true},
      // 192 values leave 7.58 bits a byte: a gain of 5 %, with no match.
      {"noise over 192 byte values", drawn(8192, 192, 8), true},
      {"noise over 250 byte values", drawn(8192, 250, 9), false},
      {"noise that repeats a quarter of itself", repeating(8192, 2048, 10), true},
      {"noise that repeats 64 of its bytes", repeating(8192, 64, 11), false},
      {"a run of zeros", Bytes(3000, 0), true},
      {"nothing", {}, true},
  };
  DeflateGain gain;
  for (const auto& c : cases) {
    EXPECT_EQ(gain.worthDeflating(c.data.data(), c.data.size()), c.worth) << c.name;
    // The verdict agrees with what libdeflate does.
    if (c.data.empty()) continue;
    const bool shrinks = deflated(c.data) + c.data.size() / 32 <= c.data.size();
    EXPECT_EQ(shrinks, c.worth) << c.name << ": deflated to " << deflated(c.data);
  }
}

}  // namespace
}  // namespace tolvane::zip
