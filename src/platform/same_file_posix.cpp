/*
 * Compares device and inode after following links; a path that cannot be examined matches nothing.
 */
#include <sys/stat.h>

#include "platform/files.h"

namespace tolvane::platform {

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tolvane::platform
