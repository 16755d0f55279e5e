# shellcheck shell=bash
# Sourced by the scripts and tests that need a running devserver:
#
#   . scripts/lib/devserver.sh
#   start_devserver DEVSERVER_BIN WORK_DIR [DEVSERVER_ARGS...]
#
# starts it on a free port with its data under WORK_DIR/data, waits until it
# has named its address and token (10 s at most), and sets devserver_pid,
# api, token and site. Its request log is WORK_DIR/server.log. stop_devserver
# ends it; call it from the caller's EXIT trap.
devserver_pid=""

start_devserver() {
  local bin=$1 dir=$2
  shift 2
  mkdir -p "$dir/data"
  "$bin" --port 0 --data "$dir/data" "$@" >"$dir/server.out" 2>"$dir/server.log" &
  devserver_pid=$!
  local _
  for _ in $(seq 1 200); do
    grep -q '^TOLVANE_TOKEN=' "$dir/server.out" 2>/dev/null && break
    kill -0 "$devserver_pid" 2>/dev/null || break
    sleep 0.05
  done
  api=$(sed -n 's/^TOLVANE_API=//p' "$dir/server.out")
  token=$(sed -n 's/^TOLVANE_TOKEN=//p' "$dir/server.out")
  # shellcheck disable=SC2034 # for the caller
  site=${api%/api/v1}
  if [ -z "$token" ] || [ -z "$api" ]; then
    echo "the devserver did not start: $(cat "$dir/server.log")" >&2
    return 1
  fi
}

stop_devserver() {
  if [ -n "$devserver_pid" ]; then
    kill "$devserver_pid" 2>/dev/null && wait "$devserver_pid" 2>/dev/null
    devserver_pid=""
  fi
  return 0
}
