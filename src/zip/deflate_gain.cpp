#include "zip/deflate_gain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tolvane::zip {

namespace {

// Deflate is worth it when it saves a 32nd: 8 bits a byte / 32.
constexpr double kMinSavedBitsPerByte = 0.25;
// Text and code are told apart from noise by their first KiB.
constexpr size_t kSample = 1024;
// At most 7 bits a byte there and a stretch surely shrinks.
constexpr double kSurelyBitsPerByte = 7.0;

// n log2 n for every count a window can hold.
const std::array<float, DeflateGain::kWindow + 1>& nLogN() {
  static const auto table = [] {
    std::array<float, DeflateGain::kWindow + 1> t{};
    for (size_t n = 1; n < t.size(); ++n) t[n] = static_cast<float>(n * std::log2(double(n)));
    return t;
  }();
  return table;
}

struct Histogram {
  // Four tables, so that runs of one byte do not stall on one counter.
  uint32_t counts[4][256] = {};
  size_t total = 0;

  void add(const unsigned char* p, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++counts[0][p[i]];
      ++counts[1][p[i + 1]];
      ++counts[2][p[i + 2]];
      ++counts[3][p[i + 3]];
    }
    for (; i < n; ++i) ++counts[0][p[i]];
    total += n;
  }

  // The fewest bits that coding the bytes by their frequencies takes: n times
  // their entropy, plus Miller and Madow's correction for a small sample
  // (without which 1 KiB of noise seems to save 2 %), plus the code's length
  // for each byte value in the block's header, at a bit or more each.
  double codedBits() const {
    const auto& t = nLogN();
    double sum = 0;
    int distinct = 0;
    for (int b = 0; b < 256; ++b) {
      const uint32_t c = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
      if (c == 0) continue;
      ++distinct;
      sum += t[c];
    }
    return t[total] - sum + (distinct - 1) / (2 * std::log(2.0)) + distinct;
  }
};

}  // namespace

bool DeflateGain::worthDeflating(const unsigned char* data, size_t size) {
  if (size == 0) return true;
  size = std::min(size, kWindow);
  Histogram h;
  const size_t sample = std::min(size, kSample);
  h.add(data, sample);
  if (h.codedBits() <= kSurelyBitsPerByte * double(sample)) return true;
  h.add(data + sample, size - sample);
  const double minSaved = kMinSavedBitsPerByte * double(size);
  const double saved = 8.0 * double(size) - h.codedBits();
  if (saved >= minSaved) return true;

  // Every byte that ends a 3-byte sequence seen before could be matched
  // rather than coded: count them, up to what would make the gain. A block
  // of fixed codes has no header and codes the other bytes in 8 bits or 9.
  // A hash table twice the stretch's size forgets few of them; its empty
  // slots hold what no 3 bytes are.
  unsigned bits = 8;
  while ((size_t{1} << bits) < 2 * size) ++bits;
  seen_.assign(size_t{1} << bits, ~uint32_t{0});
  const auto needed = static_cast<size_t>(std::ceil((minSaved - std::max(saved, 0.0)) / 8.0));
  size_t repeats = 0;
  for (size_t i = 0; i + 4 <= size;) {
    for (const size_t end = std::min(size - 3, i + 256); i < end; ++i) {
      uint32_t v;
      std::memcpy(&v, data + i, 4);
      v &= 0xFFFFFF;
      uint32_t& slot = seen_[(v * 2654435761u) >> (32 - bits)];
      repeats += slot == v;
      slot = v;
    }
    if (repeats >= needed) return true;
  }
  return false;
}

}  // namespace tolvane::zip
