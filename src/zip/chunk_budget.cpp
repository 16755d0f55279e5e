#include "zip/chunk_budget.h"

#include <libdeflate.h>

#include <algorithm>

namespace tolvane::zip {

size_t chunkMemory(size_t chunkSize) {
  // The output's bound is libdeflate's for any level, plus the few bytes that
  // end a chunk on a byte boundary; the input has one spare byte.
  return chunkSize + 1 + libdeflate_deflate_compress_bound(nullptr, chunkSize) + 8;
}

BudgetPlan planBudget(unsigned cpus, size_t chunkSize) {
  const size_t perChunk = chunkMemory(chunkSize);
  const auto fits = [&](size_t threads, size_t chunks) {
    return threads * kThreadMemory + chunks * perChunk <= kPackingMemory;
  };
  size_t threads = std::max(cpus, 1u);
  while (threads > 1 && !fits(threads, threads + 2)) --threads;
  size_t chunks = 2 * threads + 8;
  while (chunks > threads + 2 && !fits(threads, chunks)) --chunks;
  return {static_cast<unsigned>(threads), chunks};
}

ChunkBudget::ChunkBudget(size_t count, size_t chunkSize) : chunkSize_(chunkSize), chunks_(count) {
  for (Chunk& c : chunks_) free_.push_back(&c);
}

Chunk* ChunkBudget::take() {
  Chunk* c = free_.back();
  free_.pop_back();
  c->done = false;
  // One spare byte tells whether a file ends where its chunk does.
  if (!c->in) c->in = std::make_unique_for_overwrite<unsigned char[]>(chunkSize_ + 1);
  return c;
}

void ChunkBudget::give(Chunk* c) {
  c->error = {};
  c->files.clear();
  c->source.reset();
  c->program = false;
  free_.push_back(c);
}

}  // namespace tolvane::zip
