#!/bin/bash
# Peak memory of `tolvane push` for a build of about 1 GiB (half incompressible,
# half text), pushed to the local devserver. Writes bench/MEMORY.md.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$PWD/build/tolvane
SERVER=$PWD/build/tolvane-devserver
# shellcheck source=scripts/lib/devserver.sh
. scripts/lib/devserver.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-membench-XXXXXX")
cleanup() {
  stop_devserver
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/proj/big"
start_devserver "$SERVER" "$work"
export HOME="$work/home" TOLVANE_TOKEN=$token

cd "$work/proj"
head -c 268435456 /dev/urandom >big/a.bin
head -c 268435456 /dev/urandom >big/b.bin
head -c 201326592 /dev/urandom | base64 -w 76 >big/c.txt
head -c 201326592 /dev/urandom | base64 -w 76 >big/d.txt
size=$(du -sb big | cut -f1)
"$BIN" create Big --slug big --api "$api" >/dev/null
/usr/bin/time -v "$BIN" push big --platform linux --game big --version 1 --api "$api" --json \
  >/dev/null 2>"$work/time.txt"
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
stored=$(find "$work/data/uploads" -type f -printf '%s\n')

cd - >/dev/null
cat >bench/MEMORY.md <<MD
# Peak memory of a 1 GiB push

Written by bench/memory.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //').

- Build: $size bytes in 4 files (two of random bytes, two of base64 text).
- Archive stored by the devserver: $stored bytes.
- \`tolvane push\`: peak RSS $((rss / 1024)) MiB ($rss KiB), wall time $wall.
MD
cat bench/MEMORY.md
