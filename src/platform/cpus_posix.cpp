#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "platform/cpus.h"

namespace tolvane::platform {
namespace {

unsigned onlineCpus() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

#ifdef __linux__
// The CPUs of the affinity mask; the mask is grown until the kernel's fits.
unsigned affinityCpus() {
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? static_cast<unsigned>(count) : 1;
    if (errno != EINVAL) break;
  }
  return onlineCpus();
}
#endif

}  // namespace

unsigned usableCpus() {
#ifdef __linux__
  unsigned cpus = affinityCpus();
  if (auto limit = cgroupCpuLimit("/")) cpus = std::min(cpus, *limit);
  return std::max(cpus, 1u);
#else
  return onlineCpus();
#endif
}

}  // namespace tolvane::platform
