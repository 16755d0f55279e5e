#!/bin/bash
# The shell steps of the CI recipes in docs/ci.md, as written there, against
# the devserver: no home folder, no terminal, only the variables a pipeline
# sets. The tarball they install is the built program, served from a folder.
#
#   ci_recipes_test.sh CI_MD TOLVANE_BIN DEVSERVER_BIN
set -euo pipefail
ci_md=$1
bin=$2
devserver=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-ci-XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$work/steps" "$work/data" "$work/downloads"
python3 "$here/ci_recipes.py" "$ci_md" "$work/steps"
version=$(sed -n 's/^TOLVANE_CLI_VERSION=//p' "$work/steps/env" | sort -u)
[ "$(wc -l <<<"$version")" -eq 1 ] || fail "the recipes install different versions: $version"

# The release packages' download folder: the tarball and its checksum.
mkdir -p "$work/pkg/tolvane-$version/bin"
cp "$bin" "$work/pkg/tolvane-$version/bin/tolvane"
tar -C "$work/pkg" -czf "$work/downloads/tolvane-$version-linux-amd64.tar.gz" "tolvane-$version"
(cd "$work/downloads" && sha256sum -- *.tar.gz >SHA256SUMS)

"$devserver" --port 0 --data "$work/data" >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 200); do
  grep -q '^TOLVANE_TOKEN=' "$work/server.out" 2>/dev/null && break
  sleep 0.05
done
api=$(sed -n 's/^TOLVANE_API=//p' "$work/server.out")
token=$(sed -n 's/^TOLVANE_TOKEN=//p' "$work/server.out")
[ -n "$token" ] || { echo "devserver did not start" >&2; exit 1; }

# A repository as the pipeline checks it out: the manifest and built game.
checkout() {
  local dir=$1
  mkdir -p "$dir/build/windows" "$dir/build/web"
  printf 'MZ game\n' >"$dir/build/windows/Game.exe"
  printf '<!doctype html>\n' >"$dir/build/web/index.html"
  cat >"$dir/tolvane.json" <<'JSON'
{
  "game": "ci-game",
  "title": "CI Game",
  "builds": [
    {"platform": "windows", "path": "build/windows"},
    {"platform": "web", "path": "build/web"}
  ]
}
JSON
}

# One step in a clean environment: no HOME, no terminal, standard input closed.
run_step() { # dir path_prefix(empty or ending in ":") script [NAME=VALUE...]
  local dir=$1 path=$2 script=$3
  shift 3
  (cd "$dir" && env -i PATH="$path/usr/local/bin:/usr/bin:/bin" \
    TOLVANE_API="$api" TOLVANE_CLI_VERSION="$version" TOLVANE_CLI_URL="file://$work/downloads" "$@" \
    bash --noprofile --norc -eo pipefail "$script" </dev/null)
}

check_result() { # file version
  python3 - "$1" "$2" 2>/dev/null <<'PY' || fail "$1: not the release of $2: $(cat "$1")"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["version"] == sys.argv[2] and r["published"] is True and r["game"] == "ci-game", r
assert sorted(b["platform"] for b in r["builds"]) == ["web", "windows"], r
PY
}

# GitHub Actions: each run step, with the folders that GITHUB_PATH collected.
gh=$work/github
checkout "$gh"
: >"$work/github_path"
prefix=""
for step in "$work/steps"/github-*.sh; do
  run_step "$gh" "$prefix" "$step" GITHUB_PATH="$work/github_path" GITHUB_REF_NAME=v1.2.3 \
    GITHUB_WORKSPACE="$gh" TOLVANE_TOKEN="$token" >"$step.log" 2>&1 || fail "GitHub step $(basename "$step") failed: $(cat "$step.log")"
  # Later lines come first, each ending in ":" before the system's folders.
  prefix=$(tac "$work/github_path" | tr '\n' ':')
done
[ -f "$gh/tolvane-result.json" ] && check_result "$gh/tolvane-result.json" 1.2.3

# Pushing the same tag again fails the step, with the error in the log and
# in the kept result.
push_step=$(ls "$work/steps"/github-*.sh | tail -n 1)
if run_step "$gh" "$prefix" "$push_step" GITHUB_REF_NAME=v1.2.3 TOLVANE_TOKEN="$token" >"$work/again.log" 2>&1; then
  fail "a second push of the same tag succeeded"
fi
grep -q '^::error::tolvane push failed: {"error":' "$work/again.log" || fail "no ::error:: line: $(cat "$work/again.log")"
grep -q '"error"' "$gh/tolvane-result.json" || fail "the kept result holds no error"

# GitLab CI: before_script and script in one shell session.
gl=$work/gitlab
checkout "$gl"
run_step "$gl" "" "$work/steps/gitlab.sh" CI_COMMIT_TAG=v1.3.0 TOLVANE_TOKEN="$token" >"$work/gitlab.log" 2>&1 ||
  fail "GitLab job failed: $(cat "$work/gitlab.log")"
[ -f "$gl/tolvane-result.json" ] && check_result "$gl/tolvane-result.json" 1.3.0

# A wrong secret fails the job and leaves the error as the artefact.
bad=$work/gitlab-bad
checkout "$bad"
if run_step "$bad" "" "$work/steps/gitlab.sh" CI_COMMIT_TAG=v1.4.0 TOLVANE_TOKEN=wrong >"$work/bad.log" 2>&1; then
  fail "the GitLab job succeeded with a wrong token"
fi
grep -q '"error"' "$bad/tolvane-result.json" || fail "the kept result holds no error: $(cat "$bad/tolvane-result.json")"

# Nothing was written for a home folder that does not exist.
leftovers=$(find "$gh" "$gl" "$bad" -name config.json)
[ -z "$leftovers" ] || fail "configuration written: $leftovers"

if [ "$failures" -ne 0 ]; then
  echo "$failures CI recipe checks failed" >&2
  exit 1
fi
echo "both CI recipes published to the devserver and failed as they should"
