#!/bin/bash
# The shell completions offer what the manual documents: in a real bash, the
# command words, each command's flags, the values of --platform, --status and
# --kind, and file paths where a path goes; fish answers the same questions
# through `complete -C`; the zsh one parses.
#
#   completion_test.sh SOURCE_DIR MANUAL_PAGE
set -euo pipefail
src=$1
manual=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
same() { # what expected actual
  local e a
  e=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort -u | tr '\n' ' ')
  a=$(tr ' ' '\n' <<<"$3" | sed '/^$/d' | sort -u | tr '\n' ' ')
  [ "$e" = "$a" ] || fail "$1: expected [$e] got [$a]"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/windows" "$work/build/web"
touch "$work/build/notes.md" "$work/build/StarPath.exe"

# bash: what the completion function answers for a command line whose last
# word is being typed (COMP_WORDS as bash splits it, "=" a word of its own).
bash_complete() {
  (cd "$work" && bash --norc --noprofile -c '
    source "$1"
    complete -p tolvane >/dev/null || { echo "no completion registered" >&2; exit 1; }
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _tolvane
    printf "%s\n" "${COMPREPLY[@]}"' _ "$src/completions/tolvane.bash" tolvane "$@")
}

globals="--json --api --help"
same "bash: command words" \
  "login logout whoami init push publish release games ls create update media open version help" \
  "$(bash_complete '')"
same "bash: words starting with p" "push publish" "$(bash_complete p)"
while read -r command flags; do
  same "bash: flags of $command" "$flags $globals" "$(bash_complete "$command" --)"
done < <(python3 "$here/manual_flags.py" "$manual")

same "bash: --platform values" "windows macos linux web android gba" \
  "$(bash_complete push build/windows --platform '')"
same "bash: --platform=w" "windows web" "$(bash_complete push --platform = w)"
same "bash: --status values" "published unlisted draft" "$(bash_complete update --status '')"
same "bash: --kind values" "header cover screenshot" "$(bash_complete media --kind '')"
same "bash: build paths" "build/windows build/web build/notes.md build/StarPath.exe" \
  "$(bash_complete push build/)"
same "bash: notes file" "build/notes.md" "$(bash_complete push --notes-file build/n)"
same "bash: media files" "build/StarPath.exe" "$(bash_complete media build/S)"
same "bash: no paths after a free value" "" "$(bash_complete push --version '')"
same "bash: nothing for games" "" "$(bash_complete games '')"

# fish: the same questions through its own completion engine.
fish_complete() {
  (cd "$work" && HOME=$work fish --no-config -c "source '$src/completions/tolvane.fish'; complete -C '$1'" |
    cut -f1)
}
fish -n "$src/completions/tolvane.fish" || fail "fish: does not parse"
same "fish: command words" \
  "login logout whoami init push publish release games ls create update media open version help" \
  "$(fish_complete 'tolvane ')"
while read -r command flags; do
  same "fish: flags of $command" "$flags $globals" "$(fish_complete "tolvane $command --")"
done < <(python3 "$here/manual_flags.py" "$manual")
same "fish: --platform values" "windows macos linux web android gba" \
  "$(fish_complete 'tolvane push --platform ')"
same "fish: --status values" "published unlisted draft" "$(fish_complete 'tolvane update --status ')"
same "fish: --kind values" "header cover screenshot" "$(fish_complete 'tolvane media --kind ')"
same "fish: build paths" "build/windows/ build/web/ build/notes.md build/StarPath.exe" \
  "$(fish_complete 'tolvane push build/')"

# zsh: parses, and names every flag the manual gives each command.
zsh -n "$src/completions/_tolvane" || fail "zsh: does not parse"
while read -r command flags; do
  for flag in $flags; do
    grep -q -- "'$flag\[" "$src/completions/_tolvane" || fail "zsh: $flag of $command missing"
    grep -q -- "'$flag'" "$src/completions/tolvane.ps1" || fail "PowerShell: $flag of $command missing"
  done
done < <(python3 "$here/manual_flags.py" "$manual")

# PowerShell (not in Debian, so read, not run): a path it offers is quoted when
# PowerShell would split or read it, by the rule the script states.
python3 - "$src/completions/tolvane.ps1" <<'PY' || fail "PowerShell: paths are not quoted"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
rule = re.search(r"if \(\$path -match '((?:[^']|'')*)'\) \{ \$text = \"'\" \+ \(\$path -replace \"'\", \"''\"\) \+ \"'\" \}", text)
assert rule, "no quoting rule for offered paths"
assert "CompletionResult]::new($text, $path, 'ProviderItem'" in text, "the quoted text is not what is offered"
chars = re.compile(rule.group(1).replace("''", "'"))
def offered(path):
    return "'" + path.replace("'", "''") + "'" if chars.search(path) else path
cases = {
    r".\build\web": r".\build\web",
    r".\My Game\build": r"'.\My Game\build'",
    r".\it's": r"'.\it''s'",
    r".\a$b": r"'.\a$b'",
    r".\a;b": r"'.\a;b'",
    r".\a(1)": r"'.\a(1)'",
    r".\tab\there": r".\tab\there",
}
bad = {p: offered(p) for p, want in cases.items() if offered(p) != want}
assert not bad, bad
PY

if [ "$failures" -ne 0 ]; then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "completions agree with the manual"
