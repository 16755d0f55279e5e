#!/usr/bin/env bash
# Peak memory and threads of `tolvane push` on the bench build (bench/make-trees.py
# build) for the CPUs it is given: pinned to 2 and 6 cores (taskset), on every
# core of this machine, with 64 CPUs in its affinity mask (bench/fake_cpus.c,
# preloaded: the threads then share the real cores), and, where this user may
# make a cgroup, on every core under a quota of two CPUs. Writes bench/MEMORY.md.
#
# Environment: TOLVANE_BIN (default build/tolvane), MEMORY_FILE (default
# bench/MEMORY.md).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bin=${TOLVANE_BIN:-$root/build/tolvane}
out=${MEMORY_FILE:-$here/MEMORY.md}
[ -x "$bin" ] || { echo "memory: $bin is missing; run make build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-memory.XXXXXX")
sink=""
group=""
cleanup() {
  if [ -n "$sink" ]; then
    kill "$sink" 2>/dev/null || true
    wait "$sink" 2>/dev/null || true
  fi
  if [ -n "$group" ] && [ -d "$group" ]; then
    # A cgroup goes once its processes have left it.
    while read -r p; do echo "$p" >"$(dirname "$group")/cgroup.procs" 2>/dev/null || true; done \
      <"$group/cgroup.procs" 2>/dev/null || true
    rmdir "$group" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cc -shared -fPIC -O2 -o "$work/fake_cpus.so" "$here/fake_cpus.c"
python3 "$here/make-trees.py" build "$work/build"
mkdir -p "$work/home"
python3 "$here/sink.py" "$work/port" &
sink=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "memory: the loopback sink did not start" >&2; exit 1; }
api=http://127.0.0.1:$(cat "$work/port")/api/v1
export HOME=$work/home XDG_CONFIG_HOME=$work/home TOLVANE_TOKEN=bench

# A cgroup with a quota of two CPUs, v2 or v1, where one can be made.
make_group() {
  local base
  if [ -w /sys/fs/cgroup/cgroup.procs ] && grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null; then
    base=/sys/fs/cgroup
    mkdir "$base/tolvane-memory.$$" && echo "200000 100000" >"$base/tolvane-memory.$$/cpu.max" &&
      group=$base/tolvane-memory.$$
  elif [ -w /sys/fs/cgroup/cpu/cgroup.procs ]; then
    base=/sys/fs/cgroup/cpu
    mkdir "$base/tolvane-memory.$$" &&
      echo 100000 >"$base/tolvane-memory.$$/cpu.cfs_period_us" &&
      echo 200000 >"$base/tolvane-memory.$$/cpu.cfs_quota_us" && group=$base/tolvane-memory.$$
  fi
  return 0
}
make_group

# label, then the command's prefix. Prints a table row: seconds, peak RSS and
# the most threads the push had at once.
measure() {
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" "$bin" push "$work/build" --platform linux \
    --game g --version 1.0.0 --api "$api" >/dev/null 2>"$work/err.txt" &
  local timer=$! most=0 pid n
  while kill -0 "$timer" 2>/dev/null; do
    pid=$(pgrep -P "$timer" | head -1 || true)
    if [ -n "$pid" ]; then
      n=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
      [ "$n" -gt "$most" ] && most=$n
    fi
    sleep 0.02
  done
  wait "$timer" || { cat "$work/err.txt" >&2; exit 1; }
  read -r secs kib <"$work/time.txt"
  printf '| %s | %s s | %.1f MiB | %s |\n' "$label" "$secs" "$(echo "$kib / 1024" | bc -l)" "$most"
}

all=$(nproc --all)
rows=$(
  measure "pinned to 2 cores (taskset -c 0,1)" taskset -c 0,1
  measure "pinned to 6 cores (taskset -c 0-5)" taskset -c 0-5
  measure "every core ($all)" env
  measure "64 CPUs in its affinity mask (emulated)" env FAKE_CPUS=64 LD_PRELOAD="$work/fake_cpus.so"
  if [ -n "$group" ]; then
    measure "every core, in a cgroup with a quota of 2 CPUs" \
      sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group"
  fi
)

no_group=""
[ -n "$group" ] || no_group=$'\n- No cgroup could be made here: the quota row is missing.'
cat >"$out" <<MD
# Peak memory and threads of a push

Written by bench/memory.sh on $(date -u '+%Y-%m-%d %H:%M UTC'): $all CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load average $(cut -d' ' -f1-3 /proc/loadavg) at the end.

- Build: the bench build (bench/make-trees.py build), $(du -sb --apparent-size "$work/build" | cut -f1) bytes, pushed to bench/sink.py on loopback.
- Threads: the most the process had at once (sampled every 20 ms): the main thread, the
  compressing threads and the digest's.$no_group

| CPUs given | wall time | peak RSS | threads |
|---|---|---|---|
$rows
MD
cat "$out"
