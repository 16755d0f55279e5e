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

Bytes deflateWhole(const Bytes& data, bool open) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(ChunkCompressor::kLevel);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()) + 5);
  const size_t n =
      open ? libdeflate_deflate_compress_open(c, data.data(), data.size(), out.data(), out.size())
           : libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  EXPECT_NE(n, 0u);
  out.resize(n);
  return out;
}

// Where libdeflate's whole-buffer output of data ends, in bits, as zlib finds
// it: inflate(Z_BLOCK) stops after every block.
uint64_t finalBlockEnd(const Bytes& data) {
  Bytes stream = deflateWhole(data, false);
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes sink(1 << 16);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  uint64_t end = 0;
  for (int rc = Z_OK; rc != Z_STREAM_END;) {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    rc = inflate(&z, Z_BLOCK);
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << rc;
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    // Right after an end-of-block code: the bits read so far end a block.
    if (z.data_type & 128) end = uint64_t{z.total_in} * 8 - (z.data_type & 7);
  }
  inflateEnd(&z);
  return end;
}

// libdeflate as patched: a stream left open has no final block and ends on a
// byte boundary with an empty stored block, whatever block type libdeflate
// ends it with (stored ones too, also when a long stored run is written as
// several blocks); what follows it continues the same stream.
TEST(OpenDeflate, EndsWithoutAFinalBlockOnAByteBoundary) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"nothing", {}},
      {"a few bytes (written as they are)", text(20, 1)},
      {"some bytes (fixed codes)", text(60, 2)},
      {"noise (stored, several blocks)", randomBytes(300000, 3)},
      {"text (dynamic codes)", text(30000, 4)},
      {"a megabyte of drifting text (many blocks)", text(1 << 20, 5)},
      {"text, then noise to the end", concat({text(300000, 6), randomBytes(120000, 7)})},
  };
  const Bytes tail = text(5000, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes open = deflateWhole(c.data, true);
    ASSERT_GE(open.size(), 5u);
    EXPECT_TRUE(std::equal(open.end() - 4, open.end(), Bytes{0x00, 0x00, 0xFF, 0xFF}.begin()));

    // Alone, it inflates to its data and asks for more.
    z_stream z{};
    inflateInit2(&z, -15);
    Bytes got(c.data.size() + 1);
    z.next_in = const_cast<unsigned char*>(open.data());
    z.avail_in = static_cast<uInt>(open.size());
    z.next_out = got.data();
    z.avail_out = static_cast<uInt>(got.size());
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    got.resize(got.size() - z.avail_out);
    EXPECT_EQ(rc, Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    EXPECT_TRUE(got == c.data);

    Bytes stream = open;
    const Bytes closed = deflateWhole(tail, false);
    stream.insert(stream.end(), closed.begin(), closed.end());
    EXPECT_TRUE(inflatesTo(stream, concat({c.data, tail})));
  }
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
  for (int i = 0; i < 120; ++i) {
    const size_t n = gen() % 3000;
    chunks.push_back(gen() % 4 == 0 ? randomBytes(n, gen()) : text(n, gen()));
    endBits.insert(finalBlockEnd(chunks.back()) % 8);
  }
  EXPECT_EQ(endBits.size(), 8u);
  Bytes all;
  for (const Bytes& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  EXPECT_TRUE(inflatesTo(joined(chunks), all));
}

// Small inputs get small match-finder tables, smaller the smaller the input:
// every size on either side of each step inflates back, as text (matches
// found through the tables) and as runs of a few bytes (long match chains).
TEST(ChunkCompressor, InputsAroundEachTableSizeInflateBack) {
  ChunkCompressor compressor;
  Bytes out;
  for (size_t step : {512, 1024, 2048, 4096, 8192, 16384}) {
    for (size_t n : {step - 1, step, step + 1}) {
      Bytes runs(n);
      for (size_t i = 0; i < n; ++i) runs[i] = static_cast<unsigned char>("abcab"[i % 5]);
      for (const Bytes& data : {text(n, static_cast<unsigned>(n)), runs}) {
        auto got = compressor.compress(data.data(), data.size(), true, out);
        ASSERT_FALSE(got.failed()) << n;
        EXPECT_TRUE(inflatesTo(Bytes(out.begin(), out.begin() + *got), data)) << n;
        EXPECT_LT(*got, n / 2) << n;
      }
    }
  }
}

// Noise is stored without searching for matches, a small file's as one
// stored block; text is deflated.
TEST(ChunkCompressor, NoiseCostsLittleMoreThanItsSizeAndTextShrinks) {
  ChunkCompressor compressor;
  Bytes out;
  for (size_t size : {size_t{1} << 20, size_t{3000}}) {
    const Bytes noise = randomBytes(size, 50);
    auto n = compressor.compress(noise.data(), noise.size(), true, out);
    ASSERT_FALSE(n.failed());
    // Stored blocks cost five bytes per 64 KiB or less.
    EXPECT_LE(*n, noise.size() + 5 + noise.size() / 4096) << size;
    EXPECT_TRUE(inflatesTo(Bytes(out.begin(), out.begin() + *n), noise)) << size;
    const Bytes prose = text(size, 51);
    n = compressor.compress(prose.data(), prose.size(), true, out);
    ASSERT_FALSE(n.failed());
    EXPECT_LT(*n, prose.size() / 3) << size;
  }
}

}  // namespace
}  // namespace tolvane::zip
