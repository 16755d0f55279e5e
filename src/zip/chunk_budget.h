#pragma once

// The memory ParallelWriter may hold: a fixed number of chunks, each taken
// by the calling thread for a piece of a file or a batch of small files and
// given back once its data is written. When none is free, the writer must
// write something out before it reads on.

#include <cstddef>
#include <vector>

#include "zip/chunk.h"

namespace tolvane::zip {

class ChunkBudget {
 public:
  // `count` chunks of `chunkSize` bytes of input each; buffers are made when
  // first needed.
  ChunkBudget(size_t count, size_t chunkSize);
  ChunkBudget(const ChunkBudget&) = delete;
  ChunkBudget& operator=(const ChunkBudget&) = delete;

  // Chunks that may be taken now.
  size_t available() const { return free_.size(); }
  // A free chunk, its input buffer ready. Only when available() > 0.
  Chunk* take();
  // A chunk whose data is written: its error and files are forgotten.
  void give(Chunk* c);

 private:
  size_t chunkSize_;
  std::vector<Chunk> chunks_;
  std::vector<Chunk*> free_;
};

}  // namespace tolvane::zip
