#!/bin/sh
# Unpacks Debian's source package SOURCE at the version of the installed
# binary package BINARY into DEST/SOURCE-<upstream version>, for the builds
# to compile. Nothing happens when it is there
# already (MARKER, a file inside it, tells) at the same Debian version. The machine's own Debian sources
# serve, as deb-src twins in a private list, so that the machine's apt set-up
# is left as it was.
#
#   scripts/fetch-debian-source.sh SOURCE BINARY MARKER DEST
set -eu
source_pkg=$1
binary_pkg=$2
marker=$3
dest=$4
version=$(dpkg-query -W -f='${Version}' "$binary_pkg")
upstream=${version%-*}
upstream=${upstream#*:}
target="$dest/$source_pkg-$upstream"
[ -f "$target/$marker" ] && [ "$(cat "$target/.debian-version" 2>/dev/null)" = "$version" ] &&
  exit 0

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-apt-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/parts" "$tmp/lists/partial" "$tmp/get"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$tmp/parts/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$tmp/parts/main.list"
fi
set -- -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$tmp/parts" \
  -o "Dir::State::Lists=$tmp/lists" -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=root"
apt-get "$@" update -qq >/dev/null
(cd "$tmp/get" && apt-get "$@" source -qq --download-only "$source_pkg=$version" >/dev/null)
dpkg-source --no-check -x "$tmp/get/${source_pkg}_"*.dsc "$tmp/get/src" >/dev/null
echo "$version" >"$tmp/get/src/.debian-version"
mkdir -p "$dest"
rm -rf "$target"
mv "$tmp/get/src" "$target"
echo "$source_pkg $version sources in $target" >&2
