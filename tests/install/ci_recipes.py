#!/usr/bin/env python3
"""Takes the shell steps out of the recipes in docs/ci.md, as written there.

    ci_recipes.py CI_MD OUT_DIR

writes OUT_DIR/github-NN.sh, one per `run:` step of the GitHub workflow in
order, OUT_DIR/windows-NN.ps1 the same for the Windows runner's workflow,
OUT_DIR/windows.yml that whole workflow, OUT_DIR/gitlab.sh, the GitLab job's
before_script and script as one shell session (package installation left out:
it belongs to the image), and OUT_DIR/env, the recipes' own variables
(NAME=VALUE lines).
"""
import os
import re
import sys


def yaml_block(text, heading):
    section = text.split(heading, 1)[1]
    return re.search(r"```yaml\n(.*?)```", section, re.S).group(1)


def indented_block(lines, start, indent):
    """The lines after `start` indented deeper than `indent`, de-indented."""
    body = []
    for line in lines[start + 1:]:
        if line.strip() and len(line) - len(line.lstrip()) <= indent:
            break
        body.append(line)
    depth = min(len(l) - len(l.lstrip()) for l in body if l.strip())
    return [l[depth:] for l in body]


def github_steps(block):
    lines = block.splitlines()
    steps = []
    for i, line in enumerate(lines):
        if re.match(r"\s+run: \|$", line):
            steps.append("\n".join(indented_block(lines, i, len(line) - len(line.lstrip()))))
        elif re.match(r"\s+run: \S", line):
            steps.append(line.split("run: ", 1)[1])
    return steps


def gitlab_script(block):
    lines = block.splitlines()
    commands = []
    for key in ("before_script:", "script:"):
        start = next(i for i, l in enumerate(lines) if l.strip() == key)
        indent = len(lines[start]) - len(lines[start].lstrip())
        items = indented_block(lines, start, indent)
        for j, item in enumerate(items):
            if item.startswith("- |"):
                commands.append("\n".join(indented_block(items, j, 0)))
            elif item.startswith("- "):
                commands.append(item[2:])
    return [c for c in commands if not c.startswith("apt-get ")]


def variables(block):
    found = {}
    for name in ("TOLVANE_CLI_VERSION", "TOLVANE_CLI_URL"):
        found[name] = re.search(rf"{name}: \"?([^\"\n]+)\"?", block).group(1)
    return found


text = open(sys.argv[1], encoding="utf-8").read()
out = sys.argv[2]
github = yaml_block(text, "## GitHub Actions\n")
windows = yaml_block(text, "## GitHub Actions on a Windows runner")
gitlab = yaml_block(text, "## GitLab CI")
for n, step in enumerate(github_steps(github)):
    with open(os.path.join(out, f"github-{n:02}.sh"), "w") as f:
        f.write(step + "\n")
for n, step in enumerate(github_steps(windows)):
    with open(os.path.join(out, f"windows-{n:02}.ps1"), "w") as f:
        f.write(step + "\n")
with open(os.path.join(out, "windows.yml"), "w") as f:
    f.write(windows)
with open(os.path.join(out, "gitlab.sh"), "w") as f:
    f.write("\n".join(gitlab_script(gitlab)) + "\n")
with open(os.path.join(out, "env"), "w") as f:
    for recipe in (github, windows, gitlab):
        for name, value in variables(recipe).items():
            f.write(f"{name}={value}\n")
