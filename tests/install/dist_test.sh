#!/bin/bash
# The release packages of one version: all four there and matching their
# checksums; the .deb passes lintian, installs with dpkg into a scratch root
# and runs, with its manual and completions where man and the shells look;
# the tarball runs; the Windows zip holds what it should and its tolvane.exe
# runs under Wine.
#
#   dist_test.sh DIST_DIR VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" && pwd)
version=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-dist-XXXXXX")
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

deb=tolvane_${version}_amd64.deb
tarball=tolvane-$version-linux-amd64.tar.gz
zip=tolvane-$version-windows-amd64.zip
for f in "$deb" "$tarball" "$zip" SHA256SUMS; do
  [ -f "$dist/$f" ] || fail "$f missing from $dist"
done
[ "$failures" -eq 0 ] || exit 1
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(wc -l <"$dist/SHA256SUMS")" -eq 3 ] || fail "SHA256SUMS should list the three packages"

# The .deb: its fields, lintian, and dpkg -i into a scratch root.
[ "$(dpkg-deb -f "$dist/$deb" Version)" = "$version" ] || fail "deb version"
# Its dependencies are exactly the libraries the README lists for the tarball.
depends=$(dpkg-deb -f "$dist/$deb" Depends)
got=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | LC_ALL=C sort | tr '\n' ' ')
readme_libs=$(python3 - "$here/../../README.md" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
para = re.search(r"The program needs these Debian packages.*?(?:\n\s*\n)", text, re.S)
names = re.findall(r"`([a-z0-9][a-z0-9.+-]+)`", para.group(0)) if para else []
print(" ".join(sorted(n for n in names if n != "ca-certificates")))
PY
)
[ "$got" = "$readme_libs " ] || fail "deb depends on [$got], the README lists [$readme_libs]"
# The versions the .deb asks for are no newer than the floors the README states.
python3 - "$here/../../README.md" "$depends" <<'PY' || fail "the README's floors are lower than the deb's: $depends"
import re, sys
readme, depends = open(sys.argv[1], encoding="utf-8").read(), sys.argv[2]
def ver(v):
    parts = [int(x) for x in re.findall(r"\d+", v.split(":")[-1])]
    while parts and parts[-1] == 0:
        parts.pop()
    return parts
for package, name in (("libc6", "glibc"), ("libcurl4", "libcurl")):
    need = re.search(package.replace("+", "\\+") + r" \(>= ([^)]+)\)", depends)
    said = re.search(name + r" ([0-9.]+) or later", readme)
    assert said, f"README states no {name} floor"
    assert not need or ver(need.group(1)) <= ver(said.group(1)), f"{package} >= {need.group(1)}, README: {name} {said.group(1)}"
PY
if command -v lintian >/dev/null; then
  lintian_out=$(lintian --fail-on error,warning "$dist/$deb" 2>&1) || fail "lintian: $lintian_out"
else
  echo "note: lintian is not installed; the .deb was not linted"
fi
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root has no libraries registered: the dependencies are the
# machine's, checked above.
dpkg --root="$root" --force-depends -i "$dist/$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
dpkg --root="$root" -s tolvane 2>/dev/null | grep -q '^Status: install ok installed' || fail "dpkg -s: not installed"
got=$("$root/usr/bin/tolvane" version) || true
[ "$got" = "tolvane $version (linux/amd64)" ] || fail "deb: tolvane version says '$got'"
[ "$(MANPATH=$root/usr/share/man man -w tolvane)" = "$root/usr/share/man/man1/tolvane.1.gz" ] || fail "deb: man -w"
MANPATH=$root/usr/share/man man tolvane 2>/dev/null | tr -s ' \n' '  ' | grep -q "This manual describes tolvane $version\." ||
  fail "deb: the manual does not name $version"
for f in usr/share/bash-completion/completions/tolvane usr/share/zsh/vendor-completions/_tolvane \
  usr/share/fish/vendor_completions.d/tolvane.fish usr/share/doc/tolvane/copyright; do
  dpkg --root="$root" -L tolvane | grep -qx "/$f" || fail "deb: /$f not in the package"
  [ -s "$root/$f" ] || fail "deb: /$f not installed"
done
got=$(PATH=$root/usr/bin:$PATH XDG_DATA_DIRS=$root/usr/share HOME=$work XDG_CONFIG_HOME=$work/config \
  fish -c 'complete -C "tolvane pub"' | cut -f1)
[ "$got" = publish ] || fail "deb: fish does not load the completion: [$got]"
dpkg --root="$root" --purge tolvane >/dev/null 2>&1 || fail "dpkg --purge"
[ ! -e "$root/usr/bin/tolvane" ] || fail "deb: the program is left after purge"

# The tarball: one folder named for the version, laid out like a prefix.
tar -C "$work" -xzf "$dist/$tarball"
t=$work/tolvane-$version
got=$("$t/bin/tolvane" version) || true
[ "$got" = "tolvane $version (linux/amd64)" ] || fail "tarball: tolvane version says '$got'"
for f in share/man/man1/tolvane.1 share/bash-completion/completions/tolvane README.md LICENSE \
  THIRD-PARTY-NOTICES.txt share/zsh/site-functions/_tolvane; do
  [ -s "$t/$f" ] || fail "tarball: $f missing"
done
# zsh reads site-functions everywhere (vendor-completions only on Debian).
got=$(zsh -f "$here/zsh_complete.zsh" "$t/share/zsh/site-functions" "tolvane pus")
[ "$got" = "tolvane push " ] || fail "tarball: a fresh zsh does not complete from site-functions: [$got]"
grep -q "libdeflate" "$t/THIRD-PARTY-NOTICES.txt" || fail "tarball: the notices do not name libdeflate, which is linked in"

# The Windows zip: exactly these files, and the program runs.
names=$(unzip -Z1 "$dist/$zip" | sort | tr '\n' ' ')
[ "$names" = "LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt tolvane.exe tolvane.html tolvane.ps1 " ] ||
  fail "zip holds: $names"
mkdir -p "$work/win"
unzip -q "$dist/$zip" -d "$work/win"
grep -q $'\r$' "$work/win/README.txt" || fail "zip: README.txt has no Windows line ends"
# The manual opens offline: a whole page of this version, and README.txt
# points to it.
grep -q "</html>" "$work/win/tolvane.html" && grep -q -- "--notes-file" "$work/win/tolvane.html" &&
  grep -q "$version" "$work/win/tolvane.html" || fail "zip: tolvane.html is not this version's manual"
grep -q "tolvane.html" "$work/win/README.txt" || fail "zip: README.txt does not name tolvane.html"
grep -q "libcurl" "$work/win/THIRD-PARTY-NOTICES.txt" || fail "zip: the notices do not name libcurl, which is linked in"
if command -v wine >/dev/null; then
  export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >/dev/null 2>&1
  got=$(wine "$work/win/tolvane.exe" version </dev/null 2>/dev/null | tr -d '\r') || true
  [ "$got" = "tolvane $version (windows/amd64)" ] || fail "zip: tolvane.exe version says '$got'"
else
  fail "wine is not installed; tolvane.exe was not run"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures release package checks failed" >&2
  exit 1
fi
echo "release packages of $version: checksums, .deb (lintian, dpkg -i, man, completions), tarball, Windows zip under Wine"
