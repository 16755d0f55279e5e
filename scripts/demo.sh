#!/bin/bash
# The program's main job, end to end, against a local stand-in of the service:
# sign in, set a sample project up, push its builds, list the games.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$PWD/build/tolvane
SERVER=$PWD/build/tolvane-devserver

# shellcheck source=scripts/lib/devserver.sh
. scripts/lib/devserver.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-demo-XXXXXX")
cleanup() {
  stop_devserver
  rm -rf "$work"
}
trap cleanup EXIT

# Commands in bold on a terminal; plain text in a file, a pipe, or with NO_COLOR.
if [ -t 1 ] && [ -z "${NO_COLOR:-}" ] && [ "${TERM:-dumb}" != dumb ]; then
  step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
else
  step() { printf '\n$ %s\n' "$*"; }
fi

# The stand-in prints its API base and token first; its request log goes aside.
start_devserver "$SERVER" "$work"
echo "devserver: $api"

# A sample game with three builds.
project="$work/Star Path"
mkdir -p "$project/build/windows" "$project/build/linux/lib" "$project/build/web"
printf 'MZ demo executable\n' >"$project/build/windows/StarPath.exe"
head -c 200000 /dev/urandom | base64 >"$project/build/windows/data.pak"
printf '#!/bin/sh\necho star path\n' >"$project/build/linux/StarPath.x86_64"
chmod +x "$project/build/linux/StarPath.x86_64"
printf 'library' >"$project/build/linux/lib/libstar.so.1"
ln -s libstar.so.1 "$project/build/linux/lib/libstar.so"
printf '<!doctype html><title>Star Path</title>\n' >"$project/build/web/index.html"

export HOME="$work/home" XDG_CONFIG_HOME="" TOLVANE_TOKEN="" TOLVANE_API=""
mkdir -p "$HOME"
cd "$project"

step "tolvane login --token … --api $api"
"$BIN" login --token "$token" --api "$api"
step 'tolvane init --title "Star Path" --tags arcade,space'
"$BIN" init --title "Star Path" --tags arcade,space
step "cat tolvane.json"
cat tolvane.json
step "tolvane push --version 1.0.0 --notes \"First release\""
"$BIN" push --version 1.0.0 --notes "First release"
step "tolvane games"
"$BIN" games
step "tolvane open"
"$BIN" open
echo
echo "Archives stored by the devserver:"
find "$work/data" -type f -printf '  %P (%s bytes)\n' | sort
echo
echo "Demo finished."
