#!/bin/bash
# Runs Squid on the loopback as a proxy that asks for a login, for tests that
# need a real authenticating proxy. Prints "PORT=N" once it takes
# connections, then stays in the foreground until it is stopped (TERM).
#
#   tests/support/squid_proxy.sh USER PASSWORD
set -euo pipefail
user=$1
password=$2

# Squid drops to its own user when started by root: its folder must be
# readable and writable by that user too.
dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-squid-XXXXXX")
chmod 777 "$dir"
squid_pid=""
stop() {
  [ -n "$squid_pid" ] && kill "$squid_pid" 2>/dev/null && wait "$squid_pid" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 0' TERM INT

printf '%s:%s\n' "$user" "$(openssl passwd -apr1 "$password")" >"$dir/passwd"
chmod 644 "$dir/passwd"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$dir/squid.conf" <<EOF
http_port 127.0.0.1:$port
pid_filename $dir/squid.pid
cache deny all
cache_mem 8 MB
cache_log $dir/cache.log
access_log none
cache_store_log none
coredump_dir $dir
pinger_enable off
shutdown_lifetime 0 seconds
auth_param basic program /usr/lib/squid/basic_ncsa_auth $dir/passwd
auth_param basic children 1 startup=1 idle=1
acl login proxy_auth REQUIRED
http_access allow login
http_access deny all
EOF
if [ "$(id -u)" -eq 0 ]; then echo "cache_effective_user proxy" >>"$dir/squid.conf"; fi

squid -f "$dir/squid.conf" -N </dev/null >"$dir/squid.out" 2>&1 &
squid_pid=$!
# Ready when it answers a request without a login with 407.
for _ in $(seq 100); do
  if ! kill -0 "$squid_pid" 2>/dev/null; then
    cat "$dir/squid.out" "$dir/cache.log" >&2 2>/dev/null || true
    exit 1
  fi
  code=$(curl -s -o /dev/null -w '%{http_code}' --noproxy '' -x "http://127.0.0.1:$port" \
    http://127.0.0.1:1/ 2>/dev/null || true)
  if [ "$code" = 407 ]; then
    echo "PORT=$port"
    wait "$squid_pid"
    exit 0
  fi
  sleep 0.1
done
echo "squid did not start" >&2
exit 1
