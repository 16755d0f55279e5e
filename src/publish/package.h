#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/output.h"
#include "platform/temp_folder.h"
#include "publish/ignore.h"
#include "zip/parallel_writer.h"

namespace tolvane {

// What the service is told of an uploaded file: its SHA-256, as 64 lower-case
// hexadecimal digits, and its size.
struct fileDigest {
  std::string sha256;
  int64_t size = 0;
};

// The one file a build travels as. For a packed folder it owns the temporary
// folder that holds the archive; cleanup() (or destruction) removes it.
struct preparedFile {
  std::string path;
  std::optional<platform::TempFolder> temp;
  // Set for a packed folder, taken while the archive was written; a plain
  // file is hashed when it is sent.
  std::optional<fileDigest> digest;

  void cleanup() { temp.reset(); }
};

// How a folder build is packed: the walk starts at root/bundle (a macOS
// bundle keeps its own name inside the archive) or at root itself.
struct packPlan {
  std::string root;
  std::string bundle;
  std::string archiveName;
};
packPlan planPacking(const std::string& platform, const std::string& folderPath);

// The build's executable as the archive names its entry: "\" read as "/", a
// leading "./" dropped, and inside a bundle relative to the bundle unless the
// bundle's own name starts it. "" when no executable is named.
std::string execEntryName(const std::string& bundle, std::string exec);

// A plain file passes unchanged; a folder is packed into a ZIP archive in a
// fresh temporary folder, with a notice, leaving out what `rules` match.
// `exec` is the build's executable as the user named it (may be empty).
// Names an unpacker may not give back as they are get a warning each, the
// first few as the walk meets them, then a count.
Result<preparedFile> prepareFile(const std::string& platform, const std::string& buildPath,
                                 const std::string& exec, const ignoreRules& rules,
                                 const Output& out);

// The archive's name for a folder's base name and the build's platform.
std::string archiveName(const std::string& base, const std::string& platform);

class nameCheck;

// What packing takes besides the tree.
struct packExtras {
  // The build's executable, relative to the packed folder (or to the bundle):
  // stored 0755 whatever the file system says.
  std::string exec;
  // Sees every entry as it is packed.
  nameCheck* names = nullptr;
  // Hears of the program's own files that the walk left out, by path.
  std::vector<std::string>* ownLeftOut = nullptr;
  // For tests: runs on the hashing thread before each block it hashes.
  std::function<void()> beforeHash;
};

}  // namespace tolvane
