#pragma once

// The program's own files (the stored sign-in), which no build may carry
// out: a build folder that holds the configuration folder (a home folder,
// AppData) would otherwise publish the token.

#include <string>

#include "platform/files.h"

namespace tolvane {

// While it lives, the file at `path` (when there is one) counts as the
// program's own. Walks may run on a packing thread: they only read it.
class ProgramFiles {
 public:
  explicit ProgramFiles(const std::string& path);
  ~ProgramFiles();
  ProgramFiles(const ProgramFiles&) = delete;
  ProgramFiles& operator=(const ProgramFiles&) = delete;
};

// Whether the file at `path`, whose status is `info`, is one of the
// program's own.
bool leaveOutProgramFile(const std::string& path, const platform::FileInfo& info);

// Why the own file at `path` is not in the build, as a warning says it; a
// notice puts "note: " before it.
std::string ownFileLeftOut(const std::string& path);

}  // namespace tolvane
