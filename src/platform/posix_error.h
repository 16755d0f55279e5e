#pragma once

#include <cctype>
#include <cstring>
#include <string>

#include "base/error.h"

namespace tolvane::platform {

// "open tolvane.json: no such file or directory": the operation, the path and
// the system's reason, lower-cased like the rest of our messages.
inline Error sysError(const std::string& op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error::make(op + " " + path + ": " + reason);
}

}  // namespace tolvane::platform
