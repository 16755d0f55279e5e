#include "zip/central_directory.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace tolvane::zip {

namespace {

constexpr size_t kReadPiece = 256 * 1024;

}  // namespace

CentralDirectory::CentralDirectory(std::string spoolPath, size_t memoryLimit)
    : spoolPath_(std::move(spoolPath)), limit_(memoryLimit) {}

CentralDirectory::~CentralDirectory() { release(); }

void CentralDirectory::release() {
  if (spool_) {
    spool_.reset();
    platform::removeTree(spoolPath_);
  }
  spooled_ = 0;
  memory_.clear();
  memory_.shrink_to_fit();
}

Error CentralDirectory::spill() {
  if (!spool_) {
    auto file = platform::OutputFile::create(spoolPath_);
    if (file.failed()) return file.error();
    spool_.emplace(std::move(*file));
  }
  if (Error e = spool_->write(memory_.data(), memory_.size()); e.failed()) return e;
  spooled_ += memory_.size();
  memory_.clear();
  return {};
}

Error CentralDirectory::add(const unsigned char* record, size_t size) {
  memory_.append(reinterpret_cast<const char*>(record), size);
  ++entries_;
  if (memory_.size() > limit_) return spill();
  return {};
}

Error CentralDirectory::replay(
    const std::function<Error(const unsigned char* data, size_t size)>& out) {
  if (spooled_ > 0) {
    std::vector<unsigned char> piece(static_cast<size_t>(std::min<uint64_t>(spooled_, kReadPiece)));
    for (uint64_t at = 0; at < spooled_;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), spooled_ - at));
      if (Error e = spool_->readAt(at, piece.data(), n); e.failed()) return e;
      if (Error e = out(piece.data(), n); e.failed()) return e;
      at += n;
    }
  }
  return out(reinterpret_cast<const unsigned char*>(memory_.data()), memory_.size());
}

}  // namespace tolvane::zip
