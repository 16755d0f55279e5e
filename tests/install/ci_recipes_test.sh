#!/bin/bash
# The shell steps of the CI recipes in docs/ci.md, as written there, against
# the devserver: no home folder, no terminal, only the variables a pipeline
# sets. The tarball they install is the built program, served from a folder.
# The Windows runner's PowerShell steps are read, not run (no PowerShell in
# Debian).
#
#   ci_recipes_test.sh CI_MD TOLVANE_BIN DEVSERVER_BIN
set -euo pipefail
ci_md=$1
bin=$2
devserver=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/devserver.sh
. "$here/../../scripts/lib/devserver.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-ci-XXXXXX")
cleanup() {
  stop_devserver
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$work/steps" "$work/downloads" "$work/tmp"
python3 "$here/ci_recipes.py" "$ci_md" "$work/steps"
version=$(sed -n 's/^TOLVANE_CLI_VERSION=//p' "$work/steps/env" | sort -u)
[ "$(wc -l <<<"$version")" -eq 1 ] || fail "the recipes install different versions: $version"

# The release packages' download folder: the tarball and its checksum.
tarball=tolvane-$version-linux-amd64.tar.gz
mkdir -p "$work/pkg/tolvane-$version/bin"
cp "$bin" "$work/pkg/tolvane-$version/bin/tolvane"
tar -C "$work/pkg" -czf "$work/downloads/$tarball" "tolvane-$version"
(cd "$work/downloads" && sha256sum -- *.tar.gz >SHA256SUMS)

start_devserver "$devserver" "$work/server" || exit 1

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
  (cd "$dir" && env -i PATH="$path/usr/local/bin:/usr/bin:/bin" TMPDIR="$work/tmp" \
    TOLVANE_API="$api" TOLVANE_CLI_VERSION="$version" TOLVANE_CLI_URL="file://$work/downloads" "$@" \
    bash --noprofile --norc -eo pipefail "$script" </dev/null)
}

