#include "zip/deflate_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace tolvane::zip {

namespace {

using Table = BlockScanner::Table;

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kLastLength = 285;
constexpr unsigned kLastDistance = 29;

// Extra bits after the length symbols 257..285 and the distance symbols 0..29.
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned distanceExtra(unsigned symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// The order in which a dynamic block gives the lengths of its code-length code.
constexpr std::array<uint8_t, 19> kLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads a little-endian bit stream. peek() always holds at least kPeekBits
// bits (zeros past the end), enough for a length, a distance and their extra bits.
class Bits {
 public:
  static constexpr unsigned kPeekBits = 57;

  Bits(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  uint64_t peek() const {
    const size_t byte = static_cast<size_t>(pos_ >> 3);
    uint64_t v = 0;
    if (std::endian::native == std::endian::little && byte + 8 <= size_) {
      std::memcpy(&v, data_ + byte, 8);
    } else {
      for (size_t i = 0; i < 8 && byte + i < size_; ++i) v |= uint64_t{data_[byte + i]} << (8 * i);
    }
    return v >> (pos_ & 7);
  }
  void skip(uint64_t n) { pos_ += n; }
  void align() { pos_ = (pos_ + 7) & ~uint64_t{7}; }
  uint64_t pos() const { return pos_; }
  bool past(uint64_t extra = 0) const { return pos_ + extra > uint64_t{size_} * 8; }
  const unsigned char* byteAt() const { return data_ + (pos_ >> 3); }

 private:
  const unsigned char* data_;
  size_t size_;
  uint64_t pos_ = 0;
};

// Codes up to this long are looked up in one step.
constexpr unsigned kTableBits = 11;

// What a table serves: the code-length code needs the symbols; the other two
// are mostly skipped, a code and its extra bits at a time.
enum class Role { CodeLengths, Literals, Distances };

// A skip entry: the bits to skip in the low six, the kind in the top two.
constexpr uint8_t kSkipLiteral = 1 << 6;
constexpr uint8_t kSkipLength = 2 << 6;
constexpr uint8_t kSkipEnd = 3 << 6;
constexpr unsigned kSkipBitsMask = 63;

uint8_t skipEntry(Role role, unsigned symbol, unsigned len) {
  if (role == Role::Literals) {
    if (symbol < kEndOfBlock) return static_cast<uint8_t>(kSkipLiteral | len);
    if (symbol == kEndOfBlock) return static_cast<uint8_t>(kSkipEnd | len);
    if (symbol > kLastLength) return 0;
    return static_cast<uint8_t>(kSkipLength | (len + kLengthExtra[symbol - 257]));
  }
  if (symbol > kLastDistance) return 0;
  return static_cast<uint8_t>(kSkipLiteral | (len + distanceExtra(symbol)));
}

// A literal's skip entry covers the literals after it too, as many as the
// table's index holds whole: skipping them is all the scanner does, and one
// lookup then serves a run of short codes. The entry at i >> n is already a
// run, valid where it fits in the bits left.
void chainLiterals(Table& t) {
  const auto isLiteral = [](uint8_t e) { return e >= kSkipLiteral && e < kSkipLength; };
  for (size_t i = 0; i < t.skips.size(); ++i) {
    uint8_t& e = t.skips[i];
    if (!isLiteral(e)) continue;
    const unsigned n = e & kSkipBitsMask;
    const uint8_t next = t.skips[i >> n];
    if (isLiteral(next) && n + (next & kSkipBitsMask) <= t.bits) {
      e = static_cast<uint8_t>(kSkipLiteral | (n + (next & kSkipBitsMask)));
    }
  }
}

// Builds the table of the canonical code with these code lengths (0: the
// symbol has no code). An over-subscribed code is refused; an incomplete one
// is kept, and its missing codes fail when met.
bool build(const uint8_t* lengths, unsigned count, Table& t, Role role) {
  t.counts.fill(0);
  for (unsigned s = 0; s < count; ++s) ++t.counts[lengths[s]];
  t.counts[0] = 0;
  unsigned longest = 0;
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    left = 2 * left - static_cast<int>(t.counts[len]);
    if (left < 0) return false;
    if (t.counts[len] > 0) longest = len;
  }
  t.bits = std::clamp(longest, 1u, kTableBits);
  t.entries.assign(size_t{1} << t.bits, 0);
  if (role != Role::CodeLengths) t.skips.assign(size_t{1} << t.bits, 0);
  std::array<unsigned, kMaxCodeLength + 2> next{};
  std::array<unsigned, kMaxCodeLength + 2> offset{};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    next[len + 1] = (next[len] + t.counts[len]) << 1;
    offset[len + 1] = offset[len] + t.counts[len];
  }
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    t.symbols[offset[len]++] = static_cast<uint16_t>(s);
    const unsigned code = next[len]++;
    if (len > t.bits) continue;
    // Codes go into the stream from their top bit down, so the table is
    // indexed by the code reversed.
    unsigned reversed = 0;
    for (unsigned i = 0; i < len; ++i) reversed |= ((code >> i) & 1) << (len - 1 - i);
    const auto entry = static_cast<uint16_t>((s << 4) | len);
    for (size_t i = reversed; i < t.entries.size(); i += size_t{1} << len) t.entries[i] = entry;
    if (role == Role::CodeLengths) continue;
    const uint8_t skip = skipEntry(role, s, len);
    for (size_t i = reversed; i < t.skips.size(); i += size_t{1} << len) t.skips[i] = skip;
  }
  if (role == Role::Literals) chainLiterals(t);
  return true;
}

