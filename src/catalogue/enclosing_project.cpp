#include "catalogue/enclosing_project.h"

#include <filesystem>

#include "catalogue/manifest.h"
#include "platform/files.h"

namespace tolvane {

std::optional<std::string> enclosingManifest(const std::string& folder, const std::string& home) {
  namespace fs = std::filesystem;
  const fs::path start = fs::path(folder).lexically_normal();
  const fs::path stop = home.empty() ? fs::path() : fs::path(home).lexically_normal();
  fs::path dir = start;
  // The home folder is the last one looked at; outside it, the root is.
  while (!(stop.empty() ? false : dir == stop) && dir.has_relative_path()) {
    dir = dir.parent_path();
    const fs::path candidate = dir / kManifestFile;
    if (auto st = platform::status(candidate.string()); !st.failed() && !st->isDir)
      return candidate.string();
  }
  return std::nullopt;
}

}  // namespace tolvane
