#include <windows.h>

#include <bit>
#include <vector>

#include "platform/cpus.h"

namespace tolvane::platform {

// A process in one processor group has its affinity mask there; one that
// spans several (possible since Windows 11) may run on every active processor
// of each of its groups.
unsigned usableCpus() {
  USHORT count = 0;
  GetProcessGroupAffinity(GetCurrentProcess(), &count, nullptr);
  std::vector<USHORT> groups(count > 0 ? count : 1);
  count = static_cast<USHORT>(groups.size());
  if (!GetProcessGroupAffinity(GetCurrentProcess(), &count, groups.data())) count = 0;
  unsigned cpus = 0;
  if (count <= 1) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
      cpus = static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
  } else {
    for (USHORT i = 0; i < count; ++i) cpus += GetActiveProcessorCount(groups[i]);
  }
  if (cpus == 0) cpus = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return cpus > 0 ? cpus : 1;
}

}  // namespace tolvane::platform
