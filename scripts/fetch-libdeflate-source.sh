#!/bin/sh
# Unpacks Debian's source package of the libdeflate that the Linux build links
# (the version of libdeflate-dev) into DEST/libdeflate-<version>, for the
# Windows build to compile with the cross compiler. Nothing happens when it is
# there already. The machine's own Debian sources serve, as deb-src twins in
# a private list, so that the machine's apt set-up is left as it was.
#
#   scripts/fetch-libdeflate-source.sh DEST
set -eu
dest=$1
version=$(dpkg-query -W -f='${Version}' libdeflate-dev)
upstream=${version%-*}
target="$dest/libdeflate-$upstream"
[ -f "$target/libdeflate.h" ] && exit 0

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
(cd "$tmp/get" && apt-get "$@" source -qq --download-only "libdeflate=$version" >/dev/null)
dpkg-source --no-check -x "$tmp/get"/libdeflate_*.dsc "$tmp/get/src" >/dev/null
mkdir -p "$dest"
rm -rf "$target"
mv "$tmp/get/src" "$target"
echo "libdeflate $version sources in $target" >&2
