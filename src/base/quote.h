#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The text in double quotes, with backslash escapes for quotes, backslashes,
// invalid bytes (\xNN) and non-printing characters; printable non-ASCII text
// stays as it is.
std::string quote(std::string_view s);

}  // namespace tolvane
