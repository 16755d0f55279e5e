#include "zip/archive_output.h"

#include <algorithm>
#include <cstring>

namespace tolvane::zip {

ArchiveOutput::ArchiveOutput(platform::OutputFile file, size_t bufferSize, Tap tap)
    : file_(std::move(file)), tap_(std::move(tap)), buf_(std::max<size_t>(bufferSize, 4096)) {}

// The one place where bytes go to the file and to the tap.
Error ArchiveOutput::writeOut(const unsigned char* data, size_t size) {
  if (Error e = file_->write(data, size); e.failed()) return e;
  if (tap_) tap_(data, size);
  return {};
}

// Writes out the buffer, except held bytes, which move to its front.
Error ArchiveOutput::flush() {
  const size_t keep = heldFrom_ ? static_cast<size_t>(pos_ - *heldFrom_) : 0;
  const size_t n = used_ - keep;
  if (n == 0) return {};
  if (Error e = writeOut(buf_.data(), n); e.failed()) return e;
  std::memmove(buf_.data(), buf_.data() + n, keep);
  used_ = keep;
  return {};
}

Error ArchiveOutput::append(const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  if (used_ + size > buf_.size()) {
    if (Error e = flush(); e.failed()) return e;
    if (used_ + size > buf_.size()) {
      if (!heldFrom_) {
        // used_ is 0: the data goes straight to the file.
        if (Error e = writeOut(p, size); e.failed()) return e;
        pos_ += size;
        return {};
      }
      // Bounded by what a held entry may grow to.
      buf_.resize(std::max(used_ + size, 2 * buf_.size()));
    }
  }
  std::memcpy(buf_.data() + used_, p, size);
  used_ += size;
  pos_ += size;
  return {};
}

void ArchiveOutput::patch(uint64_t at, const std::vector<unsigned char>& bytes) {
  std::memcpy(buf_.data() + (at - (pos_ - used_)), bytes.data(), bytes.size());
}

Error ArchiveOutput::close() {
  Error closed = file_->close();
  file_.reset();
  return closed;
}

}  // namespace tolvane::zip
