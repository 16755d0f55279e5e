#pragma once

// The memory ParallelWriter may hold: a fixed number of chunks, each taken
// by the calling thread for a piece of a file or a batch of small files and
// given back once its data is written. When none is free, the writer must
// write something out before it reads on.

#include <cstddef>
#include <vector>

#include "zip/chunk.h"

namespace tolvane::zip {

// Threads and chunks for a writer on `cpus` usable CPUs: a thread per CPU and
// two chunks per thread plus eight, as long as the chunks and the threads'
// compressors fit in kPackingMemory; past that fewer chunks, down to two more
// than the threads, and then fewer threads. So memory does not grow with the
// machine, and a small machine keeps the slack that lets reading run ahead.
struct BudgetPlan {
  unsigned threads = 1;
  size_t chunks = 2;
};
inline constexpr size_t kPackingMemory = size_t{36} << 20;
// What one compressing thread holds besides its chunks: libdeflate's level-5
// compressor (about 390 KiB once used) and the stack it touches.
inline constexpr size_t kThreadMemory = 448 << 10;
// What one chunk of `chunkSize` holds: its input and its compressed output.
size_t chunkMemory(size_t chunkSize);
BudgetPlan planBudget(unsigned cpus, size_t chunkSize);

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