# The kept output of a push that released: both builds went up, and the
# release line names the version.
check_result() { # file version
  grep -q '^↑ windows.zip (windows, ' "$1" && grep -q '^↑ web.zip (web, ' "$1" &&
    grep -qF "✓ Released ci-game $2 → " "$1" || fail "$1: not the release of $2: $(cat "$1")"
}
# The game's main download: the latest stable release, which a pre-release
# tag must leave as it was.
latest_is() { # version why
  local got
  got=$(python3 -c 'import json, sys, urllib.request
req = urllib.request.Request(sys.argv[1], headers={"Authorization": "Bearer " + sys.argv[2]})
print(json.load(urllib.request.urlopen(req))["latest_version"])' "$api/games/ci-game" "$token")
  [ "$got" = "$1" ] || fail "$2: the game's latest version is $got, not $1"
}
requests() { wc -l <"$work/server/server.log"; }
# The recipes unpack the download outside the checkout.
clean_checkout() { # dir
  local stray
  stray=$(cd "$1" && find . -name 'tolvane-*' ! -name tolvane-push.log)
  [ -z "$stray" ] || fail "the download landed in the checkout: $stray"
}

# GitHub Actions: each run step, with the folders that GITHUB_PATH collected.
# RUNNER_TEMP outlives a run here, as the cached folder does on GitHub.
runner_temp=$work/runner-temp
mkdir -p "$runner_temp"
github() { # dir tag token...
  local dir=$1 tag=$2 step prefix=""
  shift 2
  : >"$work/github_path"
  for step in "$work/steps"/github-*.sh; do
    run_step "$dir" "$prefix" "$step" GITHUB_PATH="$work/github_path" GITHUB_REF_NAME="$tag" \
      GITHUB_WORKSPACE="$dir" RUNNER_TEMP="$runner_temp" "$@" >"$step.log" 2>&1 || {
      cat "$step.log"
      return 1
    }
    # The job's log, as the runner shows it.
    cat "$step.log"
    # Later lines come first, each ending in ":" before the system's folders.
    prefix=$(tac "$work/github_path" | tr '\n' ':')
  done
}
gh=$work/github
checkout "$gh"
github "$gh" v1.2.3 TOLVANE_TOKEN="$token" >"$work/gh.log" || fail "GitHub: v1.2.3 failed: $(cat "$work/gh.log")"
check_result "$runner_temp/tolvane-push.log" 1.2.3
clean_checkout "$gh"

# The next run takes the cached download: the tarball is no longer served,
# its checksum still is, and still checked.
mv "$work/downloads/$tarball" "$work/$tarball"
github "$gh" v1.2.4 TOLVANE_TOKEN="$token" >"$work/gh-cached.log" ||
  fail "GitHub: a run with the cached download failed: $(cat "$work/gh-cached.log")"
echo "0000000000000000000000000000000000000000000000000000000000000000  $tarball" >"$work/downloads/SHA256SUMS"
github "$gh" v1.2.5 TOLVANE_TOKEN="$token" >"$work/gh-tampered.log" 2>&1 &&
  fail "GitHub: a cached download that does not match SHA256SUMS was used"
mv "$work/$tarball" "$work/downloads/$tarball"
(cd "$work/downloads" && sha256sum -- *.tar.gz >SHA256SUMS)

# A pre-release tag goes to the beta channel: the main download stays 1.2.4.
github "$gh" v1.5.0-rc.1 TOLVANE_TOKEN="$token" >"$work/gh-rc.log" ||
  fail "GitHub: v1.5.0-rc.1 failed: $(cat "$work/gh-rc.log")"
check_result "$runner_temp/tolvane-push.log" 1.5.0-rc.1
latest_is 1.2.4 "GitHub: pre-release tag v1.5.0-rc.1"

# The notices reach the log: the game page the first push made is a draft.
grep -q 'still a draft, so players cannot see this release yet' "$work/gh.log" ||
  fail "GitHub: the draft page's note is not in the log: $(cat "$work/gh.log")"

# The job of a released tag run again: green, the notice in the log, nothing
# packed or sent but the game check.
before=$(requests)
github "$gh" v1.2.4 TOLVANE_TOKEN="$token" >"$work/again.log" 2>&1 ||
  fail "GitHub: the rerun of v1.2.4 failed: $(cat "$work/again.log")"
grep -q '^ci-game 1.2.4 is already out .*nothing to push (--skip-existing)$' "$work/again.log" ||
  fail "GitHub: the rerun does not say it pushed nothing: $(cat "$work/again.log")"
grep -q '↑\|zipping' "$work/again.log" && fail "GitHub: the rerun packed or sent a build: $(cat "$work/again.log")"
[ "$(requests)" -eq $((before + 1)) ] || fail "GitHub: the rerun sent more than the game check"

# A failing push fails the step, with the error in the log, as the job's
# annotation and in the kept output.
if github "$gh" v1.8.0 TOLVANE_TOKEN=wrong >"$work/gh-bad.log" 2>&1; then
  fail "GitHub: a push with a wrong token succeeded"
fi
grep -q '^::error::tolvane push failed: .' "$work/gh-bad.log" || fail "GitHub: no ::error:: line: $(cat "$work/gh-bad.log")"
grep -q '^error: ' "$runner_temp/tolvane-push.log" || fail "GitHub: the kept output holds no error"

# A secret that does not reach the job: stopped before any request.
before=$(requests)
if github "$gh" v1.7.0 TOLVANE_TOKEN= >"$work/gh-notoken.log" 2>&1; then
  fail "GitHub: the job succeeded without a token"
fi
grep -q '^::error::TOLVANE_TOKEN is empty' "$work/gh-notoken.log" || fail "GitHub: no word of the missing token: $(cat "$work/gh-notoken.log")"
[ "$(requests)" -eq "$before" ] || fail "GitHub: requests were sent without a token"

# GitLab CI: before_script and script in one shell session.
gitlab() { # dir tag [NAME=VALUE...]
  local dir=$1 tag=$2
  shift 2
  run_step "$dir" "" "$work/steps/gitlab.sh" CI_COMMIT_TAG="$tag" "$@"
}
gl=$work/gitlab
checkout "$gl"
gitlab "$gl" v1.3.0 TOLVANE_TOKEN="$token" >"$work/gitlab.log" 2>&1 || fail "GitLab: v1.3.0 failed: $(cat "$work/gitlab.log")"
check_result "$gl/tolvane-push.log" 1.3.0
gitlab "$gl" v1.6.0-beta.1 TOLVANE_TOKEN="$token" >"$work/gitlab-beta.log" 2>&1 ||
  fail "GitLab: v1.6.0-beta.1 failed: $(cat "$work/gitlab-beta.log")"
check_result "$gl/tolvane-push.log" 1.6.0-beta.1
latest_is 1.3.0 "GitLab: pre-release tag v1.6.0-beta.1"
clean_checkout "$gl"

# A wrong secret fails the job and leaves the error as the artefact.
bad=$work/gitlab-bad
checkout "$bad"
if gitlab "$bad" v1.4.0 TOLVANE_TOKEN=wrong >"$work/bad.log" 2>&1; then
  fail "GitLab: the job succeeded with a wrong token"
fi
grep -q '^error: ' "$bad/tolvane-push.log" || fail "GitLab: the kept output holds no error: $(cat "$bad/tolvane-push.log")"
# A rerun of a released tag is green.
gitlab "$gl" v1.3.0 TOLVANE_TOKEN="$token" >"$work/gitlab-again.log" 2>&1 ||
  fail "GitLab: the rerun of v1.3.0 failed: $(cat "$work/gitlab-again.log")"
grep -q 'is already out .*nothing to push' "$work/gitlab-again.log" ||
  fail "GitLab: the rerun does not say it pushed nothing: $(cat "$work/gitlab-again.log")"

# An unprotected tag gets no protected variable: the job says so, sends nothing.
before=$(requests)
if gitlab "$bad" v1.4.1 >"$work/gl-notoken.log" 2>&1; then
  fail "GitLab: the job succeeded without a token"
fi
grep -q 'TOLVANE_TOKEN is empty: it is a protected variable' "$work/gl-notoken.log" ||
  fail "GitLab: no word of protected tags: $(cat "$work/gl-notoken.log")"
[ "$(requests)" -eq "$before" ] || fail "GitLab: requests were sent without a token"

# Nothing was written for a home folder that does not exist.
leftovers=$(find "$gh" "$gl" "$bad" -name config.json)
[ -z "$leftovers" ] || fail "configuration written: $leftovers"

# The Windows runner's workflow, read: the zip of the same version, checked
# against SHA256SUMS, unpacked and cached outside the checkout, pre-release
# tags with --beta, and no push without a token.
win=$(cat "$work/steps/windows.yml")
# shellcheck disable=SC2016 # PowerShell's text, not ours to expand
for want in 'runs-on: windows-latest' 'shell: pwsh' 'path: ${{ runner.temp }}\tolvane-cli' \
  'tolvane-$env:TOLVANE_CLI_VERSION-windows-amd64.zip' '"$env:TOLVANE_CLI_URL/SHA256SUMS"' \
  'Get-FileHash -Algorithm SHA256' 'if ($tag -match "-") { $flags += "--beta" }' \
  'if (-not $env:TOLVANE_TOKEN)' 'tolvane.exe push @flags' 'if ($LASTEXITCODE -ne 0)' '"--skip-existing"'; do
  grep -qF -- "$want" <<<"$win" || fail "Windows recipe: no '$want'"
done
ls "$work/steps"/windows-*.ps1 >/dev/null 2>&1 || fail "Windows recipe: no run steps found"

if [ "$failures" -ne 0 ]; then
  echo "$failures CI recipe checks failed" >&2
  exit 1
fi
echo "the CI recipes published stable and pre-release tags to the devserver and failed as they should"
