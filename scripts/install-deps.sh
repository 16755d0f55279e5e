#!/bin/sh
# Installs the Debian packages the build and the tests need. Idempotent and
# quiet when everything is already there.
set -eu
packages="cmake make g++ pkg-config libcurl4-openssl-dev nlohmann-json3-dev libssl-dev zlib1g-dev libgtest-dev libgmock-dev libcpp-httplib-dev openssl ca-certificates unzip python3 clang-format"
# The Windows build (mingw-w64, GoogleTest's sources) and its tests under Wine
# (64-bit only; GnuTLS serves Wine's HTTPS).
packages="$packages g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev googletest wine64 wine libgnutls30"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "installing:$missing" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null || true
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
