#!/bin/bash
# The Linux tarball where a user meets it: unpacked into a minimal Debian root
# (debootstrap --variant=minbase) that holds only the packages the README
# names, and only those the GitLab recipe of docs/ci.md installs, it runs
# `tolvane version` and a dry run against the devserver. The program's needs
# also stay within what the README states: the libraries it links are the
# README's packages, and no symbol asks for a newer glibc than it says.
#
#   minimal_root_test.sh TARBALL DEVSERVER_BIN README CI_MD
#
# Needs root (chroot; sudo is used when there). The roots are cached under
# $TOLVANE_ROOT_CACHE (default ~/.cache/tolvane-roots): the first run
# downloads about 40 MB from $DEBIAN_MIRROR and takes a few minutes, later
# runs take seconds.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "minimal_root_test: needs root for chroot" >&2; exit 1; }
  exec sudo -E "$0" "$@"
fi
tarball=$(realpath "$1")
devserver=$2
readme=$3
ci_md=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/devserver.sh
. "$here/../../scripts/lib/devserver.sh"
suite=bookworm
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${TOLVANE_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane-roots}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-root-XXXXXX")
in_root=()
cleanup() {
  stop_devserver
  local d
  for d in "${in_root[@]}"; do rm -rf "$d"; done
  rm -rf "$work"
}
trap cleanup EXIT

# The packages a recipe names: the README's runtime list, the GitLab job's
# apt-get line.
readme_packages=$(python3 - "$readme" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
para = re.search(r"The program needs these Debian packages.*?(?:\n\s*\n)", text, re.S)
print(" ".join(re.findall(r"`([a-z0-9][a-z0-9.+-]+)`", para.group(0))) if para else "")
PY
)
gitlab_packages=$(sed -n 's/.*apt-get install -y -qq --no-install-recommends \([a-z0-9. +-]*\) >.*/\1/p' "$ci_md")
[ -n "$readme_packages" ] || fail "README: no 'The program needs these Debian packages' paragraph"
[ -n "$gitlab_packages" ] || fail "docs/ci.md: no apt-get install line in the GitLab recipe"
[ "$failures" -eq 0 ] || exit 1

# What the program asks of the system, read from the file itself.
tar -C "$work" -xzf "$tarball"
bin=$(echo "$work"/tolvane-*/bin/tolvane)
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
case "$needed" in *libdeflate*) fail "the program links libdeflate dynamically: $needed" ;; esac
# Each library to the Debian package that holds it on this machine (dpkg
# knows a file by the path its package gives, with or without /usr).
owner() {
  local path real
  path=$(ldconfig -p | awk -v l="$1" '$1 == l && /x86-64/ {print $NF; exit}')
  real=$(realpath "$path")
  for p in "$path" "$real" "${real#/usr}" "/usr$path"; do
    dpkg -S "$p" 2>/dev/null | cut -d: -f1 | head -n 1 | grep . && return 0
  done
  echo "unknown-owner-of-$1"
}
owners=$(for lib in $needed; do owner "$lib"; done | sort -u | tr '\n' ' ')
for p in $owners; do
  case " $readme_packages " in *" $p "*) ;; *) fail "README does not name $p, which the program links" ;; esac
done
glibc_needed=$(objdump -T "$bin" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
glibc_said=$(sed -n 's/.*glibc \([0-9][0-9.]*\) or later.*/\1/p' "$readme" | head -n 1)
[ -n "$glibc_said" ] || fail "README states no glibc floor ('glibc X.Y or later')"
if [ -n "$glibc_said" ] && [ "$(printf '%s\n%s\n' "$glibc_needed" "$glibc_said" | sort -V | tail -n 1)" != "$glibc_said" ]; then
  fail "the program needs glibc $glibc_needed, the README says $glibc_said or later"
fi

# A root, made once and kept: the base system, then one per package list.
# Made under a temporary name and renamed, so a stopped run leaves no half root.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
base=$cache/$suite-minbase
if [ ! -d "$base" ]; then
  echo "minimal root: debootstrap --variant=minbase $suite (once; cached in $cache)"
  rm -rf "$base.new"
  debootstrap --variant=minbase "$suite" "$base.new" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; rm -rf "$base.new"; exit 1; }
  mv "$base.new" "$base"
fi
root_with() { # packages... ; prints the root's path
  local name
  name=$suite-minbase+$(tr ' ' '\n' <<<"$*" | sed '/^$/d' | sort -u | paste -sd+)
  if [ ! -d "$cache/$name" ]; then
    echo "minimal root: $name (once)" >&2
    rm -rf "$cache/$name.new"
    cp -a "$base" "$cache/$name.new"
    cp /etc/resolv.conf "$cache/$name.new/etc/resolv.conf"
    if ! chroot "$cache/$name.new" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" && apt-get clean' \
      sh "$@" >"$work/apt.log" 2>&1; then
      tail -n 20 "$work/apt.log" >&2
      rm -rf "$cache/$name.new"
      return 1
    fi
    mv "$cache/$name.new" "$cache/$name"
  fi
  echo "$cache/$name"
}
# shellcheck disable=SC2086 # one word per package
readme_root=$(root_with $readme_packages)
# shellcheck disable=SC2086
gitlab_root=$(root_with $gitlab_packages)
flock -u 9

start_devserver "$devserver" "$work" || exit 1

# In each root: the tarball unpacked as the README says, `tolvane version`, and
# a dry run of a push (both a request to the devserver and a walk of a build).
version=$(basename "$(dirname "$(dirname "$bin")")")
version=${version#tolvane-}
try_in() { # label root
  local label=$1 root=$2 dir
  dir=$(mktemp -d "$root/tmp/tolvane-test-XXXXXX")
  in_root+=("$dir")
  local inside=${dir#"$root"}
  tar -C "$dir" -xzf "$tarball"
  mkdir -p "$dir/home" "$dir/game/build/linux"
  printf '#!/bin/sh\n' >"$dir/game/build/linux/game.x86_64"
  chmod +x "$dir/game/build/linux/game.x86_64"
  printf '{"game": "root-game", "title": "Root Game"}\n' >"$dir/game/tolvane.json"
  local run=(chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="$inside/home"
    TOLVANE_API="$api" TOLVANE_TOKEN="$token")
  local got status=0
  got=$("${run[@]}" "$inside/tolvane-$version/bin/tolvane" version 2>&1) || status=$?
  [ "$got" = "tolvane $version (linux/amd64)" ] ||
    fail "$label: tolvane version ended with status $status: $got"
  status=0
  # shellcheck disable=SC2016 # expanded by the shell in the root
  got=$("${run[@]}" sh -c 'cd "$1/game" && exec "$1/tolvane-$2/bin/tolvane" push build/linux \
    --platform linux --version 1.0.0 --dry-run' sh "$inside" "$version" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$label: the dry run ended with status $status: $got"
  grep -q 'linux.zip' <<<"$got" || fail "$label: the dry run does not show the archive: $got"
  rm -rf "$dir"
}
try_in "README's packages ($readme_packages)" "$readme_root"
try_in "GitLab recipe's packages ($gitlab_packages)" "$gitlab_root"

if [ "$failures" -ne 0 ]; then
  echo "$failures minimal root checks failed" >&2
  exit 1
fi
echo "the tarball runs in Debian $suite minbase with the README's packages ($readme_packages)" \
  "and with the GitLab recipe's ($gitlab_packages); it links $needed; glibc $glibc_needed at least"
