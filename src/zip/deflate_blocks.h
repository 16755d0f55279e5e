#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"

namespace tolvane::zip {

// Where the final block of a raw Deflate stream lies, in bits from the
// stream's first byte (bit 0 is that byte's lowest bit).
struct FinalBlock {
  // The block's header, whose first bit is the final-block flag.
  uint64_t start = 0;
  // Just past its end-of-block code (or its data, for a stored block).
  uint64_t end = 0;
};

// Walks the blocks of a complete raw Deflate stream without producing its
// data: it decodes every code to find where each block ends, and nothing more.
// A compressor that always ends its output with a final block can be joined
// to what follows only once that block is known, and this is far cheaper than
// inflating the stream.
class BlockScanner {
 public:
  BlockScanner();

  // Fails on a malformed stream, one that ends early, and one with more than
  // the last byte's padding after its final block.
  Result<FinalBlock> finalBlock(const unsigned char* data, size_t size);

  // A decoding table: indexed by the next `bits` bits of the stream, an entry
  // holds the symbol and its code length, (symbol << 4) | length, or 0 where
  // no code that short begins so. Longer codes are rare: they are decoded bit
  // by bit from the count of codes of each length and the symbols in code
  // order, which keeps the table small and quick to build for every block.
  struct Table {
    unsigned bits = 0;
    std::vector<uint16_t> entries;
    // For the literal/length and distance codes, the same index gives what
    // skipping the code takes: the bits of the code and of its extra bits,
    // and the kind of symbol (0: look it up in entries, or not valid).
    std::vector<uint8_t> skips;
    std::array<uint16_t, 16> counts{};
    std::array<uint16_t, 288> symbols{};
  };

 private:
  Table lit_, dist_, lengths_;
};

}  // namespace tolvane::zip
