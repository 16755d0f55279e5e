#!/bin/bash
# `make install`'s rules put the program, its manual and the completions where
# man and each shell look for them under the prefix, DESTDIR is honoured, and
# the uninstall script removes every file again.
#
#   install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
version=$(sed -n 's/^TOLVANE_VERSION:STRING=//p' "$build/CMakeCache.txt")
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
case "$prefix" in /usr) zsh_dir=share/zsh/vendor-completions ;; *) zsh_dir=share/zsh/site-functions ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-install-XXXXXX")
# cmake --install writes its manifest into the build folder: keep the user's.
saved=""
if [ -e "$build/install_manifest.txt" ]; then
  saved=$work/saved_manifest.txt
  cp "$build/install_manifest.txt" "$saved"
fi
cleanup() {
  if [ -n "$saved" ]; then cp "$saved" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dest=$work/dest
DESTDIR=$dest cmake --install "$build" --strip >/dev/null
cp "$build/install_manifest.txt" "$work/manifest.txt"
root=$dest$prefix

for f in bin/tolvane share/man/man1/tolvane.1 share/bash-completion/completions/tolvane \
  "$zsh_dir/_tolvane" share/fish/vendor_completions.d/tolvane.fish share/tolvane/completions/tolvane.ps1; do
  [ -f "$root/$f" ] || fail "$prefix/$f not installed"
  grep -qx -- "$prefix/$f" "$work/manifest.txt" || fail "$prefix/$f not in the install manifest"
done
[ "$(grep -c . "$work/manifest.txt")" -eq 6 ] || fail "manifest lists other files: $(cat "$work/manifest.txt")"

got=$("$root/bin/tolvane" version)
[ "$got" = "tolvane $version (linux/amd64)" ] || fail "version: $got"
[ "$(MANPATH=$root/share/man man -w tolvane)" = "$root/share/man/man1/tolvane.1" ] || fail "man -w"
MANPATH=$root/share/man man tolvane 2>/dev/null | tr -s ' \n' '  ' | grep -q "This manual describes tolvane $version\." ||
  fail "the installed manual does not name version $version"

# Each shell finds the completion where it looks for vendor completions.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  XDG_DATA_DIRS=$root/share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion tolvane && complete -p tolvane' >/dev/null 2>&1 ||
    fail "bash-completion does not load the installed completion"
fi
# zsh, fresh (`zsh -f`), with the installed folder in fpath as the README says.
got=$(zsh -f "$src/tests/install/zsh_complete.zsh" "$root/$zsh_dir" "tolvane pus")
[ "$got" = "tolvane push " ] || fail "zsh does not complete from $zsh_dir: [$got]"
# fish loads a completion for a command it finds on PATH.
got=$(PATH=$root/bin:$PATH XDG_DATA_DIRS=$root/share HOME=$work XDG_CONFIG_HOME=$work/config \
  fish -c 'complete -C "tolvane pub"' | cut -f1)
[ "$got" = publish ] || fail "fish does not load the installed completion: [$got]"
got=$(HOME=$work zsh -f -c "fpath=($root/$zsh_dir \$fpath); autoload -U compinit; compinit -u -d $work/zcompdump; print \${_comps[tolvane]}")
[ "$got" = _tolvane ] || fail "zsh does not find the installed completion: [$got]"

DESTDIR=$dest "$src/scripts/uninstall.sh" "$work/manifest.txt" >/dev/null
left=$(find "$dest" -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
[ ! -e "$root/share/tolvane" ] || fail "share/tolvane left after uninstall"

if [ "$failures" -ne 0 ]; then
  echo "$failures install checks failed" >&2
  exit 1
fi
echo "installed and uninstalled under DESTDIR$prefix"
