#pragma once

// File-system services that the standard library does not give portably:
// link-aware status with Unix modes, sorted listings, a plain input file and
// an output file written at offsets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tolvane::platform {

// On Windows the mode is what the C runtime reports without write access for
// group and others: 0644 for a file (0444 when read-only) plus 0111 for .exe,
// .com, .bat and .cmd, 0755 for a folder (0555 when read-only) and 0777 for a
// symbolic link or junction.
struct FileInfo {
  bool isDir = false;
  bool isLink = false;
  bool isRegular = false;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since the epoch
  uint32_t mode = 0;  // Unix mode: file type and permission bits
};

// Whether files carry Unix permission bits (POSIX), or modes made up from
// attributes and names (Windows, where nothing marks a file executable).
bool filesHaveUnixModes();

// Status of the entry itself: a link is not followed.
Result<FileInfo> linkStatus(const std::string& path);
// Status of what the path leads to, following links.
Result<FileInfo> status(const std::string& path);

// A folder's entry: its name, and its status as linkStatus would give it
// where the system's listing carries it, which spares a query per entry
// (Windows listings do; POSIX ones do not, and callers ask linkStatus).
struct DirEntry {
  std::string name;
  std::optional<FileInfo> status;
};

// A folder's entries in ascending byte order of their names, without "." and "..".
Result<std::vector<DirEntry>> listDir(const std::string& path);

Result<std::string> readLink(const std::string& path);

// Whether the two paths lead to the same file (links followed): the same
// device and inode, or on Windows the same volume and file index. False when
// either cannot be asked.
bool sameFile(const std::string& a, const std::string& b);

// A regular file open for reading. Anything else (a FIFO, a socket, a
// device) is refused rather than waited on.
class InputFile {
 public:
  static Result<InputFile> open(const std::string& path);
  // Opens a file that a walk has just found to be regular, without asking
  // again. Should something else have taken its place meanwhile, reading it
  // still cannot stall: a FIFO gives an error or nothing at once.
  static Result<InputFile> openFound(const std::string& path);
  InputFile(InputFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
  }
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  // Reads up to n bytes; 0 at the end of the file.
  Result<size_t> read(char* buf, size_t n);
  // As read(), where that need not wait for the disk; nothing otherwise, the
  // disk then set to read them. A thread with several files to read thus
  // has them all on their way before it waits for any. Where the system
  // cannot tell, it is read().
  Result<std::optional<size_t>> readIfCached(char* buf, size_t n);
  // Has the system start reading n bytes from `offset` on, which will be
  // read soon; does nothing where it cannot.
  void willNeed(uint64_t offset, uint64_t n);
  // Reads up to n bytes from `offset` on (fewer only where the file ends),
  // leaving the file's position alone: threads may read one file at once,
  // each its own piece.
  Result<size_t> readAt(uint64_t offset, char* buf, size_t n);
  // Back to the first byte.
  bool rewind();
  const std::string& path() const { return path_; }

 private:
  InputFile(std::string path, intptr_t fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  intptr_t fd_ = -1;  // a descriptor, or a Windows handle
};

// A file made (or emptied) for writing, written at its end or at any offset. Its errors carry the
// system's reason alone
// ("file too large"), for the caller to put in context.
class OutputFile {
 public:
  // Creates the file, or empties one of that name; a new file gets 0666 less
  // the process's mask.
  static Result<OutputFile> create(const std::string& path);
  OutputFile(OutputFile&& other) noexcept : fd_(other.fd_), end_(other.end_) { other.fd_ = -1; }
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  // Closes the file if close() was not called; errors are ignored then.
  ~OutputFile();

  // Writes all n bytes after what write() wrote before.
  Error write(const void* data, size_t n);
  // Writes all n bytes at the offset, leaving where write() goes unchanged.
  Error writeAt(uint64_t offset, const void* data, size_t n);
  // Reads exactly n bytes from the offset; a shorter file is an error (the
  // central directory's spool reads itself back).
  Error readAt(uint64_t offset, void* data, size_t n);
  // Closes the file, with the error some file systems report only then.
  Error close();

 private:
  explicit OutputFile(intptr_t fd) : fd_(fd) {}
  intptr_t fd_ = -1;  // a descriptor, or a Windows handle
  uint64_t end_ = 0;  // where write() goes next
};

}  // namespace tolvane::platform
