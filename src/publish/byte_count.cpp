#include "publish/byte_count.h"

#include <cinttypes>
#include <cstdio>

namespace tolvane {

std::string humanBytes(int64_t n) {
  char buf[32];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%" PRId64 " B", n);
    return buf;
  }
  int64_t divisor = 1024, q = n / 1024;
  int index = 0;
  while (q >= 1024) {
    q /= 1024;
    divisor *= 1024;
    ++index;
  }
  std::snprintf(buf, sizeof buf, "%.1f %cB", static_cast<double>(n) / static_cast<double>(divisor),
                "KMGTPE"[index]);
  return buf;
}

}  // namespace tolvane
