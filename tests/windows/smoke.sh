#!/bin/bash
# End-to-end smoke suite of the Windows build: tolvane.exe under Wine against
# the Linux build's devserver on the loopback, and one HTTPS exchange with a
# test certificate trusted in the Wine prefix. Expects the Wine environment
# that scripts/test-windows.sh sets up (prefix, server, variables).
#
#   tests/windows/smoke.sh BUILD_WINDOWS_DIR LINUX_BUILD_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."
EXE=$PWD/${1:-build-windows}/tolvane.exe
TRUST=$PWD/${1:-build-windows}/tests/windows/trust_cert.exe
SERVER=$PWD/${2:-build}/tolvane-devserver
HTTPS_SERVER=$PWD/tests/windows/https_server.py
STALL_SERVER=$PWD/tests/windows/stall_server.py
SQUID=$PWD/tests/support/squid_proxy.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-wine-smoke-XXXXXX")
server_pid=""
https_pid=""
stall_pid=""
squid_pid=""
cleanup() {
  [ -n "$squid_pid" ] && kill "$squid_pid" 2>/dev/null && wait "$squid_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$https_pid" ] && kill "$https_pid" 2>/dev/null && wait "$https_pid" 2>/dev/null
  [ -n "$stall_pid" ] && kill "$stall_pid" 2>/dev/null && wait "$stall_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=tests/support/checks.sh
. tests/support/checks.sh

# A Windows path for a folder on this machine (Wine's Z: drive).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Runs tolvane.exe; its streams go to $work/out and $work/err, its status to
# $status. Pipes, never a terminal.
run() {
  wine "$EXE" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}

# Line ends are a single LF: no CR at all in the result; on standard error
# only the progress bar's own redraws.
no_cr() {
  if grep -q $'\r' "$work/out" || grep -q $'\r$' "$work/err"; then
    bad "$1: a carriage return ends a line"
  else
    ok
  fi
}

mkdir -p "$work/home" "$work/data"
export HOME
HOME=$(winpath "$work/home")
unset TOLVANE_TOKEN TOLVANE_API XDG_CONFIG_HOME
# Wine sets AppData and TMP from the prefix's profile, whatever the
# environment says; these are the folders the program sees.
winfolder() { winepath -u "$(wine cmd /c "echo %$1%" </dev/null | tr -d '\r')"; }
config=$(winfolder AppData)/tolvane/config.json
temp=$(winfolder TMP)
rm -f "$config"
if [ -d "$temp" ]; then ok; else bad "no temporary folder at $temp"; fi

# ---- version, help, an unknown command word
run version
expect_status 0 "version"
expect_bytes out $'tolvane 0.1.0 (windows/amd64)\n' "version line"
expect_bytes err "" "version stderr"
run version --json
expect_bytes out $'{\n  "version": "0.1.0"\n}\n' "version --json"
run help
expect_status 0 "help"
expect_prefix out $'tolvane: publish games to Tolvane Games\n\nUsage:\n' "help text"
no_cr "help"
run frobnicate
expect_status 2 "unknown command"
expect_prefix err $'unknown command "frobnicate"\n\n' "unknown command message"

