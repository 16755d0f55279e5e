#!/bin/bash
# The shell completions offer what the command table declares: in a real
# bash, the command words, each command's flags, whether a flag takes a value,
# the values it allows, and file paths where a path goes; fish answers the
# same questions through `complete -C`; the zsh and PowerShell ones parse
# (zsh) and name every flag with its kind and values.
#
#   completion_test.sh SOURCE_DIR COMMAND_TABLE_DUMP
set -euo pipefail
src=$1
dump=$2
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
words=$("$dump" flags | cut -d' ' -f1 | tr '\n' ' ')
kinds=$("$dump" kinds)
# The values the table allows a flag of a command: "values_of push --platform".
values_of() { awk -v c="$1" -v f="$2" '$1 == c && $3 == f { for (i = 4; i <= NF; i++) print $i }' <<<"$kinds" | tr '\n' ' '; }
same "bash: command words" "$words" "$(bash_complete '')"
same "bash: words starting with p" "push publish" "$(bash_complete p)"
while read -r command flags; do
  same "bash: flags of $command" "$flags $globals" "$(bash_complete "$command" --)"
done < <("$dump" flags)
# A switch leaves the next word free: a flag may follow. A value flag takes
# it: its allowed values, or no flag.
while read -r command kind flag values; do
  if [ "$kind" = switch ]; then
    same "bash: after the switch $flag of $command" \
      "$("$dump" flags | awk -v c="$command" '$1 == c { $1 = ""; print }') $globals" \
      "$(bash_complete "$command" "$flag" --)"
  elif [ -n "$values" ]; then
    same "bash: values of $flag of $command" "$values" "$(bash_complete "$command" "$flag" '')"
  else
    offered=$(bash_complete "$command" "$flag" -)
    [ -z "$offered" ] || fail "bash: $flag of $command takes a value, but flags are offered after it: $offered"
  fi
done <<<"$kinds"

same "bash: --platform values after a path" "$(values_of push --platform)" \
  "$(bash_complete push build/windows --platform '')"
same "bash: --platform=w" "windows web" "$(bash_complete push --platform = w)"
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
same "fish: command words" "$words" "$(fish_complete 'tolvane ')"
while read -r command flags; do
  same "fish: flags of $command" "$flags $globals" "$(fish_complete "tolvane $command --")"
done < <("$dump" flags)
while read -r command kind flag values; do
  [ -n "$values" ] || continue
  same "fish: values of $flag of $command" "$values" "$(fish_complete "tolvane $command $flag ")"
done <<<"$kinds"
same "fish: build paths" "build/windows/ build/web/ build/notes.md build/StarPath.exe" \
  "$(fish_complete 'tolvane push build/')"

# zsh: parses, and names every flag of the table: a switch bare, a value flag
# with its argument (and its values, where the table allows only some).
# PowerShell: every flag, a value flag among those whose value is completed
# (or left free), a switch not.
zsh -n "$src/completions/_tolvane" || fail "zsh: does not parse"
ps_values=$(sed -n '/TolvaneValues *=/,/Register-ArgumentCompleter/p' "$src/completions/tolvane.ps1")
while read -r command kind flag values; do
  grep -qE -- "['\"]$flag['\"]" "$src/completions/tolvane.ps1" || fail "PowerShell: $flag of $command missing"
  if [ "$kind" = switch ]; then
    grep -qE -- "'$flag\[[^]]*\]'" "$src/completions/_tolvane" || fail "zsh: switch $flag of $command missing"
    ! grep -qE -- "['\"]$flag['\"]" <<<"$ps_values" || fail "PowerShell: switch $flag of $command takes a value"
  else
    grep -qE -- "'$flag\[[^]]*\]:[^:]*:${values:+\($values\)}" "$src/completions/_tolvane" ||
      fail "zsh: $flag of $command missing, or without its value${values:+s ($values)}"
    grep -qE -- "['\"]$flag['\"]" <<<"$ps_values" || fail "PowerShell: value flag $flag of $command not known to take one"
  fi
done <<<"$kinds"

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
echo "completions agree with the command table"
