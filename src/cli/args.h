#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Where a flag's value came from.
enum class ValueFrom {
  Switch,        // a switch given bare: the value is "true"
  Equals,        // behind "=" in the same argument: the user's own word
  NextArgument,  // the argument after the flag, whatever it looks like
  Nothing,       // the flag was the last argument: the value is ""
};

// One flag as it stood on the command line, in order.
struct FlagUse {
  std::string name;
  std::string value;
  ValueFrom from = ValueFrom::Nothing;
};

// The parsed command line behind the command word.
struct args {
  std::vector<std::string> positional;
  // Each flag's value: the last one given, or for a list flag every value
  // given, joined by commas.
  std::map<std::string, std::string> flags;
  // Where the last value of each flag came from.
  std::map<std::string, ValueFrom> from;
  // Every flag given, repeats included, for the checks.
  std::vector<FlagUse> given;

  // Whether the flag was given, whatever its value.
  bool has(const std::string& name) const { return flags.count(name) != 0; }
  // The flag's value, or "" when it was not given.
  std::string get(const std::string& name) const {
    auto it = flags.find(name);
    return it == flags.end() ? "" : it->second;
  }
  // Where the value of a flag that was given came from.
  ValueFrom valueFrom(const std::string& name) const {
    auto it = from.find(name);
    return it == from.end() ? ValueFrom::Nothing : it->second;
  }
};

// `switches` names the flags that never take the next argument as their
// value; `lists` those whose values, given more than once, all count.
args parseArgs(const std::vector<std::string>& argv, const std::vector<std::string_view>& switches,
               const std::vector<std::string_view>& lists = {});

// The non-empty, trimmed items of a comma-separated list; absent when none.
std::optional<std::vector<std::string>> splitList(const std::string& text);

}  // namespace tolvane