# ---- the devserver, whose first lines name its address and token
exec 3< <(exec "$SERVER" --port 0 --data "$work/data" 2>"$work/server.log")
server_pid=$!
read -r api_line <&3
read -r token_line <&3
api=${api_line#TOLVANE_API=}
token=${token_line#TOLVANE_TOKEN=}
site=${api%/api/v1}

run open star-path --api "$api"
expect_status 0 "open"
expect_bytes out "$site/games/star-path"$'\n' "open prints the page"

run login --token "$token" --api "$api"
expect_status 0 "login --token"
expect_bytes out $'Signed in as dev\n' "login output"
if [ -f "$config" ] && grep -q "\"token\": \"$token\"" "$config"; then
  ok
else
  bad "login: no token in %AppData%\\tolvane\\config.json"
fi

# ---- NO_PROXY: "*.localhost" covers localhost, so the request goes direct
# past a proxy that is not there; an entry with a port is named once.
local_port=${api#http://127.0.0.1:}
local_port=${local_port%%/*}
HTTP_PROXY=http://127.0.0.1:9 NO_PROXY="*.localhost,localhost:$local_port" \
  run whoami --api "http://localhost:$local_port/api/v1"
expect_status 0 "whoami past the proxy by a \"*.\" NO_PROXY entry"
expect_bytes out $'dev (creator)\n' "whoami past the proxy"
expect_bytes err "warning: NO_PROXY entry \"localhost:$local_port\" is not used: it names a port, and only hosts are matched (write the host alone)"$'\n' \
  "NO_PROXY entry with a port named once"
HTTP_PROXY=http://127.0.0.1:9 NO_PROXY="localhost:$local_port" run whoami --json
expect_bytes err "" "no NO_PROXY warning in JSON mode"

# ---- a project with a Windows and a Linux build, and names beyond ASCII
project="$work/Star Path"
mkdir -p "$project/build/windows/data/empty" "$project/build/linux/lib"
printf 'MZ demo executable\n' >"$project/build/windows/StarPath.exe"
head -c 300000 /dev/urandom >"$project/build/windows/data/level.pak"
printf 'Grüße ✓\r\n' >"$project/build/windows/data/Ünïcode ✓.txt"
printf '#!/bin/sh\necho star path\n' >"$project/build/linux/StarPath.x86_64"
printf 'echo run\n' >"$project/build/linux/run.sh"
printf 'library' >"$project/build/linux/lib/libstar.so"
# Programs without a telling name: Windows keeps no executable bits, so their
# first bytes mark them.
printf '\177ELF\002\001\001\000 a Linux program' >"$project/build/linux/StarPath"
printf '\317\372\355\376 a Mach-O program' >"$project/build/linux/lib/mac-helper"
printf '#!/usr/bin/env python3\n' >"$project/build/linux/lib/tool"
chmod 644 "$project"/build/linux/* "$project"/build/linux/lib/*
cd "$project" || exit 1

run init --title "Étoile ✓ Star Path" --api "$api"
expect_status 0 "init"
if grep -q '"title": "Étoile ✓ Star Path"' tolvane.json && ! grep -q $'\r' tolvane.json; then ok; else
  bad "init: the UTF-8 title did not reach tolvane.json unchanged: $(cat tolvane.json)"
fi
slug=$(sed -n 's/^  "game": "\(.*\)",$/\1/p' tolvane.json)

run push build/windows build/linux --version 1.0.0 --notes "First release" --api "$api"
expect_status 0 "push"
expect_bytes out "✓ Released $slug 1.0.0 → $site/games/$slug"$'\n' "push result"
no_cr "push"
left=$(ls "$temp")
if ! grep -q '^tolvane-' <<<"$left"; then ok; else bad "push left $left in $temp"; fi

# The archives as the devserver stored them: names, modes and content.
windows_zip=""
linux_zip=""
for f in "$work"/data/uploads/*; do
  # Whole listings first: grep -q would stop reading early, and pipefail
  # would then count the lister's broken pipe as a failure.
  names=$(unzip -Z1 "$f" 2>/dev/null)
  if grep -qx 'StarPath.exe' <<<"$names"; then windows_zip=$f; fi
  if grep -qx 'StarPath.x86_64' <<<"$names"; then linux_zip=$f; fi
done
if [ -n "$windows_zip" ] && [ -n "$linux_zip" ]; then ok; else bad "push: archives not found at the devserver"; fi

# "MODE NAME" per entry, as zipinfo shows them.
entries() { zipinfo -l "$1" | awk 'NR > 2 && /^[-dl]/ { mode = $1; $1 = $2 = $3 = $4 = $5 = $6 = $7 = $8 = $9 = ""; sub(/^ +/, ""); print mode " " $0 }'; }
expected_windows=$'drwxr-xr-x data/
-rw-r--r-- data/level.pak
-rw-r--r-- data/Ünïcode ✓.txt
drwxr-xr-x data/empty/
-rwxr-xr-x StarPath.exe'
actual_windows=$(entries "$windows_zip" | sort)
if [ "$actual_windows" = "$(sort <<<"$expected_windows")" ]; then ok; else
  bad "windows.zip entries:"$'\n'"$actual_windows"
fi
expected_linux=$'drwxr-xr-x lib/
-rw-r--r-- lib/libstar.so
-rwxr-xr-x lib/mac-helper
-rwxr-xr-x lib/tool
-rwxr-xr-x run.sh
-rwxr-xr-x StarPath
-rwxr-xr-x StarPath.x86_64'
actual_linux=$(entries "$linux_zip" | sort)
if [ "$actual_linux" = "$(sort <<<"$expected_linux")" ]; then ok; else
  bad "linux.zip entries:"$'\n'"$actual_linux"
fi
for name in StarPath.exe "data/level.pak" "data/Ünïcode ✓.txt"; do
  if unzip -p "$windows_zip" "$name" | cmp -s - "build/windows/$name"; then ok; else bad "content of $name"; fi
done
if unzip -p "$linux_zip" StarPath.x86_64 | cmp -s - build/linux/StarPath.x86_64; then ok; else bad "content of StarPath.x86_64"; fi
if unzip -tq "$windows_zip" >/dev/null && unzip -tq "$linux_zip" >/dev/null; then ok; else bad "unzip -t"; fi

# ---- output that cannot be written fails the run; a closed one is the null device
wine "$EXE" version >/dev/full 2>"$work/err" </dev/null
status=$?
expect_status 1 "version > /dev/full"
expect_prefix err 'error: the result could not be written: ' "version > /dev/full"
wine "$EXE" version --json >/dev/full 2>"$work/err" </dev/null
status=$?
expect_status 1 "version --json > /dev/full"
expect_prefix err 'error: the result could not be written: ' "version --json > /dev/full"
wine "$EXE" version >&- 2>"$work/err" <&-
status=$?
expect_status 0 "version with standard output closed"
expect_bytes err "" "version with standard output closed"

run games --api "$api"
expect_status 0 "games"
if grep -q "^$slug  *draft  *v1\.0\.0  *" "$work/out"; then ok; else
  bad "games: $(cat "$work/out")"
fi

# ---- safe publishing: a typo'd flag, a broken manifest, a dry run, ignore patterns
run push --draf build/windows --version 1.0.1 --api "$api"
expect_status 1 "push with a typo'd flag"
expect_bytes err $'error: unknown flag --draf for push (did you mean --draft?)\n' "typo'd flag refused"
run update --stauts published --api "$api"
expect_status 1 "update with a typo'd flag"
expect_bytes err $'error: unknown flag --stauts for update (did you mean --status?)\n' "typo'd flag refused by update"

cp tolvane.json "$work/manifest"
printf '{\n  "game": "%s",\n  "builds": [],\n}\n' "$slug" >tolvane.json
cp tolvane.json "$work/broken"
run init --title "Replaced" --api "$api"
expect_status 1 "init over a broken manifest"
expect_bytes err $'error: tolvane.json: line 4, column 1: trailing comma; fix the file or remove it, then run `tolvane init` again\n' "broken manifest named"
if cmp -s tolvane.json "$work/broken"; then ok; else bad "init changed a broken manifest"; fi
cp "$work/manifest" tolvane.json

# Letter case is ignored, so *.PAK leaves out level.pak.
run push build/windows --version 1.0.1 --dry-run --ignore '*.PAK' --api "$api"
expect_status 0 "dry run"
if grep -qx '  entries   4 (1 left out by ignore patterns)' "$work/out"; then ok; else
  bad "dry run: $(cat "$work/out")"
fi
if ! ls "$temp" | grep -q '^tolvane-'; then ok; else bad "the dry run made a temporary folder"; fi
run push build/windows --version 1.0.1 --ignore '*.PAK' --api "$api"
expect_status 0 "push with ignore patterns"
ignored_zip=$(ls -t "$work"/data/uploads/* | head -1)
expected_ignored=$'data/
data/Ünïcode ✓.txt
data/empty/
StarPath.exe'
actual_ignored=$(unzip -Z1 "$ignored_zip" | sort)
if [ "$actual_ignored" = "$(sort <<<"$expected_ignored")" ]; then ok; else
  bad "archive with ignore patterns:"$'\n'"$actual_ignored"
fi

# ---- Squid asking for a login, percent-encoded in the proxy's address. An
# http address's request carries it from the first byte, so that a write's
# body is never needed twice. (The devserver is named "localhost" here: Wine
# sends a request for a host that is the proxy's own by path alone.)
exec 6< <(exec "$SQUID" 'ci@corp' 'p:ss w' 2>"$work/squid.log")
squid_pid=$!
proxy=""
if read -r -t 60 squid_line <&6; then
  proxy=127.0.0.1:${squid_line#PORT=}
  login='ci%40corp:p%3Ass%20w'
  local_api=${api/127.0.0.1/localhost}
  HTTP_PROXY="http://$login@$proxy" run create "Via Proxy" --api "$local_api"
  expect_status 0 "a write through a proxy with a login"
  if grep -q 'via-proxy' "$work/out"; then ok; else bad "create through the proxy: $(cat "$work/out")"; fi
  HTTP_PROXY="http://ci%40corp:wrong@$proxy" run create "Not Sent" --api "$local_api"
  expect_status 1 "a write through a proxy that refuses the login"
  expect_bytes err "error: Post \"$local_api/creator/games\": proxy http://$proxy refused the login (407)"$'\n' \
    "a refused proxy login"
else
  bad "squid did not start: $(cat "$work/squid.log")"
fi

run logout --api "$api"
expect_status 0 "logout"
expect_bytes out $'Signed out.\n' "logout output"
if grep -q '"token": ""' "$config"; then ok; else bad "logout: token still stored"; fi

# ---- Ctrl-C during an upload removes the temporary archive folder. The
# stand-in tells when the upload request came, so the archive is written and
# closed by then; Wine turns SIGINT into the console's Ctrl-C event.
# Sends Ctrl-C to the push in the background; it must stop with the status
# of a Ctrl-C (0xC000013A, as its low byte) and leave no archive folder.
interrupt_push() {
  kill -INT "$push_pid"
  wait "$push_pid"
  status=$?
  expect_status 58 "$1"
  left=$(ls "$temp")
  if ! grep -q '^tolvane-' <<<"$left"; then ok; else bad "$1: left $left in $temp"; fi
}
exec 5< <(exec python3 "$STALL_SERVER" 2>"$work/stall.log")
stall_pid=$!
read -r port_line <&5
TOLVANE_TOKEN=t wine "$EXE" push build/windows --version 2.0.0 --game stalled \
  --api "http://127.0.0.1:${port_line#PORT=}/api/v1" >"$work/out" 2>"$work/err" </dev/null &
push_pid=$!
# The bound only keeps a broken push from hanging the suite.
if ! read -r -t 120 upload_line <&5; then
  bad "the interrupted push never reached its upload: $(cat "$work/err")"
fi
left=$(ls "$temp")
if grep -q '^tolvane-' <<<"$left"; then ok; else bad "no archive folder in $temp during the upload"; fi
interrupt_push "push interrupted"

# ---- Ctrl-C while the archive is still being written: the archive is open,
# and its folder goes too. The build is large enough that packing it takes
# longer than noticing that it has begun.
mkdir -p build/windows-large
for i in 1 2 3 4; do head -c 50000000 /dev/urandom >"build/windows-large/part$i.bin"; done
TOLVANE_TOKEN=t wine "$EXE" push build/windows-large --version 2.1.0 --game stalled \
  --api "http://127.0.0.1:${port_line#PORT=}/api/v1" >"$work/out" 2>"$work/err" </dev/null &
push_pid=$!
for _ in $(seq 400); do
  compgen -G "$temp/tolvane-*/*" >/dev/null && break
  sleep 0.05
done
if compgen -G "$temp/tolvane-*/*" >/dev/null; then ok; else bad "no archive in $temp while packing"; fi
interrupt_push "push interrupted while packing"
rm -rf build/windows-large

kill "$stall_pid" 2>/dev/null

# ---- HTTPS with a certificate for localhost, refused until trusted
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
exec 4< <(exec python3 "$HTTPS_SERVER" "$work/cert.pem" "$work/key.pem" 2>"$work/https.log")
https_pid=$!
read -r port_line <&4
https_api="https://localhost:${port_line#PORT=}/api/v1"
export TOLVANE_TOKEN=t TOLVANE_API=$https_api

run whoami
expect_status 1 "https with an untrusted certificate"
expect_bytes err "error: Get \"$https_api/me\": SSL certificate problem: the certificate's authority is not trusted"$'\n' \
  "untrusted certificate message"

# SSL_CERT_FILE adds an authority to the store's; one that cannot be read
# fails the call rather than going unnoticed.
SSL_CERT_FILE=$(winpath "$work/cert.pem") run whoami
expect_status 0 "https with the certificate named by SSL_CERT_FILE"
SSL_CERT_FILE=$(winpath "$work/none.pem") run whoami
expect_status 1 "https with an SSL_CERT_FILE that is not there"
expect_prefix err "error: Get \"$https_api/me\": SSL_CERT_FILE: " "an SSL_CERT_FILE that is not there"

if wine "$TRUST" "$(winpath "$work/cert.pem")" >"$work/out" 2>"$work/err"; then ok; else bad "trust_cert: $(cat "$work/err")"; fi
run whoami
expect_status 0 "https with a trusted certificate"
expect_bytes out $'ada (creator)\n' "whoami over https"


# https through a proxy with a login: the login goes with the tunnel's
# CONNECT, and is never printed.
if [ -n "$proxy" ]; then
  HTTPS_PROXY="http://$login@$proxy" run whoami
  expect_status 0 "https through a proxy with a login"
  expect_bytes out $'ada (creator)\n' "whoami over https through a proxy with a login"
  HTTPS_PROXY="http://ci%40corp:wrong@$proxy" run whoami
  expect_status 1 "https through a proxy that refuses the login"
  expect_bytes err "error: Get \"$https_api/me\": proxy http://$proxy refused the login (407)"$'\n' \
    "https through a proxy that refuses the login"
  if grep -q 'p%3Ass\|p:ss' "$work/err"; then bad "the proxy's password was printed"; else ok; fi
fi
unset TOLVANE_TOKEN TOLVANE_API

echo "wine smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
