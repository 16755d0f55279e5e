#include "publish/own_files.h"

#include <optional>

#include "base/quote.h"

namespace tolvane {
namespace {

struct Known {
  std::string path;
  platform::FileInfo info;
};

// Set before a command runs and only read while it runs.
std::optional<Known>& known() {
  static std::optional<Known> k;
  return k;
}

}  // namespace

ProgramFiles::ProgramFiles(const std::string& path) {
  known().reset();
  if (path.empty()) return;
  auto st = platform::status(path);
  if (st.failed() || !st->isRegular) return;
  known() = Known{path, *st};
}

ProgramFiles::~ProgramFiles() { known().reset(); }

bool leaveOutProgramFile(const std::string& path, const platform::FileInfo& info) {
  const auto& k = known();
  // The size and time sort out nearly every file before the system is asked.
  if (!k || !info.isRegular || info.size != k->info.size || info.mtime != k->info.mtime)
    return false;
  return platform::sameFile(path, k->path);
}

std::string ownFileLeftOut(const std::string& path) {
  return "left out " + quote(path) + ": it is tolvane's stored sign-in, which no build may carry";
}

}  // namespace tolvane
