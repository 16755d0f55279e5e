#pragma once

#include <cstddef>

namespace tolvane::zip {

// Whether data starts as a program a Unix system runs does: an ELF or Mach-O
// executable (a universal one included) or a script with a "#!" line. A file
// system without executable bits tells them this way.
bool startsLikeProgram(const unsigned char* data, size_t size);

}  // namespace tolvane::zip
