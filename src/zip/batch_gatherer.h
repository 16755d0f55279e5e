#pragma once

// The calling thread's side of small files: they are gathered into a batch
// that shares one chunk, and the batch goes to the compressing threads,
// which open, read and compress its files, once it is full or something is
// about to wait for it.

#include <cstddef>
#include <string>

#include "zip/chunk.h"
#include "zip/compress_pool.h"

namespace tolvane::zip {

class BatchGatherer {
 public:
  // Files up to chunkSize / kSmallShare bytes go in batches of at most
  // chunkSize bytes and kBatchFiles files: a tree of many small files would
  // otherwise keep the calling thread busy with opening and reading them,
  // and the threads with handing them over.
  static constexpr size_t kSmallShare = 16;
  static constexpr size_t kBatchFiles = 256;

  BatchGatherer(CompressPool& pool, size_t chunkSize) : pool_(pool), chunkSize_(chunkSize) {}

  // Whether a file of this size goes in a batch at all.
  bool isSmall(uint64_t size) const { return size <= chunkSize_ / kSmallShare; }
  // Whether it fits the batch being gathered; false when there is none.
  bool fits(size_t size) const;
  // Starts gathering into a chunk taken from the budget.
  void start(Chunk* c);
  // Adds a file to the batch being gathered; gives its place there.
  size_t add(const std::string& path, size_t size);
  Chunk* batch() const { return batch_; }
  // Hands the batch being gathered, if any, to the threads. Done before
  // anything waits, which might otherwise wait on the batch itself.
  void submit();

 private:
  CompressPool& pool_;
  size_t chunkSize_;
  Chunk* batch_ = nullptr;
  // How much of its input is taken.
  size_t used_ = 0;
};

}  // namespace tolvane::zip
