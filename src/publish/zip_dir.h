#pragma once

#include <string>

#include "base/error.h"
#include "publish/ignore.h"
#include "publish/package.h"
#include "zip/parallel_writer.h"

namespace tolvane {

// Packs the tree under `root` (or only root/bundle when a bundle is named)
// into a ZIP archive at `archivePath`, hashing it as it is written. Tests
// lower the writer's limits through `options`; its tap is zipDir's own.
// Where the file system keeps no executable bits (Windows), files whose
// content starts like a program's are stored 0755.
Result<fileDigest> zipDir(const std::string& archivePath, const std::string& root,
                          const std::string& bundle, const ignoreRules& rules = {},
                          zip::ParallelOptions options = {}, const packExtras& extras = {});

}  // namespace tolvane
