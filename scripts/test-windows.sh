#!/bin/bash
# The Windows build's tests under Wine: its unit tests through ctest (Wine is
# the cross-compiling emulator), then the smoke suite against the Linux
# build's devserver. A throw-away Wine prefix and server serve the run.
#
#   scripts/test-windows.sh [BUILD_WINDOWS_DIR] [LINUX_BUILD_DIR] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
windows_build=${1:-build-windows}
linux_build=${2:-build}
jobs=${3:-2}

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-wine-XXXXXX")
# The prefix links its user folders (Templates, Documents, …) into the home
# folder: an empty home of its own keeps this machine's files out of the
# tests, which pack whole profile folders.
HOME=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-wine-home-XXXXXX")
export HOME
# No Mono or Gecko: the prefix would offer to download them.
export WINEPREFIX WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
# The tests set the proxy and certificate variables where they mean to.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY all_proxy ALL_PROXY
unset SSL_CERT_FILE SSL_CERT_DIR
stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$HOME"
}
trap stop EXIT
# A running server and a booted prefix first, with their output on the null
# device: otherwise they hold the test's pipes open and captures never end.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

(cd "$windows_build" && ctest --output-on-failure -j "$jobs")
tests/windows/smoke.sh "$windows_build" "$linux_build"
tests/windows/service_smoke.sh "$windows_build"
tests/http/real_servers.sh "$windows_build/tolvane.exe" "$linux_build/tolvane-devserver" \
  "$windows_build/tests/windows/trust_cert.exe"
