#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tolvane {

// Looks up an environment variable: its value, or nullopt when it is unset.
// The process's own environment in a run; a table in tests.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

}  // namespace tolvane
