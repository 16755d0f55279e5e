#!/usr/bin/env python3
"""Reads the manual's synopsis: each command word with the flags it gives,
whether each takes a value (an argument follows it) and, where the synopsis
lists them (--status published | unlisted | draft), the values it allows.
Aliases get their command's flags.

    manual_flags.py MANUAL_PAGE    prints "push --version --notes ..." a line
"""
import re
import sys

ALIASES = {"push": ["publish", "release"], "games": ["ls"]}


def manual_synopsis(path):
    """{command: {flag: (kind, values)}}, kind "value" or "switch"."""
    text = open(path, encoding="utf-8").read().replace("\\-", "-")
    synopsis = text.split(".Sh SYNOPSIS", 1)[1].split(".Sh DESCRIPTION", 1)[0]
    commands = {}
    for block in synopsis.split("\n.Nm\n")[1:]:
        words = re.search(r"^\.Cm (.+)$", block, re.M).group(1)
        flags = {}
        for match in re.finditer(r"Fl (-[a-z][a-z-]*)( Ar ((?:(?! Fl )[^\n])*))?", block):
            values = []
            argument = match.group(3) or ""
            alternatives = [a.strip() for a in argument.split("|")]
            if len(alternatives) > 1 and all(re.fullmatch(r"[a-z]+", a) for a in alternatives):
                values = alternatives
            flags["-" + match.group(1)] = ("value" if match.group(2) else "switch", values)
        for word in [w.strip() for w in words.split("|")]:
            for name in [word] + ALIASES.get(word, []):
                commands[name] = flags
    return commands


def manual_flags(path):
    """{command: [flags]}, in the synopsis's order."""
    return {command: list(flags) for command, flags in manual_synopsis(path).items()}


if __name__ == "__main__":
    for command, flags in manual_flags(sys.argv[1]).items():
        print(command, *flags)
