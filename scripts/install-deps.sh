#!/bin/sh
# Installs the Debian packages that a job needs, and nothing else. Idempotent
# and quiet when everything is already there.
#
#   scripts/install-deps.sh [linux|windows|test|dist|all]...   (default: all)
#
#   linux    build the Linux programs (tolvane, tolvane-devserver, the manual's page)
#   windows  cross-build tolvane.exe and run it under Wine
#   test     the Linux test suites (make check); add windows for the Windows ones
#   dist     make the release packages and check them, also in a minimal Debian root
set -eu

# Each list is one word per package; extend the list of the job that needs it.
# ccache: CMake makes it the compiler's launcher, so a rebuild after a small
# edit, or of another version, compiles only what changed. libdeflate is
# compiled from Debian's source package of libdeflate-dev's version (dpkg-dev
# unpacks it, patch applies patches/libdeflate).
linux_packages="
  cmake make g++ pkg-config ca-certificates ccache dpkg-dev patch
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev zlib1g-dev libdeflate-dev
  libcpp-httplib-dev
  mandoc
"
# mingw-w64 and GoogleTest's sources for the Windows build (dpkg-dev unpacks
# the source packages of libdeflate and libcurl, compiled with the cross
# compiler, libcurl through CMake, both with our patches); Wine (64-bit only,
# GnuTLS for its Schannel) runs it; its suites meet Squid and nginx.
windows_packages="
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev googletest dpkg-dev patch
  libdeflate-dev libcurl4-openssl-dev cmake wine64 wine libgnutls30 squid curl python3 openssl
  nginx
"
# GoogleTest, the fakes' HTTPS, independent archive readers, the shells
# whose completion scripts are checked, and real servers to meet: Apache
# (an HTTPS storage offering HTTP/2), Squid (a proxy, with a login or not)
# and nginx (HTTPS fronts with a body limit, TLS 1.3 only, other hosts).
test_packages="
  libgtest-dev libgmock-dev openssl unzip libarchive-tools python3 clang-format
  zsh fish man-db bash-completion apache2 squid curl nginx
"
# debootstrap makes the minimal Debian root the tarball is tried in.
dist_packages="
  dpkg-dev zip lintian debootstrap
"

want=""
windows=no
[ $# -eq 0 ] && set -- all
for job in "$@"; do
  case "$job" in
    linux) want="$want $linux_packages" ;;
    windows) want="$want $windows_packages"; windows=yes ;;
    test) want="$want $linux_packages $test_packages" ;;
    dist) want="$want $linux_packages $windows_packages $dist_packages"; windows=yes ;;
    all) want="$want $linux_packages $windows_packages $test_packages $dist_packages"; windows=yes ;;
    *)
      echo "install-deps.sh: unknown job '$job' (linux, windows, test, dist, all)" >&2
      exit 2
      ;;
  esac
done

missing=""
for p in $want; do
  case " $missing " in *" $p "*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
# Both builds compile libdeflate from Debian's source package, unpacked once
# per version under /usr/local/src; the Windows build links libcurl
# cross-built from Debian's, once per version, kept under
# /usr/local/lib/tolvane-windows for every later run.
fetch_source() {
  $SUDO "$(dirname "$0")/fetch-libdeflate-source.sh" /usr/local/src
  if [ "$windows" = yes ]; then
    $SUDO "$(dirname "$0")/build-curl-windows.sh" /usr/local/lib/tolvane-windows "$(nproc)"
  fi
  return 0
}
if [ -z "$missing" ]; then
  fetch_source
  exit 0
fi
echo "installing Debian packages:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
# Another installer may hold the lock for a while; wait for it.
lock_wait="-o DPkg::Lock::Timeout=600"
log=$(mktemp "${TMPDIR:-/tmp}/tolvane-apt-XXXXXX")
trap 'rm -f "$log"' EXIT
# apt's own chatter goes to the log, shown only when something fails.
# shellcheck disable=SC2086
$SUDO apt-get $lock_wait update -qq >"$log" 2>&1 || true
# shellcheck disable=SC2086
if ! $SUDO apt-get $lock_wait install -y -qq --no-install-recommends $missing >>"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
fetch_source
