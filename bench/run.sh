#!/usr/bin/env bash
# make bench: `tolvane push` of a synthetic game build against what a user
# would otherwise run (zip -r -5 -y, then sha256sum, then curl -T), both
# sending to a loopback storage. The two are timed interleaved, A B A B, so
# that a change in the machine's load hits both; the script prints medians,
# their ratio, both archive sizes and peak RSS, checks the archive, and writes
# everything with the machine's description to bench/RESULTS.md.
#
# Environment: RUNS (pairs, default 5), TOLVANE_BIN (default build/tolvane).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bin=${TOLVANE_BIN:-$root/build/tolvane}
runs=${RUNS:-5}
results=$here/RESULTS.md

[ -x "$bin" ] || { echo "bench: $bin is missing; run make build first" >&2; exit 1; }

# The benchmark's own tools; CI does not need them.
missing=""
command -v zip >/dev/null 2>&1 || missing="$missing zip"
command -v curl >/dev/null 2>&1 || missing="$missing curl"
command -v unzip >/dev/null 2>&1 || missing="$missing unzip"
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
  echo "bench: installing$missing" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq >/dev/null
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bench.XXXXXX")
sink=""
cleanup() {
  if [ -n "$sink" ]; then
    kill "$sink" 2>/dev/null || true
    wait "$sink" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "bench: generating the build" >&2
"$root/../shared/bench/make-build.sh" "$work/build" >/dev/null
tree_bytes=$(du -sb --apparent-size "$work/build" | cut -f1)
tree_files=$(find "$work/build" -type f | wc -l)

mkdir -p "$work/keep" "$work/home"
python3 "$here/sink.py" "$work/port" "$work/keep" &
sink=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "bench: the loopback sink did not start" >&2; exit 1; }
port=$(cat "$work/port")
api=http://127.0.0.1:$port/api/v1
export HOME=$work/home XDG_CONFIG_HOME=$work/home TOLVANE_TOKEN=bench

pipeline() {
  rm -f "$work/a.zip"
  (cd "$work/build" && zip -q -r -5 -y "$work/a.zip" .) &&
    sha256sum "$work/a.zip" >/dev/null &&
    curl -sS -f -o /dev/null -T "$work/a.zip" "http://127.0.0.1:$port/storage/g/a.zip"
}
push() {
  "$bin" push "$work/build" --platform linux --game "$1" --version 1.0.0 --api "$api" \
    >/dev/null 2>"$work/push.err" || { cat "$work/push.err" >&2; return 1; }
}
export -f pipeline push
export work port api bin

# One timed run: kind, run number, command. Appends seconds, peak RSS and CPU
# seconds to the log.
timed() {
  local kind=$1 n=$2
  shift 2
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.txt" bash -ec "$*"
  t1=$(date +%s.%N)
  python3 - "$kind" "$n" "$t0" "$t1" "$work/time.txt" >>"$work/log.tsv" <<'PY'
import re, sys
kind, n, t0, t1, path = sys.argv[1:]
text = open(path).read()
field = lambda name: float(re.search(re.escape(name) + r": ([0-9.]+)", text).group(1))
print("\t".join([kind, n, "%.3f" % (float(t1) - float(t0)),
                 str(int(field("Maximum resident set size (kbytes)"))),
                 "%.2f" % (field("User time (seconds)") + field("System time (seconds)"))]))
PY
}

