#pragma once

// The names of the files a whole-file write makes beside the one it replaces
// ("config.json.tmp-Ab3xYz"), and the clean-up of those a killed run left.

#include <string>

namespace tolvane::platform {

inline constexpr const char* kReplaceSuffix = ".tmp-";

// Whether `name` is one of the files a write of `file` makes beside it:
// the file's name, the suffix and 6 to 12 letters or digits.
bool isReplaceLeftover(const std::string& file, const std::string& name);

// Removes, from the folder of `path`, every regular file a write of it left
// behind when the run was killed before its rename.
void removeLeftovers(const std::string& path);

}  // namespace tolvane::platform
