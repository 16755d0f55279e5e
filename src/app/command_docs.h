#pragma once

// What the build makes from the command table: the four shell completions
// and the manual's command and flag lists. Nothing of this is typed twice;
// docs/command_docs_main.cpp writes the files, tests read them.

#include <string>
#include <vector>

#include "app/commands.h"
#include "base/error.h"

namespace tolvane {

std::string bashCompletion(const std::vector<Command>& table);
std::string zshCompletion(const std::vector<Command>& table);
std::string fishCompletion(const std::vector<Command>& table);
std::string powershellCompletion(const std::vector<Command>& table);

// The manual's source with each line `.\" table: WHAT` replaced by what the
// table says: "synopsis" (every command with its operands and flags),
// "switches" (the commands' own switches), "lists" (the list flags),
// "refusing" and "warning" (the commands by what they do with an unknown
// flag). A marker naming anything else is an error.
Result<std::string> fillManual(const std::string& source, const std::vector<Command>& table);

}  // namespace tolvane
