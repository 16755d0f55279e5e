# Shared by the scripts that start a real server for the tests; sourced.

# A port nobody listens on now, for a server that must be told its port.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until the server started in the background as PID answers PROBE (a
# command that succeeds once it does), then prints "PORT=N" and stays until
# the server ends. A server that dies first has its folder's logs shown.
#
#   serve_when_ready PID PORT DIR PROBE...
serve_when_ready() {
  local pid=$1 port=$2 dir=$3
  shift 3
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$dir"/*.out "$dir"/*.log >&2 2>/dev/null || true
      exit 1
    fi
    if "$@"; then
      echo "PORT=$port"
      wait "$pid"
      exit 0
    fi
    sleep 0.1
  done
  echo "the server did not answer within 10 s" >&2
  exit 1
}
