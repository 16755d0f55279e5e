// The CPUs a process may use: the affinity of the calling thread and the CPU
// quota of its cgroup, read from trees of files laid out as Linux shows them.

#include "platform/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tolvane::platform {
namespace {

TEST(Cpus, AQuotaIsRoundedUpAndNoneIsNoLimit) {
  EXPECT_EQ(cpusOfQuota(200000, 100000), 2u);
  EXPECT_EQ(cpusOfQuota(150000, 100000), 2u);
  EXPECT_EQ(cpusOfQuota(10000, 100000), 1u);
  EXPECT_EQ(cpusOfQuota(-1, 100000), std::nullopt);
  EXPECT_EQ(cpusOfQuota(50000, 0), std::nullopt);
}

constexpr const char* kHybridMounts =
    "25 1 0:22 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
    "26 25 0:23 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
    "27 25 0:24 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
    "28 25 0:25 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n";

struct QuotaCase {
  const char* what;
  const char* cgroup;
  const char* mountinfo;
  std::vector<std::pair<std::string, std::string>> files;
  std::optional<unsigned> cpus;
};

TEST(Cpus, TheLowestQuotaOnTheCgroupPathCounts) {
  const std::vector<QuotaCase> cases = {
      {"v2, a quota on the process's own cgroup",
       "0::/ci/job\n",
       "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/ci/job/cpu.max", "250000 100000\n"},
        {"sys/fs/cgroup/ci/cpu.max", "max 100000\n"}},
       3},
      {"v2, a parent's quota is lower",
       "0::/ci/job\n",
       "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/ci/job/cpu.max", "800000 100000\n"},
        {"sys/fs/cgroup/ci/cpu.max", "100000 100000\n"}},
       1},
      {"v2, no limit anywhere",
       "0::/ci/job\n",
       "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/ci/job/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2 mounted beside v1, its cpu.max read there",
       "0::/box\n1:cpu,cpuacct:/\n",
       kHybridMounts,
       {{"sys/fs/cgroup/unified/box/cpu.max", "200000 100000\n"}},
       2},
      {"v1, the cpu controller's quota",
       "4:memory:/x\n1:cpu,cpuacct:/runner\n0::/\n",
       kHybridMounts,
       {{"sys/fs/cgroup/cpu,cpuacct/runner/cpu.cfs_quota_us", "150000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/runner/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1, unlimited (-1)",
       "1:cpu,cpuacct:/runner\n",
       kHybridMounts,
       {{"sys/fs/cgroup/cpu,cpuacct/runner/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/runner/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1 inside a container: the mount's root is the container's cgroup",
       "1:cpu,cpuacct:/docker/abc\n",
       "27 25 0:24 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n",
       {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       4},
      {"a quota file that does not hold a number",
       "0::/a\n",
       "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/a/cpu.max", "lots 100000\n"}},
       std::nullopt},
  };
  for (const QuotaCase& c : cases) {
    test::TempDir root;
    root.write("proc/self/cgroup", c.cgroup);
    root.write("proc/self/mountinfo", c.mountinfo);
    for (const auto& [path, text] : c.files) root.write(path, text);
    EXPECT_EQ(cgroupCpuLimit(root.str()), c.cpus) << c.what;
  }
  test::TempDir empty;
  EXPECT_EQ(cgroupCpuLimit(empty.str()), std::nullopt) << "nothing to read";
}

// The affinity is the calling thread's, so a thread pinned to one CPU sees one.
TEST(Cpus, AThreadPinnedToOneCpuMayUseOne) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  unsigned pinned = 0;
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = usableCpus();
  });
  t.join();
  EXPECT_EQ(pinned, 1u);
  EXPECT_LE(usableCpus(), static_cast<unsigned>(CPU_COUNT(&allowed)));
}

}  // namespace
}  // namespace tolvane::platform
