#pragma once

// What the program learns of the terminal it draws on.

namespace tolvane::platform {

// The width in columns of the terminal (the console on Windows) that
// standard error shows on, or 0 when it is none or cannot tell.
int stderrColumns();

}  // namespace tolvane::platform
