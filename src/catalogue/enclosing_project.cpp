#include "catalogue/enclosing_project.h"

#include <filesystem>

#include "catalogue/manifest.h"
#include "platform/files.h"

namespace tolvane {
namespace {

// "/home/ada/" and "/home/ada" name one folder.
std::filesystem::path normal(const std::string& path) {
  auto p = std::filesystem::path(path).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

}  // namespace

std::optional<std::string> enclosingManifest(const std::string& folder, const std::string& home) {
  namespace fs = std::filesystem;
  const fs::path stop = home.empty() ? fs::path() : normal(home);
  fs::path dir = normal(folder);
  // The home folder is the last one looked at; outside it, the root is.
  while ((stop.empty() || dir != stop) && dir.has_relative_path()) {
    dir = dir.parent_path();
    const fs::path candidate = dir / kManifestFile;
    if (auto st = platform::status(candidate.string()); !st.failed() && !st->isDir)
      return candidate.string();
  }
  return std::nullopt;
}

}  // namespace tolvane
