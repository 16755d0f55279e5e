#pragma once

#include <string>
#include <vector>

#include "catalogue/manifest.h"

namespace tolvane {

// The platform a build's file or folder name points to, or "".
std::string guessPlatform(const std::string& name);

// Build entries for every recognisable entry directly inside the project's
// usual output folders.
std::vector<manifestBuild> detectBuilds();

}  // namespace tolvane
