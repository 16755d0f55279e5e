#pragma once

// The program's own files (the stored sign-in), which no build may carry
// out: a build folder that holds the configuration folder (a home folder,
// AppData) would otherwise publish the token.

#include <functional>
#include <string>

#include "platform/files.h"

namespace tolvane {

// While it lives, the file at `path` (when there is one) counts as the
// program's own, and `notice` hears of each time a walk leaves it out.
class ProgramFiles {
 public:
  ProgramFiles(const std::string& path, std::function<void(const std::string&)> notice);
  ~ProgramFiles();
  ProgramFiles(const ProgramFiles&) = delete;
  ProgramFiles& operator=(const ProgramFiles&) = delete;
};

// Whether the file at `path`, whose status is `info`, is one of the
// program's own; the notice is told so when it is.
bool leaveOutProgramFile(const std::string& path, const platform::FileInfo& info);

}  // namespace tolvane
