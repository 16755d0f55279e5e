/* For bench/memory.sh: makes a program see FAKE_CPUS CPUs in its affinity
 * mask, whatever the machine has, so that its peak memory can be measured as
 * on a larger machine (its threads then share the real cores).
 *
 *   cc -shared -fPIC -O2 -o fake_cpus.so bench/fake_cpus.c
 *   FAKE_CPUS=64 LD_PRELOAD=./fake_cpus.so tolvane push ...
 */
#define _GNU_SOURCE
#include <sched.h>
#include <stdlib.h>
#include <string.h>

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
  (void)pid;
  const char* want = getenv("FAKE_CPUS");
  int n = want ? atoi(want) : 1;
  if (n < 1) n = 1;
  memset(set, 0, size);
  for (int i = 0; i < n && (size_t)i < size * 8; ++i) CPU_SET_S(i, size, set);
  return 0;
}
