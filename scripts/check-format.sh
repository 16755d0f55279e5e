#!/bin/sh
# Fails when a C++ file of src/, tests/ or devserver/ differs from what the
# repository's .clang-format makes of it; `make format` applies it.
set -eu
cd "$(dirname "$0")/.."
find src tests devserver \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 clang-format --dry-run -Werror
