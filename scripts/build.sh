#!/bin/bash
# Configures and builds quietly: the compiler's output goes to BUILD_DIR/build.log
# and is shown only when the build fails; a terminal sees one progress line.
#
#   scripts/build.sh BUILD_DIR "TARGET..." [CMAKE_ARGS...]    (an empty TARGET list builds all)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
targets=$2
shift 2
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$dir"
log="$dir/build.log"

if ! cmake -S . -B "$dir" "$@" ${CMAKE_FLAGS:-} >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

label=${targets:-everything}
tty=false
[ -t 1 ] && [ -z "${NO_COLOR:-}" ] && [ "${TERM:-dumb}" != dumb ] && tty=true
# shellcheck disable=SC2086
target_args=$(for t in $targets; do printf -- '--target %s ' "$t"; done)

status=0
# shellcheck disable=SC2086
cmake --build "$dir" -j "$jobs" $target_args 2>&1 | tee -a "$log" | {
  if $tty; then
    while IFS= read -r line; do
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
        printf '\r\033[Kbuilding %s: %s%%' "$label" "${BASH_REMATCH[1]}"
      fi
    done
    printf '\r\033[K'
  else
    cat >/dev/null
  fi
} || status=$?
if [ "$status" != 0 ]; then
  # Everything but the progress lines: the compiler's messages.
  grep -v -E '^\[ *[0-9]+%\] |^make(\[[0-9]+\])?: (Entering|Leaving)' "$log" | tail -n 80 >&2
  echo "build failed; the whole log is $log" >&2
  exit 1
fi
