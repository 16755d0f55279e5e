#!/bin/sh
# Checks every #include "room/..." under src/ against scripts/layers.txt: a
# room may include itself and the rooms its line names, nothing else. A room
# missing from the table fails too, so that a new one gets its line.
set -eu
cd "$(dirname "$0")/.."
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
