#include "zip/small_batch.h"

#include <algorithm>
#include <vector>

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

// Reads what is left of a file the walk listed at `listed` bytes, `got` of
// them read already, into buf, which has room for one byte more: that byte
// tells whether the file grew. A read that stops at the listed size has met
// the file's end, since a file's read comes up short only there, so no second
// read is spent to confirm it: small files come by the hundred thousand.
Result<size_t> readRest(platform::InputFile& file, unsigned char* buf, size_t listed, size_t got) {
  if (got == listed || got == 0 || got > listed) return got;
  auto rest = readFull(file, buf + got, listed + 1 - got);
  if (rest.failed()) return rest.error();
  return got + *rest;
}

// The same for a file read after the files that follow it in the batch: the
// byte that tells whether it grew goes elsewhere, not on the next file's data.
Result<size_t> readApart(platform::InputFile& file, unsigned char* buf, size_t listed) {
  auto got = readFull(file, buf, listed);
  if (got.failed() || *got < listed) return got;
  unsigned char beyond;
  auto more = readFull(file, &beyond, 1);
  if (more.failed()) return more.error();
  return listed + *more;
}

// Files of a batch that are opened and asked for before the first of them
// is waited for.
constexpr size_t kAhead = 32;

struct Waiting {
  SmallFile* file;
  platform::InputFile input;
};

// Checks what was read of a file, then sums and compresses it into the
// batch's output from outLen on.
void settle(SmallFile& f, const Result<size_t>& got, const unsigned char* data,
            ChunkCompressor& compressor, Chunk& c, size_t& outLen) {
  if (got.failed()) {
    f.error = got.error();
    return;
  }
  if (*got != f.room) {
    f.error = changedWhilePacked(f.path, f.room, *got < f.room);
    return;
  }
  f.size = *got;
  f.program = startsLikeProgram(data, f.size);
  f.crc = crc32(0, data, f.size);
  auto out = compressor.compress(data, f.size, true, c.out, outLen);
  if (out.failed()) {
    f.error = out.error();
    return;
  }
  f.outAt = outLen;
  f.outSize = *out;
  outLen += *out;
}

}  // namespace

Error changedWhilePacked(const std::string& path, uint64_t listed, bool shorter) {
  return Error::make(path + " changed while it was packed: it was " + std::to_string(listed) +
                     " bytes when listed and is now " + (shorter ? "shorter" : "longer"));
}

// A file whose data is not in memory is read, and compressed, after the
// others of its group of kAhead: by then the disk has been asked for all of
// them at once, instead of one after the other.
void compressBatch(Chunk& c, ChunkCompressor& compressor) {
  size_t outLen = 0;
  std::vector<Waiting> waiting;
  for (size_t from = 0; from < c.files.size(); from += kAhead) {
    const size_t to = std::min(c.files.size(), from + kAhead);
    for (size_t i = from; i < to; ++i) {
      SmallFile& f = c.files[i];
      auto file = platform::InputFile::openFound(f.path);
      if (file.failed()) {
        f.error = file.error();
        continue;
      }
      unsigned char* data = c.in.get() + f.at;
      // One byte more than the walk saw tells whether the file grew. It lands
      // on the next file's place, which is read after this file is done with.
      auto first = file->readIfCached(reinterpret_cast<char*>(data), f.room + 1);
      if (first.failed()) {
        f.error = first.error();
        continue;
      }
      if (!*first) {
        waiting.push_back(Waiting{&f, std::move(*file)});
        continue;
      }
      settle(f, readRest(*file, data, f.room, **first), data, compressor, c, outLen);
    }
    for (Waiting& w : waiting) {
      unsigned char* data = c.in.get() + w.file->at;
      settle(*w.file, readApart(w.input, data, w.file->room), data, compressor, c, outLen);
    }
    waiting.clear();
  }
}

}  // namespace tolvane::zip
