#!/bin/sh
# Removes what `make install` installed, as listed in its install manifest,
# and the folders that only held our files. The manifest lists the paths
# without DESTDIR: give the same DESTDIR as to the install.
#
#   [DESTDIR=…] scripts/uninstall.sh BUILD_DIR/install_manifest.txt
set -eu
manifest=${1:-build/install_manifest.txt}
if [ ! -r "$manifest" ]; then
  echo "uninstall: $manifest not found; run make install first (with the same BUILD)" >&2
  exit 1
fi
removed=0
destdir=${DESTDIR:-}
# The manifest's last line has no line end.
while IFS= read -r line || [ -n "$line" ]; do
  [ -n "$line" ] || continue
  file=$destdir$line
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    removed=$((removed + 1))
  fi
  dir=$(dirname -- "$file")
  case "$dir" in
    */share/tolvane/completions) rmdir -- "$dir" "$(dirname -- "$dir")" 2>/dev/null || true ;;
  esac
done <"$manifest"
echo "removed $removed files listed in $manifest"
