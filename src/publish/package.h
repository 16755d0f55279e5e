#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/temp_folder.h"

namespace tolvane {

// The one file a build travels as. For a packed folder it owns the temporary
// folder that holds the archive; cleanup() (or destruction) removes it.
struct preparedFile {
  std::string path;
  std::optional<platform::TempFolder> temp;

  void cleanup() { temp.reset(); }
};

// A plain file passes unchanged; a folder is packed into a ZIP archive in a
// fresh temporary folder.
Result<preparedFile> prepareFile(const std::string& platform, const std::string& buildPath);

// The archive's name for a folder's base name and the build's platform.
std::string archiveName(const std::string& base, const std::string& platform);

// Packs the tree under `root` (or only root/bundle when a bundle is named)
// into a ZIP archive at `archivePath`.
Error zipDir(const std::string& archivePath, const std::string& root, const std::string& bundle);

}  // namespace tolvane
