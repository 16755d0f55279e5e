// What joining chunks costs: the files given are cut into 1 MiB chunks, each
// compressed whole by libdeflate at level 5, and the final block of each is
// then found twice, by the block scanner that the writer uses and by zlib's
// inflate(Z_BLOCK), which decodes everything. Prints the CPU seconds of each
// step over all chunks, one thread.
//
//   deflate_cost FILE...

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "zip/deflate_blocks.h"

namespace {

double cpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Where inflate(Z_BLOCK) finds the final block to begin, in bits.
uint64_t zlibFinalBlock(const std::vector<unsigned char>& stream,
                        std::vector<unsigned char>& sink) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<unsigned char*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  uint64_t start = 0, end = 0;
  for (int rc = Z_OK; rc == Z_OK;) {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    rc = inflate(&z, Z_BLOCK);
    if (z.data_type & 128) {
      start = end;
      end = uint64_t{z.total_in} * 8 - (z.data_type & 7);
    }
  }
  inflateEnd(&z);
  return start;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr size_t kChunk = 1 << 20;
  libdeflate_compressor* c = libdeflate_alloc_compressor(5);
  tolvane::zip::BlockScanner scanner;
  std::vector<unsigned char> in(kChunk), out(libdeflate_deflate_compress_bound(c, kChunk)),
      sink(kChunk);
  double compress = 0, scan = 0, inflate = 0;
  uint64_t bytes = 0, packed = 0, chunks = 0, disagree = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    while (f) {
      f.read(reinterpret_cast<char*>(in.data()), kChunk);
      const size_t n = static_cast<size_t>(f.gcount());
      if (n == 0) break;
      double t = cpuNow();
      const size_t got = libdeflate_deflate_compress(c, in.data(), n, out.data(), out.size());
      compress += cpuNow() - t;
      const std::vector<unsigned char> stream(out.begin(), out.begin() + got);
      t = cpuNow();
      auto found = scanner.finalBlock(stream.data(), stream.size());
      scan += cpuNow() - t;
      t = cpuNow();
      const uint64_t zlibStart = zlibFinalBlock(stream, sink);
      inflate += cpuNow() - t;
      if (found.failed() || found->start != zlibStart) ++disagree;
      bytes += n;
      packed += got;
      ++chunks;
    }
  }
  libdeflate_free_compressor(c);
  std::printf("%llu chunks, %llu bytes, %llu compressed\n", (unsigned long long)chunks,
              (unsigned long long)bytes, (unsigned long long)packed);
  std::printf(
      "libdeflate level 5: %.3f s\nblock scanner:      %.3f s\ninflate(Z_BLOCK):   %.3f s\n",
      compress, scan, inflate);
  std::printf("final blocks found differently: %llu\n", (unsigned long long)disagree);
  return disagree == 0 ? 0 : 1;
}
