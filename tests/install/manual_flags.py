#!/usr/bin/env python3
"""Prints each command word with the flags its synopsis in the manual gives,
one command a line: "push --version --notes ...". Aliases get their
command's flags. The other checks compare this with the completions and the
README."""
import re
import sys

ALIASES = {"push": ["publish", "release"], "games": ["ls"]}


def manual_flags(path):
    text = open(path, encoding="utf-8").read().replace("\\-", "-")
    synopsis = text.split(".Sh SYNOPSIS", 1)[1].split(".Sh DESCRIPTION", 1)[0]
    commands = {}
    for block in synopsis.split("\n.Nm\n")[1:]:
        words = re.search(r"^\.Cm (.+)$", block, re.M).group(1)
        flags = ["-" + f for f in re.findall(r"Fl (-[a-z][a-z-]*)", block)]
        for word in [w.strip() for w in words.split("|")]:
            for name in [word] + ALIASES.get(word, []):
                commands[name] = flags
    return commands


if __name__ == "__main__":
    for command, flags in manual_flags(sys.argv[1]).items():
        print(command, *flags)