// The next code of the stream, as a table entry; 0 when none begins there.
uint16_t decode(const Table& t, uint64_t v) {
  if (const uint16_t e = t.entries[v & ((uint64_t{1} << t.bits) - 1)]) return e;
  // Canonical codes of each length follow those of the length before.
  unsigned code = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    code |= static_cast<unsigned>(v >> (len - 1)) & 1;
    const unsigned n = t.counts[len];
    if (code < first + n)
      return static_cast<uint16_t>((t.symbols[index + code - first] << 4) | len);
    index += n;
    first = (first + n) << 1;
    code <<= 1;
  }
  return 0;
}

const Table& fixedLiterals() {
  static const Table t = [] {
    std::array<uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    Table table;
    build(lengths.data(), lengths.size(), table, Role::Literals);
    return table;
  }();
  return t;
}

const Table& fixedDistances() {
  static const Table t = [] {
    std::array<uint8_t, 32> lengths{};
    lengths.fill(5);
    Table table;
    build(lengths.data(), lengths.size(), table, Role::Distances);
    return table;
  }();
  return t;
}

Error malformed(const char* what) {
  return Error::make(std::string("deflate: malformed stream: ") + what);
}

// Reads the code lengths of a dynamic block and builds its two tables.
Error readDynamicHeader(Bits& in, Table& lengthCode, Table& lit, Table& dist) {
  uint64_t v = in.peek();
  const unsigned nlit = static_cast<unsigned>(v & 31) + 257;
  const unsigned ndist = static_cast<unsigned>((v >> 5) & 31) + 1;
  const unsigned nlen = static_cast<unsigned>((v >> 10) & 15) + 4;
  in.skip(14);
  if (nlit > 286 || ndist > 30) return malformed("too many codes");
  std::array<uint8_t, 19> codeLengths{};
  for (unsigned i = 0; i < nlen; ++i) {
    codeLengths[kLengthOrder[i]] = static_cast<uint8_t>(in.peek() & 7);
    in.skip(3);
  }
  if (!build(codeLengths.data(), codeLengths.size(), lengthCode, Role::CodeLengths)) {
    return malformed("bad code-length code");
  }
  std::array<uint8_t, 286 + 30> lengths{};
  const unsigned total = nlit + ndist;
  for (unsigned i = 0; i < total;) {
    if (in.past()) return malformed("ends in a block header");
    v = in.peek();
    const uint16_t e = decode(lengthCode, v);
    if (e == 0) return malformed("bad code length");
    unsigned used = e & 15;
    const unsigned symbol = e >> 4;
    v >>= used;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      in.skip(used);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0) return malformed("repeat without a length");
      value = lengths[i - 1];
      repeat = 3 + static_cast<unsigned>(v & 3);
      used += 2;
    } else if (symbol == 17) {
      repeat = 3 + static_cast<unsigned>(v & 7);
      used += 3;
    } else {
      repeat = 11 + static_cast<unsigned>(v & 127);
      used += 7;
    }
    if (i + repeat > total) return malformed("lengths run past the codes");
    std::fill_n(lengths.begin() + i, repeat, value);
    i += repeat;
    in.skip(used);
  }
  if (lengths[kEndOfBlock] == 0) return malformed("no end-of-block code");
  if (!build(lengths.data(), nlit, lit, Role::Literals) ||
      !build(lengths.data() + nlit, ndist, dist, Role::Distances)) {
    return malformed("bad literal or distance code");
  }
  return {};
}

