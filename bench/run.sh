#!/usr/bin/env bash
# make bench: `tolvane push` side by side with what a user would otherwise run,
# on four inputs, each pushed to a loopback storage:
#
#   build    the synthetic game build (bench/make-trees.py build), on two
#            cores (taskset), against zip -r -5 -y, then sha256sum, then curl -T
#   build6   the same on six cores
#   multi    three copies of the build in one push over a slow link (a
#            shaping proxy, bench/shaper.py, in front of the sink), on two
#            cores, against one build's push on loopback followed by curl -T
#            of the three archives over the same link: packing while the
#            previous build uploads brings the first close to the second
#   tiny     100,000 files of 200 B to 4 KiB against zip -r -5 -y alone
#   million  1,000,000 entries (peak memory) against zip -r -5 -y alone
#   elf      one 768 MiB file of ELF code (archive size) against zip -5 alone
#   windows  the bench build: the Windows build's push under Wine against the
#            Linux build's (needs make windows and Wine), the same for the
#            build without its small files and for those alone, what Wine
#            adds to one push (bench/wine_costs.py), and the pieces of
#            packing one by one on either side (bench/pieces.cpp)
#
# The two commands of a section are timed interleaved, A B A B, so that a
# change in the machine's load hits both; the script prints medians, their
# ratio, archive sizes and peak RSS, checks tolvane's archive against zip's,
# and writes everything with the machine's description and load to
# bench/RESULTS.md.
#
# Environment: SECTIONS (default "build build6 multi tiny million elf", and "windows" when
# build-windows/tolvane.exe and Wine are there), RUNS (pairs for build, tiny
# and windows, default 5), RUNS_LARGE (pairs for million and elf, default 1),
# RUNS_MULTI (pairs for multi, default 1), LINK_MBIT and LINK_RTT_MS (the slow
# link, default 100 Mbit/s and 50 ms), CPUS_2 and CPUS_6 (the cores of build
# and build6, default 0,1 and 0-5; multi uses CPUS_2), TOLVANE_BIN (default
# build/tolvane), TOLVANE_WINDOWS_BIN (default build-windows/tolvane.exe),
# RESULTS_FILE (default bench/RESULTS.md).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bin=${TOLVANE_BIN:-$root/build/tolvane}
windows_bin=${TOLVANE_WINDOWS_BIN:-$root/build-windows/tolvane.exe}
default_sections="build build6 multi tiny million elf"
if [ -x "$windows_bin" ] && command -v wine >/dev/null 2>&1; then
  default_sections="$default_sections windows"
fi
sections=${SECTIONS:-$default_sections}
runs=${RUNS:-5}
runs_large=${RUNS_LARGE:-1}
runs_multi=${RUNS_MULTI:-1}
link_mbit=${LINK_MBIT:-100}
link_rtt=${LINK_RTT_MS:-50}
cpus_2=${CPUS_2:-0,1}
cpus_6=${CPUS_6:-0-5}
# The cores a timed command runs on; empty: all of them.
pin=""
results=${RESULTS_FILE:-$here/RESULTS.md}

[ -x "$bin" ] || { echo "bench: $bin is missing; run make build first" >&2; exit 1; }

# The benchmark's own tools; CI does not need them.
missing=""
command -v zip >/dev/null 2>&1 || missing="$missing zip"
command -v curl >/dev/null 2>&1 || missing="$missing curl"
command -v unzip >/dev/null 2>&1 || missing="$missing unzip"
command -v taskset >/dev/null 2>&1 || missing="$missing util-linux"
[ -x /usr/bin/time ] || missing="$missing time"
case " $sections " in
  *" windows "*) command -v perf >/dev/null 2>&1 || missing="$missing linux-perf" ;;
esac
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
shaper=""
cleanup() {
  if [ -n "$shaper" ]; then
    kill "$shaper" 2>/dev/null || true
    wait "$shaper" 2>/dev/null || true
  fi
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  if [ -n "$sink" ]; then
    kill "$sink" 2>/dev/null || true
    wait "$sink" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/keep" "$work/home" "$work/in"
python3 "$here/sink.py" "$work/port" "$work/keep" &
sink=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "bench: the loopback sink did not start" >&2; exit 1; }
port=$(cat "$work/port")
api=http://127.0.0.1:$port/api/v1
export HOME=$work/home XDG_CONFIG_HOME=$work/home TOLVANE_TOKEN=bench

