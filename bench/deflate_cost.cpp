// What joining chunks costs: the files given are cut into 1 MiB chunks, and
// each is compressed by libdeflate at level 5 twice, closed (ending in a
// final block) and left open (no final block, then an empty stored block),
// as the writer joins them. For comparison, zlib's inflate(Z_BLOCK) then
// finds each closed chunk's final block, the decoding that joining closed
// chunks would need. Prints the CPU seconds of each step over all chunks, on
// one thread, and the sizes; fails when an open chunk does not inflate back.
//
//   deflate_cost FILE...

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace {

double cpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Inflates a stream (closed or open) into sink block by block, as finding
// a closed chunk's final block takes, and gives the bytes it inflated to.
size_t inflateByBlocks(const unsigned char* stream, size_t size, std::vector<unsigned char>& sink) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<unsigned char*>(stream);
  z.avail_in = static_cast<uInt>(size);
  size_t inflated = 0;
  for (int rc = Z_OK; rc == Z_OK && z.avail_in > 0;) {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    rc = inflate(&z, Z_BLOCK);
    inflated += sink.size() - z.avail_out;
  }
  inflateEnd(&z);
  return inflated;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr size_t kChunk = 1 << 20;
  libdeflate_compressor* c = libdeflate_alloc_compressor(5);
  std::vector<unsigned char> in(kChunk), out(libdeflate_deflate_compress_bound(c, kChunk) + 5),
      sink(kChunk);
  double closed = 0, open = 0, inflate = 0;
  uint64_t bytes = 0, packedClosed = 0, packedOpen = 0, chunks = 0, broken = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    while (f) {
      f.read(reinterpret_cast<char*>(in.data()), kChunk);
      const size_t n = static_cast<size_t>(f.gcount());
      if (n == 0) break;
      double t = cpuNow();
      const size_t got = libdeflate_deflate_compress(c, in.data(), n, out.data(), out.size());
      closed += cpuNow() - t;
      t = cpuNow();
      inflateByBlocks(out.data(), got, sink);
      inflate += cpuNow() - t;
      packedClosed += got;
      t = cpuNow();
      const size_t gotOpen = libdeflate_deflate_compress_open(c, in.data(), n, out.data(), out.size());
      open += cpuNow() - t;
      if (gotOpen == 0 || inflateByBlocks(out.data(), gotOpen, sink) != n) ++broken;
      packedOpen += gotOpen;
      bytes += n;
      ++chunks;
    }
  }
  libdeflate_free_compressor(c);
  std::printf("%llu chunks, %llu bytes, %llu compressed closed, %llu open\n",
              (unsigned long long)chunks, (unsigned long long)bytes,
              (unsigned long long)packedClosed, (unsigned long long)packedOpen);
  std::printf(
      "libdeflate level 5, closed:   %.3f s\nlibdeflate level 5, open:     %.3f s\n"
      "inflate(Z_BLOCK) of closed:   %.3f s\n",
      closed, open, inflate);
  std::printf("open chunks that do not inflate back: %llu\n", (unsigned long long)broken);
  return broken == 0 ? 0 : 1;
}
