#pragma once

// The compressing threads of ParallelWriter: chunks handed in are
// compressed (or, for a batch, opened, read and compressed) in any order, and
// the calling thread asks whether, or waits until, a given one is done.

#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/sync.h"
#include "zip/chunk.h"

namespace tolvane::zip {

class CompressPool {
 public:
  CompressPool() = default;
  // Stops and joins the threads.
  ~CompressPool() { stop(); }
  CompressPool(const CompressPool&) = delete;
  CompressPool& operator=(const CompressPool&) = delete;

  // Starts `threads` compressing threads; those that did start are joined by
  // stop() when a later one cannot be. `beforeCompress` (tests only) runs
  // before each job, on the thread that takes it.
  Error start(unsigned threads, std::function<void()> beforeCompress = {});
  // Hands a chunk to the threads. Whatever happens to it, an exception on a
  // thread included, ends in the chunk's (or its files') error.
  void submit(Chunk* c);
  // Whether the chunk is done, waiting for it when `wait` is set.
  bool isDone(Chunk* c, bool wait);
  // Lets the threads finish what they are doing, and joins them; chunks still
  // waiting are never compressed.
  void stop();

 private:
  void work();

  platform::Mutex mu_;
  platform::ConditionVariable workReady_;
  platform::ConditionVariable chunkDone_;
  std::deque<Chunk*> jobs_;
  bool stopping_ = false;
  std::function<void()> beforeCompress_;
  std::vector<std::thread> workers_;
};

}  // namespace tolvane::zip
