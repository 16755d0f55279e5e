#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/posix_error.h"

namespace tolvane::platform {
namespace {

FileInfo infoOf(const struct stat& st) {
  FileInfo fi;
  fi.isDir = S_ISDIR(st.st_mode);
  fi.isLink = S_ISLNK(st.st_mode);
  fi.isRegular = S_ISREG(st.st_mode);
  fi.size = static_cast<uint64_t>(st.st_size);
  fi.mtime = static_cast<int64_t>(st.st_mtime);
  fi.mode = static_cast<uint32_t>(st.st_mode);
  return fi;
}

}  // namespace

bool filesHaveUnixModes() { return true; }

Result<FileInfo> linkStatus(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return sysError("lstat", path, errno);
  return infoOf(st);
}

Result<FileInfo> status(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return sysError("stat", path, errno);
  return infoOf(st);
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return sysError("open", path, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* ent = readdir(dir);
    if (!ent) break;
    const std::string name = ent->d_name;
    if (name != "." && name != "..") entries.push_back({name, std::nullopt});
  }
  const int err = errno;
  closedir(dir);
  if (err != 0) return sysError("readdir", path, err);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string> readLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return sysError("readlink", path, errno);
    if (static_cast<size_t>(n) < buf.size()) return buf.substr(0, static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Non-blocking, so that a FIFO cannot stall the open or a read. Regular files
// ignore the flag, so it stays on.
Result<InputFile> InputFile::openFound(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return sysError("open", path, errno);
  return InputFile(path, fd);
}

Result<InputFile> InputFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return sysError("open", path, errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return sysError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::make("open " + path + ": not a regular file");
  }
  return InputFile(path, fd);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

Result<size_t> InputFile::readAt(uint64_t offset, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r =
        ::pread(static_cast<int>(fd_), buf + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return sysError("read", path_, errno);
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

Result<size_t> InputFile::read(char* buf, size_t n) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(fd_), buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return sysError("read", path_, errno);
  }
}

Result<std::optional<size_t>> InputFile::readIfCached(char* buf, size_t n) {
#ifdef RWF_NOWAIT
  // Once refused (a file system that cannot tell, an older kernel), never
  // asked again: small files come by the hundred thousand.
  static std::atomic<bool> refused{false};
  // A miss still starts the file's readahead before the read gives up.
  iovec into{buf, n};
  while (!refused.load(std::memory_order_relaxed)) {
    const ssize_t got = ::preadv2(static_cast<int>(fd_), &into, 1, -1, RWF_NOWAIT);
    if (got >= 0) return std::optional<size_t>(static_cast<size_t>(got));
    if (errno == EAGAIN) return std::optional<size_t>();
    if (errno == EINTR) continue;
    // Other errors are the ordinary read's to report.
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
      refused.store(true, std::memory_order_relaxed);
    break;
  }
#endif
  auto got = read(buf, n);
  if (got.failed()) return got.error();
  return std::optional<size_t>(*got);
}

void InputFile::willNeed(uint64_t offset, uint64_t n) {
#ifdef POSIX_FADV_WILLNEED
  posix_fadvise(static_cast<int>(fd_), static_cast<off_t>(offset), static_cast<off_t>(n),
                POSIX_FADV_WILLNEED);
#else
  (void)offset;
  (void)n;
#endif
}

bool InputFile::rewind() { return lseek(static_cast<int>(fd_), 0, SEEK_SET) == 0; }

namespace {

Error reasonOf(int err) { return Error::make(std::strerror(err)); }

}  // namespace

Result<OutputFile> OutputFile::create(const std::string& path) {
  int fd;
  do {
    // Readable too: the archive's hash may need bytes back from it.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return reasonOf(errno);
  return OutputFile(fd);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

Error OutputFile::write(const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(static_cast<int>(fd_), p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return reasonOf(errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
    end_ += static_cast<uint64_t>(w);
  }
  return {};
}

Error OutputFile::writeAt(uint64_t offset, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::pwrite(static_cast<int>(fd_), p, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return reasonOf(errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  return {};
}

Error OutputFile::readAt(uint64_t offset, void* data, size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = ::pread(static_cast<int>(fd_), p, n, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return reasonOf(errno);
    }
    if (r == 0) return reasonOf(EIO);  // shorter than what was written to it
    p += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return {};
}

Error OutputFile::close() {
  if (fd_ < 0) return {};
  const int fd = static_cast<int>(fd_);
  fd_ = -1;
  // Some file systems report a failed write only at close; EINTR still closes.
  if (::close(fd) != 0 && errno != EINTR) return reasonOf(errno);
  return {};
}

}  // namespace tolvane::platform
