#include "zip/small_batch.h"

#include "platform/files.h"
#include "zip/crc32.h"
#include "zip/program_magic.h"

namespace tolvane::zip {
namespace {

// Reads into buf until it is full or the file ends; gives the count read.
Result<size_t> readFull(platform::InputFile& file, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    auto r = file.read(reinterpret_cast<char*>(buf + got), n - got);
    if (r.failed()) return r.error();
    if (*r == 0) break;
    got += *r;
  }
  return got;
}

// Reads a file the walk listed at `listed` bytes into buf, which has room for
// one byte more: that byte tells whether the file grew. A read that stops at
// the listed size has met the file's end, since a file's read comes up short
// only there, so no second read is spent to confirm it: small files come by
// the hundred thousand.
Result<size_t> readListed(platform::InputFile& file, unsigned char* buf, size_t listed) {
  auto first = file.read(reinterpret_cast<char*>(buf), listed + 1);
  if (first.failed()) return first.error();
  if (*first == listed || *first == 0 || *first > listed) return *first;
  auto rest = readFull(file, buf + *first, listed + 1 - *first);
  if (rest.failed()) return rest.error();
  return *first + *rest;
}

}  // namespace

Error changedWhilePacked(const std::string& path, uint64_t listed, bool shorter) {
  return Error::make(path + " changed while it was packed: it was " + std::to_string(listed) +
                     " bytes when listed and is now " + (shorter ? "shorter" : "longer"));
}

void compressBatch(Chunk& c, ChunkCompressor& compressor) {
  size_t outLen = 0;
  for (SmallFile& f : c.files) {
    auto file = platform::InputFile::openFound(f.path);
    if (file.failed()) {
      f.error = file.error();
      continue;
    }
    unsigned char* data = c.in.get() + f.at;
    // One byte more than the walk saw tells whether the file grew. It lands
    // on the next file's place, which is read after this file is done with.
    auto got = readListed(*file, data, f.room);
    if (got.failed()) {
      f.error = got.error();
      continue;
    }
    if (*got != f.room) {
      f.error = changedWhilePacked(f.path, f.room, *got < f.room);
      continue;
    }
    f.size = *got;
    f.program = startsLikeProgram(data, f.size);
    f.crc = crc32(0, data, f.size);
    auto out = compressor.compress(data, f.size, true, c.out, outLen);
    if (out.failed()) {
      f.error = out.error();
      continue;
    }
    f.outAt = outLen;
    f.outSize = *out;
    outLen += *out;
  }
}

}  // namespace tolvane::zip
