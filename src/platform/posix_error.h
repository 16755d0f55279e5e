#pragma once

#include <cctype>
#include <cstring>
#include <string>

#include "base/error.h"

namespace tolvane::platform {

// The system's reason for an error number, lower-cased like the rest of our
// messages: "no space left on device".
inline std::string reasonText(int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// "open tolvane.json: no such file or directory": the operation, the path and
// the system's reason.
inline Error sysError(const std::string& op, const std::string& path, int err) {
  return Error::make(op + " " + path + ": " + reasonText(err));
}

}  // namespace tolvane::platform
