#!/bin/sh
# Checks every #include "room/..." under src/ against scripts/layers.txt: a
# room may include itself and the rooms its line names, nothing else. A room
# missing from the table fails too, so that a new one gets its line. Then
# checks that ARCHITECTURE.md shows the same table.
set -eu
cd "$(dirname "$0")/.."

# Each room with its allowed rooms, one line each, in the table's order.
from_table() {
  sed -e 's/#.*//' -e '/:/!d' -e 's/:/ /' scripts/layers.txt | tr -s ' \t' ' ' | sed 's/ $//'
}
from_doc() {
  sed -n '/^| Room | May include |$/,/^$/p' ARCHITECTURE.md | sed -e '1,2d' -e '/^$/d' |
    sed -e 's/^| //' -e 's/ |$//' -e 's/ (`src\/main.cpp`)//' -e 's/nothing of ours//' \
      -e 's/ | / /' -e 's/,//g' | tr -s ' ' | sed 's/ $//'
}
if [ "$(from_table)" != "$(from_doc)" ]; then
  echo "ARCHITECTURE.md's table of rooms differs from scripts/layers.txt:" >&2
  printf 'scripts/layers.txt:\n%s\nARCHITECTURE.md:\n%s\n' "$(from_table)" "$(from_doc)" >&2
  exit 1
fi

find src -name '*.cpp' -o -name '*.h' | sort | awk -v table=scripts/layers.txt '
  BEGIN {
    while ((getline line < table) > 0) {
      sub(/#.*/, "", line)
      if (line !~ /:/) continue
      room = line; sub(/:.*/, "", room); gsub(/[ \t]/, "", room)
      known[room] = 1
      n = split(substr(line, index(line, ":") + 1), allowed, /[ \t]+/)
      for (i = 1; i <= n; i++) if (allowed[i] != "") may[room, allowed[i]] = 1
    }
    bad = 0
  }
  {
    file = $0
    if (file == "src/main.cpp") from = "main"
    else { from = file; sub(/^src\//, "", from); sub(/\/.*/, "", from) }
    if (!(from in known)) {
      print file ": room \"" from "\" is not in " table; bad = 1; next
    }
    while ((getline line < file) > 0) {
      if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
      target = line; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      if (target !~ /\//) continue
      to = target; sub(/\/.*/, "", to)
      if (!(to in known) || to == from || ((from, to) in may)) continue
      print file ": " from " may not include " to " (" target ")"; bad = 1
    }
    close(file)
  }
  END { exit bad }
'
