#pragma once

// The one walk of a build folder, shared by packing and by the dry run, so
// that what a dry run counts is what the archive holds.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/files.h"
#include "publish/ignore.h"

namespace tolvane {

struct buildEntry {
  enum class kind { folder, link, file };
  kind Kind = kind::file;
  std::string Name;  // inside the archive, without a trailing "/"
  std::string Path;  // on disk
  platform::FileInfo Info;
};

struct walkTally {
  int64_t Entries = 0;  // archive entries: folders, links and files
  int64_t Bytes = 0;    // the files' sizes before packing
  int64_t LeftOut = 0;  // entries the ignore patterns left out (an ignored folder counts once)
  std::vector<std::string> OwnLeftOut;  // the program's own files met and left out, by path
};

// Walks the build folder `root`, or root/bundle when a macOS bundle is packed
// under its own name (`bundle` non-empty), in ascending byte order and
// hands every entry the archive would hold to `each`. The start may be a link
// to a folder, which is then walked; every link below it is an entry of its
// own, never followed. ".git" folders and what `rules` match stay out; the
// patterns see paths relative to the packed folder.
Result<walkTally> walkBuild(const std::string& root, const std::string& bundle,
                            const ignoreRules& rules,
                            const std::function<Error(const buildEntry&)>& each);

}  // namespace tolvane
