#!/bin/sh
# Cross-builds libcurl for the Windows program from Debian's source package of
# the libcurl the Linux build links, once per Debian version: into
# PREFIX/curl-<version>, which later runs find and reuse. Only what the
# program uses: HTTP and HTTPS (Schannel, the system's TLS), proxies, the
# system's sign-in (SSPI) for Negotiate and NTLM; a static library. The
# patches in patches/curl-windows are applied to it; their digest is
# part of the folder's name (as cmake/curl-windows.cmake reckons it), so that
# a changed patch builds the library afresh.
#
#   scripts/build-curl-windows.sh PREFIX [JOBS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
prefix_root=$1
jobs=${2:-2}
version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)
patches=$(find "$root/patches/curl-windows" -name '*.patch' | LC_ALL=C sort)
# shellcheck disable=SC2086
patched=$(cat $patches | sha256sum | cut -c1-12)
prefix="$prefix_root/libcurl-$version-$patched"
[ -f "$prefix/lib/libcurl.a" ] && exit 0
# One build at a time: another checkout's installer may be at it already.
mkdir -p "$prefix_root"
exec 9>"$prefix_root/.lock"
flock 9
[ -f "$prefix/lib/libcurl.a" ] && exit 0

src_root=/usr/local/src
"$root/scripts/fetch-debian-source.sh" curl libcurl4-openssl-dev include/curl/curl.h "$src_root"
upstream=${version%-*}
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-curl-XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/src"
cp -a "$src_root/curl-${upstream#*:}" "$src"
for p in $patches; do patch -s -d "$src" -p1 <"$p"; done
echo "building libcurl $version for Windows (once; kept in $prefix)" >&2
# Every protocol but HTTP off, no compression, IDN, PSL or SSH libraries:
# nothing of the cross root but the toolchain's own is linked in.
cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_CURL_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
  -DHTTP_ONLY=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON \
  -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON \
  -DCURL_DISABLE_PROGRESS_METER=ON -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_ZLIB=OFF -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DUSE_NGHTTP2=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
rm -rf "$prefix"
mv "$work/prefix" "$prefix"
echo "libcurl $version for Windows in $prefix" >&2
