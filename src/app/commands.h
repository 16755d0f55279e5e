#pragma once

// The commands of the program, each declared once: its words, its flags and
// their kinds, what it does with flags it does not know, its line of the
// usage text, and the function that carries it out.

#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command_spec.h"
#include "command/context.h"

namespace tolvane {

struct Command {
  CommandSpec spec;
  Error (*run)(Context&);
};

// Every command, in the order of the usage text.
const std::vector<Command>& commandTable();

// The command one of whose words is `word` exactly, or null.
const Command* findCommand(std::string_view word);

// Every name that never takes the next argument as its value: the global
// switches and every command's own.
const std::vector<std::string_view>& switchNames();

// Every list flag's name: given more than once, all its values count.
const std::vector<std::string_view>& listNames();

}  // namespace tolvane
