// Prints the command table for the checks of the manual and the shell
// completions, which are scripts:
//
//   command_table_dump flags   one line per command word: "push --version --notes ..."
//   command_table_dump kinds   one line per flag: "push value --platform windows macos ..."
//   command_table_dump globals one line per global flag offered: "value --api"
//
// Aliases get their command's lines; the global flags have their own.

#include <iostream>
#include <string>

#include "app/commands.h"

int main(int argc, char** argv) {
  using namespace tolvane;
  const std::string what = argc > 1 ? argv[1] : "";
  if (what != "flags" && what != "kinds" && what != "globals") {
    std::cerr << "usage: command_table_dump flags|kinds|globals\n";
    return 2;
  }
  const auto kindOf = [](const FlagSpec& flag) {
    return flag.kind == FlagKind::Switch ? "switch"
           : flag.kind == FlagKind::List ? "list"
                                         : "value";
  };
  if (what == "globals") {
    for (const auto& flag : globalFlags())
      if (!flag.hidden) std::cout << kindOf(flag) << " --" << flag.name << "\n";
    return 0;
  }
  for (const auto& command : commandTable()) {
    for (const auto word : command.spec.words) {
      if (word.starts_with("-")) continue;  // "-v", "--version": no command line of their own
      if (what == "flags") {
        std::cout << word;
        for (const auto& flag : command.spec.flags) std::cout << " --" << flag.name;
        std::cout << "\n";
        continue;
      }
      for (const auto& flag : command.spec.flags) {
        std::cout << word << " " << kindOf(flag) << " --" << flag.name;
        for (const auto value : flag.values) std::cout << " " << value;
        std::cout << "\n";
      }
    }
  }
  return 0;
}
