#include "zip/program_magic.h"

#include <cstring>

namespace tolvane::zip {

bool startsLikeProgram(const unsigned char* data, size_t size) {
  if (size >= 2 && data[0] == '#' && data[1] == '!') return true;
  if (size < 4) return false;
  static const unsigned char kMagic[][4] = {
      {0x7F, 'E', 'L', 'F'},
      // Mach-O, 32 and 64 bits, in either byte order.
      {0xFE, 0xED, 0xFA, 0xCE},
      {0xFE, 0xED, 0xFA, 0xCF},
      {0xCE, 0xFA, 0xED, 0xFE},
      {0xCF, 0xFA, 0xED, 0xFE},
      // Universal (fat) Mach-O. Java class files share this one; an
      // executable bit on one of those does no harm.
      {0xCA, 0xFE, 0xBA, 0xBE},
      {0xCA, 0xFE, 0xBA, 0xBF},
  };
  for (const auto& m : kMagic) {
    if (std::memcmp(data, m, 4) == 0) return true;
  }
  return false;
}

}  // namespace tolvane::zip
