/*
 * Gives threads positioned reads on one shared descriptor, which stays open until the last
 * shared_ptr to the object goes.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix_error.h"
#include "platform/shared_input.h"

namespace tolvane::platform {

Result<std::shared_ptr<SharedInputFile>> SharedInputFile::openFound(const std::string& path) {
  // Non-blocking, so that a FIFO put in the file's place cannot stall a read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return sysError("open", path, errno);
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<SharedInputFile>(new SharedInputFile(path, fd));
}

SharedInputFile::~SharedInputFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

Result<size_t> SharedInputFile::readAt(uint64_t offset, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    // pread takes its own offset and leaves the descriptor's position alone, so concurrent calls
    // need no lock.
    const ssize_t r =
        ::pread(static_cast<int>(fd_), buf + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return sysError("read", path_, errno);
    // End of file: an offset at or past it returns 0, not an error.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

}  // namespace tolvane::platform