// Skips the codes of a compressed block up to and including its end-of-block
// code. One load of the stream serves several codes: a literal takes at most
// 15 bits, a length with its distance and their extra bits at most 48. Codes
// found in the skip tables cost one lookup each; the rest (codes longer than
// the tables, and invalid ones) are decoded symbol by symbol.
Error skipCodes(Bits& in, const Table& lit, const Table& dist) {
  const uint8_t* litSkips = lit.skips.data();
  const uint8_t* distSkips = dist.skips.data();
  const uint64_t litMask = (uint64_t{1} << lit.bits) - 1;
  const uint64_t distMask = (uint64_t{1} << dist.bits) - 1;
  for (;;) {
    if (in.past()) return malformed("ends inside a block");
    uint64_t v = in.peek();
    unsigned left = Bits::kPeekBits;
    while (left >= kMaxCodeLength) {
      const uint8_t e = litSkips[v & litMask];
      if (e >= kSkipLiteral && e < kSkipLength) {
        const unsigned used = e & kSkipBitsMask;
        v >>= used;
        left -= used;
        continue;
      }
      if (e >= kSkipEnd) {
        in.skip(Bits::kPeekBits - left + (e & kSkipBitsMask));
        return {};
      }
      // Decoded again after the next load when its bits might not all be here.
      if (left < 48) break;
      unsigned used;
      if (e != 0) {
        used = e & kSkipBitsMask;
      } else {
        const uint16_t slow = decode(lit, v);
        if (slow == 0) return malformed("bad literal/length code");
        const unsigned symbol = slow >> 4;
        used = slow & 15;
        if (symbol < kEndOfBlock) {
          v >>= used;
          left -= used;
          continue;
        }
        if (symbol == kEndOfBlock) {
          in.skip(Bits::kPeekBits - left + used);
          return {};
        }
        if (symbol > kLastLength) return malformed("bad length symbol");
        used += kLengthExtra[symbol - 257];
      }
      const uint8_t d = distSkips[(v >> used) & distMask];
      if (d != 0) {
        used += d & kSkipBitsMask;
      } else {
        const uint16_t slow = decode(dist, v >> used);
        if (slow == 0 || (slow >> 4) > kLastDistance) return malformed("bad distance code");
        used += (slow & 15) + distanceExtra(slow >> 4);
      }
      v >>= used;
      left -= used;
    }
    in.skip(Bits::kPeekBits - left);
  }
}

}  // namespace

BlockScanner::BlockScanner() = default;

Result<FinalBlock> BlockScanner::finalBlock(const unsigned char* data, size_t size) {
  Bits in(data, size);
  for (;;) {
    if (in.past(3)) return malformed("no final block");
    const uint64_t start = in.pos();
    const uint64_t header = in.peek();
    const bool final = header & 1;
    const unsigned type = static_cast<unsigned>((header >> 1) & 3);
    in.skip(3);
    if (type == 0) {
      in.align();
      if (in.past(32)) return malformed("ends in a stored block's header");
      const unsigned char* p = in.byteAt();
      const unsigned len = p[0] | (p[1] << 8);
      const unsigned nlen = p[2] | (p[3] << 8);
      if ((len ^ 0xFFFF) != nlen) return malformed("stored block length does not check");
      in.skip(32 + uint64_t{len} * 8);
    } else if (type == 1) {
      if (Error e = skipCodes(in, fixedLiterals(), fixedDistances()); e.failed()) return e;
    } else if (type == 2) {
      if (Error e = readDynamicHeader(in, lengths_, lit_, dist_); e.failed()) return e;
      if (Error e = skipCodes(in, lit_, dist_); e.failed()) return e;
    } else {
      return malformed("reserved block type");
    }
    if (in.past()) return malformed("ends inside a block");
    if (final) {
      if ((in.pos() + 7) / 8 != size) return malformed("data after the final block");
      return FinalBlock{start, in.pos()};
    }
  }
}

}  // namespace tolvane::zip
