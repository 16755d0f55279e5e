#pragma once

// Small files read and compressed by a compressing thread, a batch at a
// time, each into its own Deflate stream.

#include <cstdint>
#include <string>

#include "base/error.h"
#include "zip/chunk.h"
#include "zip/chunk_compressor.h"

namespace tolvane::zip {

// Opens, reads and compresses each file of a batch. A file that cannot be
// read, or whose size is not the one the walk listed, gets its own error.
void compressBatch(Chunk& c, ChunkCompressor& compressor);

// The error of a file whose size is not the one the walk listed: it was
// being changed, and its entry would hold neither the old content nor the new.
Error changedWhilePacked(const std::string& path, uint64_t listed, bool shorter);

}  // namespace tolvane::zip
