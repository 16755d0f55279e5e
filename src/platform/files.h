#pragma once

// File-system services that the standard library does not give portably:
// link-aware status with Unix modes, sorted listings and a plain input file.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace tolvane::platform {

struct FileInfo {
  bool isDir = false;
  bool isLink = false;
  bool isRegular = false;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since the epoch
  uint32_t mode = 0;  // Unix mode: file type and permission bits
};

// Status of the entry itself: a link is not followed.
Result<FileInfo> linkStatus(const std::string& path);
// Status of what the path leads to, following links.
Result<FileInfo> status(const std::string& path);

// A folder's entry names in ascending byte order, without "." and "..".
Result<std::vector<std::string>> listDir(const std::string& path);

Result<std::string> readLink(const std::string& path);

// A regular file open for reading. Anything else (a FIFO, a socket, a
// device) is refused rather than waited on.
class InputFile {
 public:
  static Result<InputFile> open(const std::string& path);
  InputFile(InputFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
  }
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  // Reads up to n bytes; 0 at the end of the file.
  Result<size_t> read(char* buf, size_t n);
  // Back to the first byte.
  bool rewind();
  const std::string& path() const { return path_; }

 private:
  InputFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

}  // namespace tolvane::platform
