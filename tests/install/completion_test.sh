#!/bin/bash
# The shell completions the build made offer what the command table declares:
# in a real bash, the command words, each command's flags, whether a flag
# takes a value, the values it allows, and file paths where a path goes; fish
# answers the same questions through `complete -C`; zsh, with its completion
# functions stood in for, is asked what it hands `_arguments` for each
# command; the PowerShell one (not in Debian) is read per command.
#
#   completion_test.sh COMPLETIONS_DIR COMMAND_TABLE_DUMP
set -euo pipefail
completions=$1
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
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/tolvane.bash" tolvane "$@")
}

globals=$("$dump" globals | cut -d' ' -f2 | tr '\n' ' ')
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
  (cd "$work" && HOME=$work fish --no-config -c "source '$completions/tolvane.fish'; complete -C '$1'" |
    cut -f1)
}
fish -n "$completions/tolvane.fish" || fail "fish: does not parse"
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

# zsh: parses; for each command word, the specs it hands _arguments are the
# table's flags and the global ones, a switch bare, a value flag with its
# argument and, where the table allows only some, those values.
zsh -n "$completions/_tolvane" || fail "zsh: does not parse"
zsh_specs() { # the flag specs for "tolvane WORD ...", one "--flag kind values" a line
  zsh -f -c '
    _arguments() { print -rl -- "$@" }
    _describe() { print -rl -- "${(@P)4}" }
    words=(tolvane "$2" "") CURRENT=3
    source "$1"' _ "$completions/_tolvane" "$1" |
    sed -n -e "s/^\(--[a-z-]*\)\[[^]]*\]\$/\1 switch/p" \
      -e "s/^\(--[a-z-]*\)\[[^]]*\]:[^:]*:(\(.*\))\$/\1 value \2/p" \
      -e "s/^\(--[a-z-]*\)\[[^]]*\]:[^:]*:.*\$/\1 value/p" | sort
}
table_specs() { # the same lines from the table
  { awk -v c="$1" '$1 == c { print $3, ($2 == "switch" ? "switch" : "value"), substr($0, index($0, $3) + length($3) + 1) }' <<<"$kinds"
    "$dump" globals | awk '{ print $2, ($1 == "switch" ? "switch" : "value") }'; } |
    sed 's/ *$//' | sort
}
for word in $words; do
  got=$(zsh_specs "$word" | sed 's/ *$//')
  want=$(table_specs "$word")
  [ "$got" = "$want" ] || fail "zsh: flags of $word: expected [$want] got [$got]"
done
same "zsh: command words" "$words" "$(zsh -f -c '
  _describe() { print -rl -- "${(@P)4}" }
  words=(tolvane "") CURRENT=2
  source "$1"' _ "$completions/_tolvane" | cut -d: -f1)"

# PowerShell: for each command word, its flags, and for each value flag
# whether its value is one of a list, a file, or left free, as the table says.
python3 - "$completions/tolvane.ps1" "$kinds" "$("$dump" globals)" "$words" <<'PY' || fail "PowerShell: differs from the table"
import re, sys
text, kinds, globals_, words = open(sys.argv[1], encoding="utf-8").read(), sys.argv[2], sys.argv[3], sys.argv[4].split()
def block(name):
    m = re.search(r"\$script:%s = @[{(]\n(.*?)\n[})]\n" % name, text, re.S)
    assert m, name
    return m.group(1)
def items(s):
    return re.findall(r"'((?:[^']|'')*)'", s)
flags = {m.group(1): items(m.group(2)) for m in re.finditer(r"^\s*'([a-z]+)' = @\((.*)\)$", block("TolvaneFlags"), re.M)}
values = {m.group(1): items(m.group(2)) for m in re.finditer(r"^\s*'([^']+)' = @\((.*)\)$", block("TolvaneValues"), re.M)}
files, free = set(items(block("TolvaneFileFlags"))), set(items(block("TolvaneFreeValueFlags")))
commands = items(re.search(r"\$script:TolvaneCommands = (@\(.*\))", text).group(1))
bad = []
if sorted(commands) != sorted(words):
    bad.append(f"command words {commands}")
table = {}
for line in kinds.splitlines():
    word, kind, flag, *vals = line.split()
    table.setdefault(word, []).append((flag, kind, vals))
for word in words:
    own = [f for f, _, _ in table.get(word, [])]
    if flags.get(word, []) != own:
        bad.append(f"flags of {word}: {flags.get(word)} for {own}")
    for line in globals_.splitlines():
        kind, flag = line.split()
        table.setdefault(word, []).append((flag, kind, []))
    for flag, kind, vals in table.get(word, []):
        key = f"{word} {flag}"
        where = [n for n, s in (("values", values), ("file", files), ("free", free)) if key in s]
        if kind == "switch":
            if where: bad.append(f"switch {key} takes a value ({where})")
        elif len(where) != 1:
            bad.append(f"{key}: {where or 'not known to take a value'}")
        elif vals and values.get(key) != vals:
            bad.append(f"{key} offers {values.get(key)} for {vals}")
assert not bad, bad
PY

# PowerShell (not in Debian, so read, not run): a path it offers is quoted when
# PowerShell would split or read it, by the rule the script states.
python3 - "$completions/tolvane.ps1" <<'PY' || fail "PowerShell: paths are not quoted"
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
