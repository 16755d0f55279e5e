#include "zip/chunk_budget.h"

namespace tolvane::zip {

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
  free_.push_back(c);
}

}  // namespace tolvane::zip
