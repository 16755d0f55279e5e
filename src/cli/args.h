#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The parsed command line behind the command word.
struct args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> flags;

  // Whether the flag was given, whatever its value.
  bool has(const std::string& name) const { return flags.count(name) != 0; }
  // The flag's value, or "" when it was not given.
  std::string get(const std::string& name) const {
    auto it = flags.find(name);
    return it == flags.end() ? "" : it->second;
  }
};

// `alsoValueless` names flags of the one command being run that, like the
// common switches, never take the next argument as their value.
args parseArgs(const std::vector<std::string>& argv,
               const std::vector<std::string>& alsoValueless = {});

// The non-empty, trimmed items of a comma-separated list; absent when none.
std::optional<std::vector<std::string>> splitList(const std::string& text);

}  // namespace tolvane
