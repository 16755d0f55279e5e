#pragma once

// What is wrong with a manifest that does not decode, in words a person who
// edits it by hand can act on.

#include <string>
#include <string_view>

namespace tolvane {

// "line 11, column 5: trailing comma", "\"builds\" must be a list", or ""
// when nothing is found wrong.
std::string manifestProblem(std::string_view text);

}  // namespace tolvane
