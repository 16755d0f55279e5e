#include "zip/chunk_compressor.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zip/deflate_blocks.h"

namespace tolvane::zip {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (unsigned char& c : b) c = static_cast<unsigned char>(gen());
  return b;
}

// Text whose word statistics drift, so that a compressor ends blocks in it.
// Bytes of falling frequency (half of them 0, a quarter 1, ...): Huffman
// codes from one bit up to the longest Deflate allows.
Bytes skewedBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::geometric_distribution<int> g(0.5);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(std::min(g(gen), 255));
  return b;
}

Bytes text(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  static const char* words[] = {"alpha ", "beta ",   "gamma\n", "delta ", "epsilon ", "zeta ",
                                "eta ",   "theta\n", "iota ",   "kappa ", "lambda ",  "mu\n"};
  Bytes b;
  while (b.size() < n) {
    const size_t span = 6 + b.size() / 50000 % 6;
    const std::string w = words[(gen() % span + b.size() / 20000) % 12];
    b.insert(b.end(), w.begin(), w.end());
    if (gen() % 16 == 0) {
      const std::string num = std::to_string(gen() % 100000);
      b.insert(b.end(), num.begin(), num.end());
    }
  }
  b.resize(n);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Inflates a raw Deflate stream with zlib; the stream must end exactly at
// its last byte.
::testing::AssertionResult inflatesTo(const Bytes& stream, const Bytes& want) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return ::testing::AssertionFailure() << "inflateInit2";
  Bytes got(want.size() + 1);
  z.next_in = const_cast<unsigned char*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = got.data();
  z.avail_out = static_cast<uInt>(got.size());
  const int rc = inflate(&z, Z_FINISH);
  const size_t produced = got.size() - z.avail_out;
  const size_t left = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return ::testing::AssertionFailure() << "inflate gave " << rc;
  if (left != 0) return ::testing::AssertionFailure() << left << " bytes after the stream";
  got.resize(produced);
  if (got != want) {
    return ::testing::AssertionFailure()
           << "inflated " << produced << " bytes, want " << want.size()
           << (produced == want.size() ? " (differ)" : "");
  }
  return ::testing::AssertionSuccess();
}

// Compresses each chunk on its own and joins the outputs.
Bytes joined(const std::vector<Bytes>& chunks) {
  ChunkCompressor compressor;
  Bytes stream, out;
  for (size_t i = 0; i < chunks.size(); ++i) {
    auto n = compressor.compress(chunks[i].data(), chunks[i].size(), i + 1 == chunks.size(), out);
    EXPECT_FALSE(n.failed()) << (!n.failed() ? "" : n.error().message());
    if (n.failed()) return {};
    stream.insert(stream.end(), out.begin(), out.begin() + *n);
  }
  return stream;
}

struct Deflated {
  Bytes stream;
  FinalBlock final;
};

// libdeflate's whole-buffer output, with the final block as zlib finds it:
// inflate(Z_BLOCK) stops after every block.
Deflated deflateAndLocate(const Bytes& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(ChunkCompressor::kLevel);
  Deflated d;
  d.stream.resize(libdeflate_deflate_compress_bound(c, data.size()));
  d.stream.resize(
      libdeflate_deflate_compress(c, data.data(), data.size(), d.stream.data(), d.stream.size()));
  libdeflate_free_compressor(c);

  z_stream z{};
  inflateInit2(&z, -15);
  Bytes sink(1 << 16);
  z.next_in = d.stream.data();
  z.avail_in = static_cast<uInt>(d.stream.size());
  uint64_t blockEnd = 0;
  for (int rc = Z_OK; rc != Z_STREAM_END;) {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    rc = inflate(&z, Z_BLOCK);
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << rc;
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    // Right after an end-of-block code: the bits read so far end a block.
    if (z.data_type & 128) {
      d.final.start = blockEnd;
      blockEnd = uint64_t{z.total_in} * 8 - (z.data_type & 7);
    }
  }
  d.final.end = blockEnd;
  inflateEnd(&z);
  return d;
}

// The scanner agrees with zlib on where libdeflate's final block lies, for
// streams of one block and of many, of every block type.
TEST(BlockScanner, FindsTheFinalBlockWhereZlibDoes) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"nothing", {}},
      {"a few bytes (fixed codes)", text(20, 1)},
      {"noise (stored)", randomBytes(5000, 2)},
      {"text (dynamic codes)", text(30000, 3)},
      {"a megabyte of drifting text (many blocks)", text(1 << 20, 4)},
      {"text, noise, text", concat({text(200000, 5), randomBytes(150000, 6), text(200000, 7)})},
      {"text, then noise to the end", concat({text(300000, 8), randomBytes(120000, 9)})},
      {"skewed bytes (codes of up to 15 bits)", skewedBytes(400000, 11)},
  };
  BlockScanner scanner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Deflated d = deflateAndLocate(c.data);
    auto found = scanner.finalBlock(d.stream.data(), d.stream.size());
    ASSERT_FALSE(found.failed()) << found.error().message();
    EXPECT_EQ(found->start, d.final.start);
    EXPECT_EQ(found->end, d.final.end);
  }
}

