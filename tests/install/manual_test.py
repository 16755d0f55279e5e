#!/usr/bin/env python3
"""The manual page lints clean and says what the command table says: the
same commands, each with the same flags, each flag taking a value or not as
the table declares, with the values the table allows where the synopsis lists
them. The usage text and the README agree with it too: every command of
either is in the manual, and every flag they show for a command is one the
manual gives that command.

    manual_test.py MANUAL_PAGE TOLVANE_BINARY COMMAND_TABLE_DUMP README [MORE_DOCS...]
"""
import re
import subprocess
import sys

from manual_flags import manual_flags, manual_synopsis

GLOBALS = {"--json", "--api", "--help", "-h"}
failures = []

manual, binary, dump, docs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

lint = subprocess.run(["mandoc", "-T", "lint", "-W", "all", manual], capture_output=True, text=True)
if lint.returncode != 0 or lint.stdout or lint.stderr:
    failures.append("mandoc -T lint:\n" + lint.stdout + lint.stderr)
if "@" in open(manual, encoding="utf-8").read().replace("\\(at", ""):
    failures.append("an @VARIABLE@ was left unfilled")

documented = manual_flags(manual)

# The table, as its dump prints it: "push value --platform windows macos ...".
table = {}
kinds = subprocess.run([dump, "kinds"], capture_output=True, text=True, check=True).stdout
words = subprocess.run([dump, "flags"], capture_output=True, text=True, check=True).stdout
for line in words.splitlines():
    table.setdefault(line.split()[0], {})
for line in kinds.splitlines():
    command, kind, flag, *values = line.split()
    table[command][flag] = ("switch" if kind == "switch" else "value", values)

synopsis = manual_synopsis(manual)
for command in sorted(set(table) | set(synopsis)):
    if command not in synopsis:
        failures.append(f"manual: command {command} of the table is not in the SYNOPSIS")
        continue
    if command not in table:
        failures.append(f"manual: command {command} is not in the command table")
        continue
    for flag in sorted(set(table[command]) | set(synopsis[command])):
        if flag not in synopsis[command]:
            failures.append(f"manual: {flag} of {command} is in the table, not in the SYNOPSIS")
        elif flag not in table[command]:
            failures.append(f"manual: {flag} of {command} is not in the command table")
        else:
            (want_kind, want_values), (kind, values) = table[command][flag], synopsis[command][flag]
            if kind != want_kind:
                failures.append(f"manual: {flag} of {command} is a {kind} there, a {want_kind} in the table")
            if values and values != want_values:
                failures.append(f"manual: {flag} of {command} allows {values}, the table {want_values}")


# Beyond the synopsis the build writes, each command has its entry under
# COMMANDS, and each of its flags an item there (its own, or in the
# command's line); each global flag offered has one under GLOBAL FLAGS.
page = open(manual, encoding="utf-8").read().replace("\\-", "-")
commands_part = page.split("\n.Sh COMMANDS\n", 1)[1].split("\n.Sh ", 1)[0]
entries = {}
for entry in re.split(r"\n(?=\.It Cm )", commands_part)[1:]:
    items = [line for line in entry.splitlines() if line.startswith(".It ")]
    for word in re.findall(r"Cm ([a-z]+)", items[0].split(" Fl ")[0].split(" Ar ")[0]):
        entries[word] = {"-" + f for f in re.findall(r"Fl (-[a-z][a-z-]*)", " ".join(items))}
aliases = {alias: word for word, names in manual_flags.__globals__["ALIASES"].items() for alias in names}
for command in sorted(table):
    entry = entries.get(command, entries.get(aliases.get(command, ""), None))
    if entry is None:
        failures.append(f"manual: command {command} of the table has no entry under COMMANDS")
        continue
    for flag in sorted(table[command]):
        if flag not in entry:
            failures.append(f"manual: {flag} of {command} has no item in its entry under COMMANDS")
global_part = page.split("\n.Sh GLOBAL FLAGS\n", 1)[1].split("\n.Sh ", 1)[0]
described = set(re.findall(r"^\.It .*", global_part, re.M))
offered = subprocess.run([dump, "globals"], capture_output=True, text=True, check=True).stdout
for line in offered.splitlines():
    flag = line.split()[1]
    if not any(re.search(r"Fl %s\b" % re.escape(flag[1:]), item) for item in described):
        failures.append(f"manual: the global flag {flag} has no item under GLOBAL FLAGS")


def check_line(where, line):
    """A command line as someone would type it: "tolvane push ... --beta"."""
    for match in re.finditer(r"tolvane ([a-z]+)([^`|]*)", line):
        command, rest = match.group(1), match.group(2)
        if command not in documented:
            if command in {"CMD", "COMMAND"}:
                continue
            failures.append(f"{where}: command {command!r} is not in the manual: {line.strip()}")
            continue
        for flag in re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", rest):
            if flag not in documented[command] and flag not in GLOBALS:
                failures.append(f"{where}: {flag} of {command} is not in the manual: {line.strip()}")


usage = subprocess.run([binary, "help"], capture_output=True, text=True, check=True).stdout
usage_commands = set()
for line in usage.splitlines():
    m = re.match(r"\s+tolvane ([a-z]+)( \| ([a-z]+))?", line)
    if m:
        usage_commands.update(w for w in (m.group(1), m.group(3)) if w)
    check_line("usage text", line)
# The push line's continuation holds flags too.
push_flags = re.findall(r"(--[a-z-]+)", usage.split("tolvane push", 1)[1].split("tolvane games")[0])
for flag in push_flags:
    if flag not in documented["push"]:
        failures.append(f"usage text: {flag} of push is not in the manual")

for doc in docs:
    text = open(doc, encoding="utf-8").read()
    for number, line in enumerate(text.splitlines(), 1):
        check_line(f"{doc}:{number}", line)
    # The README's table of commands names each command in backticks.
    named = set(re.findall(r"^\| `([a-z]+)`", text, re.M))
    for command in named:
        if command not in documented:
            failures.append(f"{doc}: command {command} is not in the manual")
    if named:
        for command in documented:
            if command not in text:
                failures.append(f"{doc} never mentions the command {command}")

for command in usage_commands - set(documented):
    failures.append(f"usage text: command {command} is not in the manual")

if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print(f"manual lints clean; {len(documented)} commands agree with the usage text and {', '.join(docs)}")
