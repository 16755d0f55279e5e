#pragma once

// The known flag a user most likely meant by one the command does not know.

#include <string>
#include <string_view>

#include "cli/command_spec.h"

namespace tolvane {

// The command's (or a global) flag closest to `name` when one is near
// enough to be a slip of the keyboard, else "".
std::string closestFlag(std::string_view name, const CommandSpec& command);

// " (did you mean --draft?)" for "draf", or "" when nothing is near.
std::string didYouMean(std::string_view name, const CommandSpec& command);

}  // namespace tolvane