TEST(BlockScanner, RefusesBrokenStreams) {
  const Deflated d = deflateAndLocate(text(100000, 10));
  BlockScanner scanner;
  // Every cut of a stream ends it early.
  for (size_t n = 0; n < d.stream.size(); n += 1 + n / 7) {
    EXPECT_TRUE(scanner.finalBlock(d.stream.data(), n).failed()) << "cut at " << n;
  }
  Bytes longer = d.stream;
  longer.push_back(0);
  EXPECT_TRUE(scanner.finalBlock(longer.data(), longer.size()).failed()) << "a byte after the end";

  const struct {
    const char* name;
    Bytes stream;
  } broken[] = {
      {"reserved block type", {0x07, 0x00}},
      {"stored length that does not check", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'a', 'b'}},
      {"stored block longer than the data", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}},
      // Fixed codes: literal 'a', then length symbol 286, which has no meaning.
      {"length symbol past 285", {0x4B, 0x1C, 0x03, 0x00}},
      // A dynamic header claiming 287 literal/length codes.
      {"too many codes", {0x75, 0x00, 0x00, 0x00}},
      // Not final, and nothing follows.
      {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}},
  };
  for (const auto& b : broken) {
    EXPECT_TRUE(scanner.finalBlock(b.stream.data(), b.stream.size()).failed()) << b.name;
  }
  // Two stored blocks, the second final: its header is at bit 64.
  const Bytes twoStored = {0x00, 0x01, 0x00, 0xFE, 0xFF, 'x', 0x01, 0x00, 0x00, 0xFF, 0xFF};
  auto found = scanner.finalBlock(twoStored.data(), twoStored.size());
  ASSERT_FALSE(found.failed()) << found.error().message();
  EXPECT_EQ(found->start, 48u);
  EXPECT_EQ(found->end, 88u);
}

// Chunks compressed on their own and joined make one stream that zlib
// inflates back, wherever in its last byte each chunk's final block ended,
// with stored stretches of noise among compressed ones, and with chunks made
// of one block (fixed or dynamic codes, or stored by libdeflate) or many.
TEST(ChunkCompressor, JoinedChunksInflateToTheirData) {
  const Bytes noise = randomBytes(600000, 20);
  const Bytes prose = text(1 << 20, 21);
  const struct {
    const char* name;
    std::vector<Bytes> chunks;
  } cases[] = {
      {"one chunk", {prose}},
      {"an empty last chunk", {text(5000, 22), {}}},
      {"many-block chunks", {text(1 << 20, 23), text(700000, 24), text(1 << 20, 25)}},
      {"noise between text inside chunks",
       {concat({text(100000, 26), randomBytes(300000, 27), text(100000, 28)}),
        concat({randomBytes(20000, 29), text(300000, 30)})}},
      {"text chunks between noise chunks",
       {Bytes(noise.begin(), noise.begin() + 300000), text(40000, 31),
        Bytes(noise.begin() + 300000, noise.end()), text(9000, 32)}},
      {"chunks around the probe's size",
       {text(8191, 33), text(8192, 34), text(8193, 35), randomBytes(8192, 36),
        randomBytes(8193, 37), text(1, 38)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes all;
    for (const Bytes& chunk : c.chunks) all.insert(all.end(), chunk.begin(), chunk.end());
    EXPECT_TRUE(inflatesTo(joined(c.chunks), all));
  }

  // Small chunks of every kind, so that the final blocks end at every bit of
  // their last byte: the empty stored block that follows either fits in that
  // byte or spills into the next. The ends are checked to cover all eight.
  std::mt19937 gen(40);
  std::vector<Bytes> chunks;
  std::set<uint64_t> endBits;
  BlockScanner scanner;
  for (int i = 0; i < 120; ++i) {
    const size_t n = gen() % 3000;
    chunks.push_back(gen() % 4 == 0 ? randomBytes(n, gen()) : text(n, gen()));
    const Deflated d = deflateAndLocate(chunks.back());
    auto found = scanner.finalBlock(d.stream.data(), d.stream.size());
    ASSERT_FALSE(found.failed());
    endBits.insert(found->end % 8);
  }
  EXPECT_EQ(endBits.size(), 8u);
  Bytes all;
  for (const Bytes& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  EXPECT_TRUE(inflatesTo(joined(chunks), all));
}

// Noise is stored without searching for matches; text is deflated.
TEST(ChunkCompressor, NoiseCostsLittleMoreThanItsSizeAndTextShrinks) {
  ChunkCompressor compressor;
  Bytes out;
  const Bytes noise = randomBytes(1 << 20, 50);
  auto n = compressor.compress(noise.data(), noise.size(), true, out);
  ASSERT_FALSE(n.failed());
  // Stored blocks cost five bytes per 64 KiB or less.
  EXPECT_LE(*n, noise.size() + noise.size() / 4096);
  const Bytes prose = text(1 << 20, 51);
  n = compressor.compress(prose.data(), prose.size(), true, out);
  ASSERT_FALSE(n.failed());
  EXPECT_LT(*n, prose.size() / 3);
}

}  // namespace
}  // namespace tolvane::zip
