// Whole-file writes: the new content goes to a file beside the one it
// replaces and is renamed over it, so that a full disk, a missing inode or a
// kill at any moment leaves either the old content or the new, never a part.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/posix_error.h"
#include "platform/replace_names.h"

namespace tolvane::platform {
namespace {

Error writeAll(int fd, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write to `path` replaces: the path itself, or the end of its
// chain of links (so that a link stays a link). Only a regular file, or
// nothing yet, may be replaced: a device or a FIFO is refused, never written
// into or renamed over.
Result<std::string> replaceTarget(const std::string& path, struct stat* found, bool* exists) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(at.c_str(), found) != 0) {
      if (errno != ENOENT) return sysError("stat", at, errno);
      *exists = false;
      return at;
    }
    if (S_ISREG(found->st_mode)) {
      *exists = true;
      return at;
    }
    if (!S_ISLNK(found->st_mode))
      return Error::make(path + " is not a regular file; remove it or put a file in its place");
    auto link = readLink(at);
    if (link.failed()) return link.error();
    at = link->starts_with('/') ? *link : folderOf(at) + "/" + *link;
  }
  return sysError("open", path, ELOOP);
}

// How a rewrite treats the file's permissions.
enum class Perms {
  Keep,     // an existing file keeps its mode
  Private,  // the file ends 0600
};

Error writeWhole(const std::string& path, const std::string& bytes, unsigned mode, Perms perms) {
  struct stat st;
  bool exists = false;
  auto target = replaceTarget(path, &st, &exists);
  if (target.failed()) return target.error();
  removeLeftovers(*target);
  std::string tmp = *target + kReplaceSuffix + "XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    // No file beside it (a folder we may not add to, no inode left): the old
    // content stays as it is rather than being cut and rewritten.
    return Error::make("could not replace " + path + ": a new file beside it: " +
                       reasonText(errno) + "; its content is unchanged");
  }
  mode_t wanted;
  if (perms == Perms::Private) {
    wanted = 0600;
  } else if (exists) {
    wanted = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    wanted = mode & ~mask;
  }
  Error e = writeAll(fd, bytes, path);
  if (!e.failed() && fchmod(fd, wanted) != 0) e = sysError("chmod", path, errno);
  if (!e.failed() && fsync(fd) != 0) e = sysError("write", path, errno);
  if (close(fd) != 0 && !e.failed()) e = sysError("write", path, errno);
  if (!e.failed() && rename(tmp.c_str(), target->c_str()) != 0) e = sysError("rename", path, errno);
  if (e.failed()) unlink(tmp.c_str());
  return e;
}

}  // namespace

Error writeFile(const std::string& path, const std::string& bytes, unsigned mode) {
  return writeWhole(path, bytes, mode, Perms::Keep);
}

Error writePrivateFile(const std::string& path, const std::string& bytes) {
  return writeWhole(path, bytes, 0600, Perms::Private);
}

}  // namespace tolvane::platform
