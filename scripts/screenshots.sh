#!/bin/bash
# Screenshots of every devserver page in headless Chromium, on a desktop and
# a phone width, into build/screenshots/ (or the folder given). A sample game
# with two stable releases and a beta, a header, a cover and screenshots fills
# the game page.
# Needs `make build` and Debian's chromium; not part of CI.
#
#   scripts/screenshots.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build/screenshots}" && cd "${1:-build/screenshots}" && pwd)
BIN=${TOLVANE_BIN:-$PWD/build/tolvane}
SERVER=${TOLVANE_DEVSERVER:-$PWD/build/tolvane-devserver}
command -v chromium >/dev/null || { echo "screenshots: apt-get install chromium" >&2; exit 1; }

# shellcheck source=scripts/lib/devserver.sh
. scripts/lib/devserver.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-shots-XXXXXX")
cleanup() {
  stop_devserver
  rm -rf "$work"
}
trap cleanup EXIT

start_devserver "$SERVER" "$work"
export TOLVANE_API=$api TOLVANE_TOKEN=$token
export HOME=$work/home

# Images: flat colours made with Python, so nothing is downloaded.
png() { # file width height r g b
  python3 - "$@" <<'PY'
import struct, sys, zlib
path, w, h, r, g, b = sys.argv[1], *map(int, sys.argv[2:])
row = b"\0" + bytes([r, g, b]) * w
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * h)) + chunk(b"IEND", b""))
PY
}
project=$work/star-path
mkdir -p "$project/build/windows" "$project/build/web" "$project/art"
head -c 3000000 /dev/urandom >"$project/build/windows/data.pak"
printf 'MZ' >"$project/build/windows/StarPath.exe"
printf '<!doctype html>\n' >"$project/build/web/index.html"
png "$project/art/header.png" 1600 400 40 60 120
png "$project/art/cover.png" 600 800 200 120 40
for i in 1 2 3; do png "$project/art/shot$i.png" 1920 1080 $((60 * i)) 140 $((200 - 50 * i)); done
printf 'Fly between stars.\n\nA short game about long distances.\n' >"$project/DESCRIPTION.md"
(
  cd "$project"
  "$BIN" init --title "Star Path" --tagline "Fly between stars" --tags arcade,space >/dev/null
  "$BIN" update --description-file DESCRIPTION.md --status published >/dev/null
  "$BIN" media art/header.png --kind header >/dev/null 2>&1
  "$BIN" media art/cover.png --kind cover >/dev/null 2>&1
  "$BIN" media art/shot1.png art/shot2.png art/shot3.png >/dev/null 2>&1
  "$BIN" push --version 1.0.0 --notes "First release" >/dev/null 2>&1
  "$BIN" push --version 1.1.0 --notes "Faster loading" >/dev/null 2>&1
  "$BIN" push --version 1.2.0-beta.1 --beta --notes "New levels to try" >/dev/null 2>&1
)
shoot() { # name path width height
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/chromium" --hide-scrollbars --window-size="$3,$4" \
    --screenshot="$out/$1.png" "$site$2" >/dev/null 2>&1
  echo "  $out/$1.png"
}
# A sign-in waiting for approval, as `tolvane login` starts it.
device=$(python3 - "$api" <<'PY'
import json, sys, urllib.request
body = json.dumps({"client": "cli", "device_name": "tolvane CLI on laptop"}).encode()
req = urllib.request.Request(sys.argv[1] + "/auth/device", body, {"Content-Type": "application/json"})
print("/device?code=" + json.load(urllib.request.urlopen(req))["user_code"])
PY
)
echo "screenshots:"
for page in "index /" "game /games/star-path" "creators /creators" "docs-cli /docs/cli" \
  "device-code /device" "device-approve $device"; do
  set -- $page
  shoot "$1-desktop" "$2" 1280 1000
  shoot "$1-phone" "$2" 390 844
done
