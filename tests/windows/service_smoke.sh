#!/bin/bash
# The Windows program under Wine against a failing or hostile service
# (tests/windows/hostile_server.py): only "not found" makes a game, a body
# never changes the status, slugs stay one path segment, a token goes in the
# clear to no other machine, the service's words are shown escaped, device
# sign-in falls back to the plain address and ends at the code's expiry, and
# the stored sign-in is never packed. Expects the Wine environment that
# scripts/test-windows.sh sets up.
#
#   tests/windows/service_smoke.sh BUILD_WINDOWS_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."
EXE=$PWD/${1:-build-windows}/tolvane.exe
SERVER=$PWD/tests/windows/hostile_server.py

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-wine-service-XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=tests/support/checks.sh
. tests/support/checks.sh
winpath() { printf 'Z:%s' "${1//\//\\}"; }
run() {
  wine "$EXE" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}
requests_have() {
  if grep -qxF -- "REQ $1" "$work/server.log"; then ok; else bad "$2: no request $1"; fi
}
requests_lack() {
  if grep -qF -- "REQ $1" "$work/server.log"; then bad "$2: a request $1 came"; else ok; fi
}

python3 "$SERVER" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q '^PORT=' "$work/server.log" && break; sleep 0.1; done
port=$(sed -n 's/^PORT=//p' "$work/server.log")
api="http://127.0.0.1:$port/api/v1"
unset TOLVANE_TOKEN TOLVANE_API XDG_CONFIG_HOME
winfolder() { winepath -u "$(wine cmd /c "echo %$1%" </dev/null | tr -d '\r')"; }
appdata=$(winfolder AppData)
mkdir -p "$work/project/build/win64"
printf 'MZ' >"$work/project/build/win64/game.exe"
cd "$work/project"

# ---- only "not found" makes a game
manifest='{"game":"star-path","title":"Star Path","builds":[]}'
printf '%s' "$manifest" >tolvane.json
TOLVANE_TOKEN=t run init --api "$api"
expect_status 1 "init with the game check answering 503"
expect_bytes err $'error: could not check game "star-path": HTTP 503: \n' "init's message"
if [ "$(cat tolvane.json)" = "$manifest" ]; then ok; else bad "init re-wrote tolvane.json"; fi
TOLVANE_TOKEN=t run push build/win64 --game g --version 1 --api "$api"
expect_status 1 "push with a 502 whose body says 404"
expect_has err 'error: HTTP 502 not_found' "push's message"
requests_lack "POST /api/v1/creator/games" "no game made"
rm tolvane.json

# ---- slugs stay one segment
TOLVANE_TOKEN=t run update --game 'x#frag/../..' --tagline t --api "$api"
expect_status 1 "update of a bent slug"
requests_have "PATCH /api/v1/creator/games/x%23frag%2F..%2F.." "the slug went as one segment"
TOLVANE_TOKEN=t run update --game .. --tagline t --api "$api"
expect_bytes err $'error: game ".." is not a game\'s slug\n' "\"..\" refused"

# ---- no token in the clear to another machine
TOLVANE_TOKEN=t run whoami --api http://games.example/api/v1
expect_status 1 "whoami over plain http elsewhere"
expect_bytes err $'error: refusing to send the sign-in token over plain http to "http://games.example/api/v1": anyone on the way could read it; use https:// (plain http is only for a service on this machine)\n' "the refusal"

# ---- the service's words shown, not obeyed
TOLVANE_TOKEN=t run whoami --api "$api"
expect_status 0 "whoami"
expect_bytes out $'\\x1b[2K\\x0dSigned in as admin\\x1b[8m (user)\n' "an escaped name"

# ---- device sign-in: the plain address, and the end at the expiry
start=$(date +%s)
run login --no-browser --api "$api"
took=$(($(date +%s) - start))
expect_status 1 "device sign-in that expires"
expect_has err "    http://127.0.0.1:$port/device" "the plain address shown"
expect_has err "error: sign-in timed out; run \`tolvane login\` again" "timed out"
if [ "$took" -lt 30 ]; then ok; else bad "device sign-in took $took s for a 2 s code"; fi

# ---- the stored sign-in is never packed
mkdir -p "$appdata/tolvane"
printf '{"token":"tok-S3CRET"}' >"$appdata/tolvane/config.json"
TOLVANE_TOKEN=t run push "$(winpath "$appdata")" --platform windows --game ok --version 1 --dry-run --api "$api"
expect_status 0 "dry run of the AppData folder"
expect_has err "tolvane/config.json\": it is tolvane's stored sign-in, which no build may carry" "the notice"
rm -f "$appdata/tolvane/config.json"

echo "service smoke: $passed passed, $failed failed"
[ "$failed" = 0 ]
