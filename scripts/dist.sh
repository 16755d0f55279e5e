#!/bin/bash
# Release packages of one version, into DIR/dist (default: dist/):
#   tolvane_VERSION_amd64.deb             program, manual, completions; Debian dependencies
#   tolvane-VERSION-linux-amd64.tar.gz    the same files under tolvane-VERSION/
#   tolvane-VERSION-windows-amd64.zip     tolvane.exe, README.txt, the manual (tolvane.html),
#                                         LICENSE.txt, notices, tolvane.ps1
#   SHA256SUMS
#
#   scripts/dist.sh [VERSION] [WORK_DIR]
# VERSION is major.minor.patch; it defaults to the project version in CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
version=${1:-}
work=${2:-build-dist}
if [ -z "$version" ]; then
  version=$(sed -n 's/^set(TOLVANE_VERSION \([0-9.]*\) CACHE.*/\1/p' CMakeLists.txt)
fi
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "dist: VERSION must be major.minor.patch, like 1.2.0 (got '$version')" >&2
  exit 2
fi
if [ "$work" = build-dist ]; then out=$root/dist; else out=$root/$work/dist; fi

# Packages whose code is compiled into each artefact: their Debian copyright
# files become its third-party notices. Add a library here when it is linked in
# statically or as headers.
linux_embedded="nlohmann-json3-dev libdeflate-dev"
windows_embedded="nlohmann-json3-dev libz-mingw-w64-dev libdeflate-dev libcurl4-openssl-dev
  mingw-w64-x86-64-dev gcc-mingw-w64-base"

notices() {
  echo "tolvane includes code from the following projects, under these terms."
  for p in "$@"; do
    local f=/usr/share/doc/$p/copyright
    [ -r "$f" ] || { echo "dist: $f is missing" >&2; exit 1; }
    printf '\n==== %s (Debian package %s) ====\n\n' "$(sed -n 's/^Upstream-Name: //p' "$f" | head -n 1)" "$p"
    cat "$f"
  done
}

echo "dist: building tolvane $version for Linux and Windows"
# Release packages are built as released, whatever settings a test run adds.
CMAKE_FLAGS= ./scripts/build.sh "$work/linux" tolvane -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTOLVANE_DEVSERVER=OFF -DCMAKE_INSTALL_PREFIX=/usr -DTOLVANE_VERSION="$version"
CMAKE_FLAGS= ./scripts/build.sh "$work/windows" tolvane -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTOLVANE_VERSION="$version"

rm -rf "$out" "$work/stage"
mkdir -p "$out" "$work/stage"
stage=$(cd "$work/stage" && pwd)
# Files in the packages carry the time of the version's commit, not of the build.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

# The Debian package: the install tree under /usr, plus what Debian asks of a package.
deb=$stage/deb
DESTDIR=$deb cmake --install "$work/linux" --strip >/dev/null
gzip -9n "$deb/usr/share/man/man1/tolvane.1"
docdir=$deb/usr/share/doc/tolvane
mkdir -p "$docdir" "$deb/DEBIAN"
{
  echo "tolvane"
  echo
  echo "Copyright: the tolvane authors"
  echo "License: MIT"
  echo
  cat LICENSE
  echo
  notices $linux_embedded
} >"$docdir/copyright"
printf 'tolvane (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- tolvane developers <cli@tolvane.games>  %s\n' \
  "$version" "$version" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" | gzip -9n >"$docdir/changelog.gz"
find "$deb" -type d -exec chmod 0755 {} +
find "$deb/usr/share" -type f -exec chmod 0644 {} +

# The libraries the program links, as Debian dependencies.
shlib_dir=$stage/shlibdeps
mkdir -p "$shlib_dir/debian"
printf 'Source: tolvane\n\nPackage: tolvane\nArchitecture: amd64\n' >"$shlib_dir/debian/control"
depends=$(cd "$shlib_dir" && dpkg-shlibdeps -O "$deb/usr/bin/tolvane" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dist: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
cat >"$deb/DEBIAN/control" <<CONTROL
Package: tolvane
Version: $version
Architecture: amd64
Maintainer: tolvane developers <cli@tolvane.games>
Installed-Size: $(du -sk --exclude=DEBIAN "$deb" | cut -f1)
Depends: $depends
Section: devel
Priority: optional
Homepage: https://tolvane.games/docs/cli
Description: publish games to Tolvane Games from the command line
 tolvane signs in to the Tolvane Games service, sets a game project up with a
 manifest, creates and edits game pages, uploads page media, and pushes builds
 (one archive or file per platform) to the service as a release.
CONTROL
(cd "$deb" && find usr -type f -exec md5sum {} + | sort -k 2) >"$deb/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/tolvane_${version}_amd64.deb" >/dev/null

# The Linux tarball: the same tree, to unpack under a prefix such as /usr/local.
tree=$stage/tolvane-$version
DESTDIR=$stage/tar cmake --install "$work/linux" --strip --prefix /usr >/dev/null
mv "$stage/tar/usr" "$tree"
# zsh reads vendor-completions only on Debian; site-functions everywhere.
mv "$tree/share/zsh/vendor-completions" "$tree/share/zsh/site-functions"
cp README.md LICENSE "$tree/"
notices $linux_embedded >"$tree/THIRD-PARTY-NOTICES.txt"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  -C "$stage" -czf "$out/tolvane-${version}-linux-amd64.tar.gz" "tolvane-$version"

# The Windows zip: the program, how to install it, the manual as a page that
# opens offline, the licences and the PowerShell completion, with Windows
# line ends on the text files.
win=$stage/windows
mkdir -p "$win"
cp "$work/windows/tolvane.exe" "$win/"
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf docs/windows-install.txt "$win/README.txt"
# One manual for both systems, made from the command table by the Linux build.
mandoc -T html "$work/linux/tolvane.1" >"$win/tolvane.html"
crlf LICENSE "$win/LICENSE.txt"
notices $windows_embedded >"$stage/notices.txt"
crlf "$stage/notices.txt" "$win/THIRD-PARTY-NOTICES.txt"
crlf "$work/linux/completions/tolvane.ps1" "$win/tolvane.ps1"
touch -d "@$SOURCE_DATE_EPOCH" "$win"/*
(cd "$win" && zip -q -X "$out/tolvane-${version}-windows-amd64.zip" \
  tolvane.exe README.txt tolvane.html LICENSE.txt THIRD-PARTY-NOTICES.txt tolvane.ps1)

(cd "$out" && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)
echo "dist: $(cd "$out" && ls | tr '\n' ' ')in ${out#"$root"/}"
