#include "zip/batch_gatherer.h"

namespace tolvane::zip {

bool BatchGatherer::fits(size_t size) const {
  return batch_ && batch_->files.size() < kBatchFiles && used_ + size <= chunkSize_;
}

void BatchGatherer::start(Chunk* c) {
  batch_ = c;
  used_ = 0;
}

size_t BatchGatherer::add(const std::string& path, size_t size) {
  SmallFile& f = batch_->files.emplace_back();
  f.path = path;
  f.at = used_;
  f.room = size;
  used_ += size;
  ++batch_->unwritten;
  return batch_->files.size() - 1;
}

void BatchGatherer::submit() {
  if (!batch_) return;
  pool_.submit(batch_);
  batch_ = nullptr;
}

}  // namespace tolvane::zip