# The commands compared. $1 is the input folder.
pipeline() {
  rm -f "$work/a.zip"
  (cd "$1" && zip -q -r -5 -y "$work/a.zip" .) &&
    sha256sum "$work/a.zip" >/dev/null &&
    curl -sS -f -o /dev/null -T "$work/a.zip" "http://127.0.0.1:$port/storage/g/a.zip"
}
zip_alone() {
  rm -f "$work/a.zip"
  (cd "$1" && zip -q -r -5 -y "$work/a.zip" .)
}
# $2 is the game: "keep" makes the sink save the archive; more flags may follow.
push() {
  local dir=$1 game=${2:-g}
  shift $(($# < 2 ? $# : 2))
  "$bin" push "$dir" --platform linux --game "$game" --version 1.0.0 --api "$api" "$@" \
    >/dev/null 2>"$work/push.err" || { cat "$work/push.err" >&2; return 1; }
}
# The Windows build under Wine, the same way.
push_wine() {
  local dir=$1 game=${2:-g}
  shift $(($# < 2 ? $# : 2))
  wine "$windows_bin" push "$dir" --platform linux --game "$game" --version 1.0.0 --api "$api" "$@" \
    </dev/null >/dev/null 2>"$work/push.err" || { cat "$work/push.err" >&2; return 1; }
}
# The three builds of $1 in one push over the shaped link.
push_multi() {
  "$bin" push "$1"/one "$1"/two "$1"/three --platform linux --game "${2:-g}" --version 1.0.0 \
    --api "$shaped_api" >/dev/null 2>"$work/push.err" || { cat "$work/push.err" >&2; return 1; }
}
# What that push cannot beat: one build packed (and sent on loopback), then the
# three archives sent one after another over the link.
pack_then_send() {
  push "$1"/one &&
    for b in one two three; do
      curl -sS -f -o /dev/null -T "$work/multi-$b.zip" "$shaped_storage/$b-linux.zip"
    done
}
export -f pipeline zip_alone push push_wine push_multi pack_then_send
export work port api bin windows_bin

# One timed run: section, kind, run number, command. Appends seconds, peak RSS
# and CPU seconds to the log.
timed() {
  local section=$1 kind=$2 n=$3
  shift 3
  local t0 t1
  t0=$(date +%s.%N)
  # shellcheck disable=SC2086
  /usr/bin/time -v -o "$work/time.txt" ${pin:+taskset -c $pin} bash -ec "$*"
  t1=$(date +%s.%N)
  python3 - "$section" "$kind" "$n" "$t0" "$t1" "$work/time.txt" >>"$work/log.tsv" <<'PY'
import re, sys
section, kind, n, t0, t1, path = sys.argv[1:]
text = open(path).read()
field = lambda name: float(re.search(re.escape(name) + r": ([0-9.]+)", text).group(1))
print("\t".join([section, kind, n, "%.3f" % (float(t1) - float(t0)),
                 str(int(field("Maximum resident set size (kbytes)"))),
                 "%.2f" % (field("User time (seconds)") + field("System time (seconds)"))]))
PY
}

cpu_busy() { awk '/^cpu /{print $2+$3+$4+$7+$8+$9}' /proc/stat; }
sink_cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14+$15)/hz}' "/proc/$sink/stat"; }

# section, runs, other command, input, archive name[, command timed against
# it]: times the pairs, keeps the archive of the command (untimed) and the
# other's, and notes the load around them.
compare() {
  local section=$1 n_runs=$2 other=$3 input=$4 name=$5 subject=${6:-push}
  local load0 busy0 wall0 sink0
  load0=$(cut -d' ' -f1-3 /proc/loadavg)
  busy0=$(cpu_busy)
  wall0=$(date +%s.%N)
  sink0=$(sink_cpu)
  for n in $(seq "$n_runs"); do
    echo "bench: $section, run $n of $n_runs" >&2
    timed "$section" other "$n" "$other '$input'"
    timed "$section" push "$n" "$subject '$input'"
  done
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$section" "$load0" "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$busy0" "$(cpu_busy)" "$(awk -v a="$(date +%s.%N)" -v b="$wall0" 'BEGIN{print a-b}')" \
    "$(awk -v a="$(sink_cpu)" -v b="$sink0" 'BEGIN{print a-b}')" >>"$work/load.tsv"
  echo "bench: $section, checking the archives" >&2
  if [ "$other" = push ]; then
    push "$input" keep
    mv "$work/keep/$name" "$work/a.zip"
  fi
  [ "$other" = pack_then_send ] && cp "$work/multi-${name%-linux.zip}.zip" "$work/a.zip"
  mv "$work/a.zip" "$work/$section.ref.zip"
  # The archive checked is the same over a fast link.
  shaped_api=$api $subject "$input" keep
  mv "$work/keep/$name" "$work/$section.ours.zip"
  mv "$work/keep/$name.slot" "$work/$section.ours.slot"
  unzip -tqq "$work/$section.ours.zip" >/dev/null
}

# The slow link, for multi.
start_shaper() {
  python3 "$here/shaper.py" "$work/shaped-port" "$port" "$link_mbit" "$link_rtt" &
  shaper=$!
  for _ in $(seq 100); do [ -s "$work/shaped-port" ] && break; sleep 0.1; done
  [ -s "$work/shaped-port" ] || { echo "bench: the shaping proxy did not start" >&2; exit 1; }
  shaped_api=http://127.0.0.1:$(cat "$work/shaped-port")/api/v1
  shaped_storage=http://127.0.0.1:$(cat "$work/shaped-port")/storage/g
  export shaped_api shaped_storage
}

for section in $sections; do
  echo "bench: generating the input of $section" >&2
  rm -rf "$work/in"
  case $section in
    build)
      python3 "$here/make-trees.py" build "$work/in/build"
      pin=$cpus_2 compare build "$runs" pipeline "$work/in/build" build-linux.zip
      # What finding each chunk's final block costs, on the build's large files.
      if [ -x "$root/build/deflate_cost" ]; then
        find "$work/in/build" -type f -size +1M | sort | xargs "$root/build/deflate_cost" \
          >"$work/seams.txt"
        cut -d' ' -f1-3 /proc/loadavg >>"$work/seams.txt"
      fi ;;
    build6)
      python3 "$here/make-trees.py" build "$work/in/build"
      pin=$cpus_6 compare build6 "$runs" pipeline "$work/in/build" build-linux.zip ;;
    multi)
      python3 "$here/make-trees.py" build "$work/in/multi/one"
      cp -al "$work/in/multi/one" "$work/in/multi/two"
      cp -al "$work/in/multi/one" "$work/in/multi/three"
      [ -n "$shaper" ] || start_shaper
      # The archives curl sends, made once and untimed.
      "$bin" push "$work/in/multi"/one "$work/in/multi"/two "$work/in/multi"/three \
        --platform linux --game keep --version 1.0.0 --api "$api" >/dev/null 2>"$work/push.err" ||
        { cat "$work/push.err" >&2; exit 1; }
      for b in one two three; do mv "$work/keep/$b-linux.zip" "$work/multi-$b.zip"; done
      pin=$cpus_2 compare multi "$runs_multi" pack_then_send "$work/in/multi" two-linux.zip \
        push_multi
      echo "$link_mbit $link_rtt" >"$work/multi.link" ;;
    tiny)
      python3 "$here/make-trees.py" tiny "$work/in/tiny"
      pin=$cpus_2 compare tiny "$runs" zip_alone "$work/in/tiny" tiny-linux.zip ;;
    million)
      python3 "$here/make-trees.py" million "$work/in/million"
      pin=$cpus_2 compare million "$runs_large" zip_alone "$work/in/million" million-linux.zip ;;
    elf)
      python3 "$here/make-trees.py" elf "$work/in/elf"
      pin=$cpus_2 compare elf "$runs_large" zip_alone "$work/in/elf" elf-linux.zip ;;
    windows)
      python3 "$here/make-trees.py" build "$work/in/build"
      WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-wine-XXXXXX")
      # No Mono or Gecko; Wine's WinHTTP would send loopback traffic through a proxy.
      export WINEPREFIX WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
      unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY all_proxy ALL_PROXY
      wineserver -p </dev/null >/dev/null 2>&1
      wineboot -i </dev/null >/dev/null 2>&1
      pin=$cpus_2 compare windows "$runs" push "$work/in/build" build-linux.zip push_wine
      # The build in two parts, to tell their costs apart: without its folder
      # of small files, and that folder alone.
      small="$work/in/build/MyGame_Data/StreamingAssets/WebUI"
      pin=$cpus_2
      for n in $(seq "$runs"); do
        echo "bench: windows, the build in two parts, run $n of $runs" >&2
        timed windows other-large "$n" "push '$work/in/build' g --ignore WebUI"
        timed windows push-large "$n" "push_wine '$work/in/build' g --ignore WebUI"
        timed windows other-small "$n" "push '$small'"
        timed windows push-small "$n" "push_wine '$small'"
      done
      pin=""
      find "$small" -type f | wc -l >"$work/windows.small-files"
      echo "bench: windows, what Wine adds" >&2
      python3 "$here/wine_costs.py" "$work/wine-costs.txt" "$bin" "$windows_bin" "$work/in/build" \
        "$api"
      # The pieces, on the build's main program and a level file.
      if [ -x "$root/build/pieces" ] && [ -x "$root/build-windows/pieces.exe" ]; then
        cat "$work/in/build/MyGame.x86_64" "$work/in/build/MyGame_Data/Levels/level01.dat" \
          >"$work/pieces.bin"
        for _ in 1 2; do
          echo "load $(cut -d' ' -f1-3 /proc/loadavg)" >>"$work/pieces.linux"
          "$root/build/pieces" "$work/pieces.bin" >>"$work/pieces.linux"
          echo "load $(cut -d' ' -f1-3 /proc/loadavg)" >>"$work/pieces.wine"
          wine "$root/build-windows/pieces.exe" "$work/pieces.bin" </dev/null >>"$work/pieces.wine"
        done
        rm -f "$work/pieces.bin"
      fi ;;
    *) echo "bench: unknown section $section" >&2; exit 1 ;;
  esac
  if [ "$section" = build6 ]; then echo "$cpus_6"; else echo "$cpus_2"; fi >"$work/$section.cpus"
  du -sb --apparent-size "$work/in"/* | cut -f1 >"$work/$section.bytes"
  find "$work/in" -mindepth 2 | wc -l >"$work/$section.entries"
  rm -rf "$work/in"
done

python3 "$here/report.py" "$work" "$results" $sections
