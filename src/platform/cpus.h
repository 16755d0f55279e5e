#pragma once

// How many CPUs this process may keep busy: not the machine's, but those its
// affinity allows and, on Linux, its cgroup's CPU quota. A container given
// two CPUs of a 64-core host, or a program started under `taskset -c 0,1`,
// should start two compressing threads, not 64.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

// The CPUs the process may run on (Linux: its affinity mask; Windows: the
// processors of its groups' affinity), lowered to a CPU quota where one is
// set, rounded up. At least 1.
unsigned usableCpus();

// The pieces, exposed for tests.
//
// A quota of `quota` microseconds of CPU time per `period`, as CPUs rounded
// up; nullopt when there is no limit (quota <= 0) or the period is not positive.
std::optional<unsigned> cpusOfQuota(long long quota, long long period);

// The lowest quota on the process's cgroup path, read from the files under
// `root` ("/" for the real ones): /proc/self/cgroup names the cgroup,
// /proc/self/mountinfo where its hierarchy is mounted; cgroup v2's cpu.max,
// or v1's cpu.cfs_quota_us and cpu.cfs_period_us, give the quota of it and of
// each of its parents. nullopt when none is set or nothing can be read.
std::optional<unsigned> cgroupCpuLimit(const std::string& root);

}  // namespace tolvane::platform