cpu_busy() { awk '/^cpu /{print $2+$3+$4+$7+$8+$9}' /proc/stat; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
busy0=$(cpu_busy)
wall0=$(date +%s.%N)
for n in $(seq "$runs"); do
  echo "bench: run $n of $runs" >&2
  timed pipeline "$n" pipeline
  timed push "$n" push g
done
wall1=$(date +%s.%N)
busy1=$(cpu_busy)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
sink_cpu=$(awk -v hz="$(getconf CLK_TCK)" '{print ($14+$15)/hz}' "/proc/$sink/stat")

# Untimed: keep tolvane's archive and check it against what the slot was told
# and against zip's archive of the same tree, entry by entry.
echo "bench: checking the archives" >&2
push keep
ours=$(ls "$work"/keep/*.zip)
unzip -tqq "$ours" >/dev/null

python3 - "$work" "$ours" "$results" "$runs" "$tree_bytes" "$tree_files" "$load_before" \
  "$load_after" "$busy0" "$busy1" "$wall0" "$wall1" "$sink_cpu" <<'PY'
import hashlib, json, os, platform, statistics, subprocess, sys, time, zipfile
(work, ours, results, runs, tree_bytes, tree_files, load_before, load_after,
 busy0, busy1, wall0, wall1, sink_cpu) = sys.argv[1:]
rows = [line.split("\t") for line in open(os.path.join(work, "log.tsv")).read().split("\n") if line]
secs = {k: [float(r[2]) for r in rows if r[0] == k] for k in ("pipeline", "push")}
rss = {k: max(int(r[3]) for r in rows if r[0] == k) for k in secs}
cpu = {k: sum(float(r[4]) for r in rows if r[0] == k) for k in secs}
med = {k: statistics.median(v) for k, v in secs.items()}
ratio = med["pipeline"] / med["push"]

slot = json.load(open(ours + ".slot"))
with open(ours, "rb") as f:
    digest = hashlib.sha256(f.read()).hexdigest()
ours_size = os.path.getsize(ours)
# The last timed run of the pipeline left zip's archive behind.
ref = os.path.join(work, "a.zip")
zip_size = os.path.getsize(ref)
growth = 100.0 * (ours_size - zip_size) / zip_size

def entries(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: (i.CRC, i.file_size, i.external_attr >> 16) for i in z.infolist()}
a, b = entries(ref), entries(ours)
same_entries = a == b
methods = {i.compress_type for i in zipfile.ZipFile(ours).infolist() if not i.is_dir() and (i.external_attr >> 16) & 0o170000 == 0o100000}

hz_cores = os.cpu_count()
busy = (float(busy1) - float(busy0)) / os.sysconf("SC_CLK_TCK")
span = float(wall1) - float(wall0)
others = busy - cpu["pipeline"] - cpu["push"] - float(sink_cpu)
model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
mem_kb = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
nproc = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()

checks = [
    ("ratio of medians >= 3.5", ratio >= 3.5, "%.2f" % ratio),
    ("archive within 0.5 % of zip -5's", growth <= 0.5, "%+.3f %%" % growth),
    ("peak RSS of push < 64 MiB", rss["push"] < 64 * 1024, "%.1f MiB" % (rss["push"] / 1024)),
    ("digest and size sent match the archive", slot["sha256"] == digest and slot["size"] == ours_size, ""),
    ("entries (names, CRC-32, sizes, modes) equal zip's", same_entries, "%d entries" % len(b)),
    ("regular files deflated", methods == {8}, str(sorted(methods))),
]

def fmt(v): return " ".join("%.2f" % x for x in v)
lines = [
    "# Benchmark: push against zip + sha256sum + curl",
    "",
    "Written by bench/run.sh (`make bench`) on %s." % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
    "",
    "- Machine: %s cores (nproc), %s, %.1f GiB of memory, %s %s." % (
        nproc, model, mem_kb / 1024 / 1024, platform.system(), platform.release()),
    "- Load: load average %s before the timed runs, %s after. Over the %.0f s of timed runs, "
    "other processes used %.1f core-seconds (%.0f %% of the machine)." % (
        load_before, load_after, span, max(others, 0), 100 * max(others, 0) / (span * hz_cores)),
    "- Build: %s bytes in %s files, made by ../shared/bench/make-build.sh." % (
        format(int(tree_bytes), ","), tree_files),
    "- Storage: a loopback sink (bench/sink.py) that reads and discards each upload.",
    "",
    "| | median | runs (s, in order) | CPU (s, all runs) | peak RSS | archive |",
    "|---|---|---|---|---|---|",
    "| A: `zip -r -5 -y`, `sha256sum`, `curl -T` | %.2f s | %s | %.1f | %.1f MiB | %s bytes |" % (
        med["pipeline"], fmt(secs["pipeline"]), cpu["pipeline"], rss["pipeline"] / 1024,
        format(zip_size, ",")),
    "| B: `tolvane push DIR --platform linux` | %.2f s | %s | %.1f | %.1f MiB | %s bytes |" % (
        med["push"], fmt(secs["push"]), cpu["push"], rss["push"] / 1024, format(ours_size, ",")),
    "",
    "Ratio of medians A / B: **%.2f**. Archive size B against A: %+.3f %%." % (ratio, growth),
    "",
    "Checks:",
    "",
] + ["- [%s] %s%s" % ("x" if ok else " ", what, (": " + detail) if detail else "") for what, ok, detail in checks]
text = "\n".join(lines) + "\n"
open(results, "w").write(text)
print(text)
sys.exit(0 if all(ok for _, ok, _ in checks) else 1)
PY
