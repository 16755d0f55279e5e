#pragma once

#include <string>

namespace tolvane::platform {

// Installs handlers so that an interrupt removes every registered folder
// before the process ends with the signal's usual status, and so that a
// closed output pipe or a file-size limit does not end the process (the
// write fails instead).
void installInterruptCleanup();

// Registers a folder to remove on interrupt; gives a slot, or -1 when none is
// free (the folder is then only removed on the normal paths).
int registerForInterrupt(const std::string& path);
void unregisterForInterrupt(int slot);

}  // namespace tolvane::platform
