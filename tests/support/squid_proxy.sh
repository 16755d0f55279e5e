#!/bin/bash
# Runs Squid on the loopback as a proxy that asks for a login (none when USER
# is empty), for tests that need a real proxy. Prints "PORT=N" once it takes
# connections, then stays in the foreground until it is stopped (TERM). With
# ACCESS_LOG, every request it handles is logged there ("CONNECT host:port").
#
#   tests/support/squid_proxy.sh USER PASSWORD [ACCESS_LOG]
set -euo pipefail
# shellcheck source=tests/support/server_lib.sh
. "$(dirname "$0")/server_lib.sh"
user=$1
password=$2
access_log=${3:-none}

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
port=$(free_port)
cat >"$dir/squid.conf" <<EOF
http_port 127.0.0.1:$port
pid_filename $dir/squid.pid
cache deny all
cache_mem 8 MB
cache_log $dir/cache.log
access_log $access_log
cache_store_log none
coredump_dir $dir
pinger_enable off
shutdown_lifetime 0 seconds
EOF
if [ -n "$user" ]; then
  cat >>"$dir/squid.conf" <<EOF
auth_param basic program /usr/lib/squid/basic_ncsa_auth $dir/passwd
auth_param basic children 1 startup=1 idle=1
acl login proxy_auth REQUIRED
http_access allow login
http_access deny all
EOF
else
  echo "http_access allow all" >>"$dir/squid.conf"
fi
if [ "$(id -u)" -eq 0 ]; then echo "cache_effective_user proxy" >>"$dir/squid.conf"; fi

squid -f "$dir/squid.conf" -N </dev/null >"$dir/squid.out" 2>&1 &
squid_pid=$!
# Ready when it answers a request without a login: 407 when it wants one,
# else its own error page for a port where nobody listens.
answers() {
  local code
  code=$(curl -s -o /dev/null -w '%{http_code}' --noproxy '' -x "http://127.0.0.1:$port" \
    http://127.0.0.1:1/ 2>/dev/null)
  if [ -n "$user" ]; then [ "$code" = 407 ]; else [ "$code" = 503 ]; fi
}
serve_when_ready "$squid_pid" "$port" "$dir" answers
