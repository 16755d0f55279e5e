#pragma once

// A regular file that several threads read at once, each at its own offset:
// the compressing threads read their pieces of a large file themselves, so
// that reading it does not queue on one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace tolvane::platform {

class SharedInputFile {
 public:
  // Opens a file that a walk has just found to be regular, as
  // InputFile::openFound does (and with its errors).
  static Result<std::shared_ptr<SharedInputFile>> openFound(const std::string& path);
  ~SharedInputFile();
  SharedInputFile(const SharedInputFile&) = delete;
  SharedInputFile& operator=(const SharedInputFile&) = delete;

  // Reads up to n bytes from `offset` on; fewer only where the file ends.
  Result<size_t> readAt(uint64_t offset, char* buf, size_t n);
  const std::string& path() const { return path_; }

 private:
  SharedInputFile(std::string path, intptr_t fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  intptr_t fd_ = -1;  // a descriptor, or a Windows handle
};

}  // namespace tolvane::platform
