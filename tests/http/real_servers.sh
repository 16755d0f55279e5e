#!/bin/bash
# The program against real servers that nobody here wrote, the Linux one or
# tolvane.exe under Wine alike: nginx over HTTPS in front of the devserver,
# with the storage on a second host, a storage with a body limit, an API
# that drops kept connections, a TLS 1.3-only API and certificates that must
# be refused; Squid plain and asking for a login, both tunnelling https.
#
#   tests/http/real_servers.sh PROGRAM DEVSERVER [TRUST]
#
# A PROGRAM ending in .exe runs under Wine (the environment that
# scripts/test-windows.sh sets up), and TRUST (trust_cert.exe) puts the
# private authority into the Windows store, the README's way; the Linux
# program is given it through SSL_CERT_FILE.
set -uo pipefail
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/support/server_lib.sh
. "$tests/support/server_lib.sh"
program=$(realpath "$1")
devserver=$(realpath "$2")
trust=${3:+$(realpath "$3")}
windows=no
[[ $program == *.exe ]] && windows=yes
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY all_proxy ALL_PROXY
unset TOLVANE_TOKEN TOLVANE_API SSL_CERT_FILE SSL_CERT_DIR

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-real-XXXXXX")
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=tests/support/checks.sh
. "$tests/support/checks.sh"

# Runs the program in the project folder; its streams go to $work/out and
# $work/err, its status to $status.
run() {
  if [ "$windows" = yes ]; then
    (cd "$work/project" && wine "$program" "$@" >"$work/out" 2>"$work/err" </dev/null)
  else
    (cd "$work/project" && SSL_CERT_FILE="$work/ca.pem" "$program" "$@" >"$work/out" \
      2>"$work/err" </dev/null)
  fi
  status=$?
}
expect_status() {
  if [ "$status" = "$1" ]; then ok; else bad "$2: status $status, not $1; stderr: $(cat "$work/err")"; fi
}
expect_err() {
  if grep -q -- "$1" "$work/err"; then ok; else bad "$2: stderr was $(cat "$work/err")"; fi
}

# ---- a private authority, a certificate from it for both loopback hosts,
# one from it for another name, and one that no authority signed. The
# second host is named by its address also as a DNS name: Schannel's name
# check in this libcurl reads DNS names only.
cd "$work" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tolvane Test Authority" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout ca.key -out ca.pem 2>/dev/null
issue() {
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$2" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
issue server localhost "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,DNS:127.0.0.2"
issue wrong wrong.example "DNS:wrong.example"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout self.key -out self.pem 2>/dev/null
if [ "$windows" = yes ]; then
  if wine "$trust" "Z:${work//\//\\}\\ca.pem" >/dev/null 2>"$work/err"; then ok; else
    bad "trust_cert: $(cat "$work/err")"
  fi
fi

# ---- the devserver, and nginx in front of it
exec 3< <(exec "$devserver" --port 0 --data "$work/data" 2>"$work/devserver.log")
pids+=($!)
read -r -t 30 api_line <&3
read -r -t 30 token_line <&3
dev=${api_line#TOLVANE_API=}
dev_host=${dev#http://}
dev_host=${dev_host%%/*}
token=${token_line#TOLVANE_TOKEN=}

api=$(free_port) storage=$(free_port) limited_api=$(free_port) limited=$(free_port)
relay=$(free_port) dropping=$(free_port) tls13=$(free_port) wrong=$(free_port)
self=$(free_port)
mkdir -p "$work/nginx" "$work/project"
# The API fronts hand out storage addresses on the second host: the body
# limit's through a relay that counts what the program sends.
front() {
  cat <<EOF
  server {
    listen 127.0.0.1:$1 ssl;
    $3
    location / {
      proxy_pass http://$dev_host;
      sub_filter "http://$dev_host/storage/" "https://127.0.0.2:$2/storage/";
    }
  }
EOF
}
cat >"$work/nginx.conf" <<EOF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  ssl_certificate $work/server.pem;
  ssl_certificate_key $work/server.key;
  client_max_body_size 0;
  proxy_http_version 1.1;
  proxy_request_buffering off;
  proxy_set_header Host \$http_host;
  proxy_set_header Accept-Encoding "";
  sub_filter_types application/json;
  sub_filter_once off;
$(front "$api" "$storage" "")
$(front "$limited_api" "$relay" "")
$(front "$dropping" "$storage" "keepalive_timeout 1s;")
  server {
    listen 127.0.0.2:$storage ssl;
    location / { proxy_pass http://$dev_host; }
  }
  server {
    listen 127.0.0.2:$limited ssl;
    client_max_body_size 1m;
    location / { proxy_pass http://$dev_host; }
  }
  server {
    listen 127.0.0.1:$tls13 ssl;
    ssl_protocols TLSv1.3;
    location / { proxy_pass http://$dev_host; }
  }
  server {
    listen 127.0.0.1:$wrong ssl;
    ssl_certificate $work/wrong.pem;
    ssl_certificate_key $work/wrong.key;
    location / { proxy_pass http://$dev_host; }
  }
  server {
    listen 127.0.0.1:$self ssl;
    ssl_certificate $work/self.pem;
    ssl_certificate_key $work/self.key;
    location / { proxy_pass http://$dev_host; }
  }
}
EOF
nginx -c "$work/nginx.conf" -p "$work/nginx" -e "$work/nginx/error.log" </dev/null \
  >"$work/nginx/nginx.out" 2>&1 &
pids+=($!)
python3 "$tests/support/counting_relay.py" 127.0.0.2 "$relay" "$limited" "$work/relayed" \
  >"$work/relay.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null --noproxy '*' --cacert ca.pem "https://localhost:$api/" &&
    grep -q PORT "$work/relay.out" && break
  sleep 0.1
done

# Squid plain, logging the tunnels it opens, and Squid asking for a login.
touch "$work/squid-access.log"
chmod 666 "$work/squid-access.log"
exec 4< <(exec "$tests/support/squid_proxy.sh" "" "" "$work/squid-access.log" 2>"$work/squid.log")
pids+=($!)
exec 5< <(exec "$tests/support/squid_proxy.sh" 'ci@corp' 'p:ss w' 2>"$work/squid-login.log")
pids+=($!)
read -r -t 60 squid_line <&4
read -r -t 60 login_line <&5
squid=127.0.0.1:${squid_line#PORT=}
login_squid=127.0.0.1:${login_line#PORT=}

export TOLVANE_TOKEN=$token

# ---- certificates: a private authority in the system's trust is taken; a
# certificate no trusted authority signed, and one for another name, are not
run whoami --api "https://localhost:$api/api/v1"
expect_status 0 "whoami over https with the private authority trusted"
run whoami --api "https://localhost:$self/api/v1"
expect_status 1 "a certificate that no trusted authority signed"
expect_err "Get \"https://localhost:$self/api/v1/me\": SSL certificate problem: " \
  "the untrusted certificate's message"
run whoami --api "https://127.0.0.1:$wrong/api/v1"
expect_status 1 "a certificate for another host name"
expect_err "Get \"https://127.0.0.1:$wrong/api/v1/me\": SSL: " "the wrong host name's message"

# ---- a TLS 1.3-only API: reached, or refused with words that name it
run whoami --api "https://localhost:$tls13/api/v1"
if [ "$status" = 0 ] || grep -q 'TLS 1.3' "$work/err"; then ok; else
  bad "a TLS 1.3-only API: status $status; stderr: $(cat "$work/err")"
fi

# ---- through https proxies: one tunnel per host, the storage's its own
run create "Two Hosts" --api "https://localhost:$api/api/v1"
expect_status 0 "the game that the pushes go to"
head -c 300000 /dev/urandom >"$work/project/game-windows.zip"
HTTPS_PROXY="http://$squid" run push game-windows.zip --version 1.0.0 --game two-hosts \
  --api "https://localhost:$api/api/v1"
expect_status 0 "a push through Squid to an API and a storage on two hosts"
for host in "localhost:$api" "127.0.0.2:$storage"; do
  if grep -q "CONNECT $host" "$work/squid-access.log"; then ok; else
    bad "no tunnel to $host: $(cat "$work/squid-access.log")"
  fi
done
HTTPS_PROXY="http://ci%40corp:p%3Ass%20w@$login_squid" run whoami \
  --api "https://localhost:$api/api/v1"
expect_status 0 "https through Squid with a login"
HTTPS_PROXY="http://ci%40corp:wrong@$login_squid" run whoami --api "https://localhost:$api/api/v1"
expect_status 1 "https through Squid with a wrong login"
expect_err "proxy http://$login_squid refused the login (407)" "a refused proxy login"

# ---- a storage with a body limit refuses early: reported, and far less
# than the build sent, over all three attempts
head -c $((64 << 20)) /dev/urandom >"$work/project/big-windows.zip"
run push big-windows.zip --version 1.0.1 --game two-hosts --api "https://localhost:$limited_api/api/v1"
expect_status 1 "a push to a storage with a body limit"
expect_err "storage returned 413" "the body limit's answer"
sent=$(cat "$work/relayed")
if [ "$sent" -lt $((64 << 20)) ]; then ok; else bad "$sent bytes sent to a storage that refused at once"; fi

# ---- an API that drops kept connections after a second: every write on a
# new connection, so the release still goes out while the slow upload runs
curl -s -o /dev/null -d '{"ms":1500}' "http://$dev_host/_control/delay"
run push game-windows.zip --version 1.0.2 --game two-hosts --api "https://localhost:$dropping/api/v1"
expect_status 0 "a push to an API that drops kept connections"
curl -s -o /dev/null -d '{"ms":0}' "http://$dev_host/_control/delay"

echo "real servers ($(basename "$program")): $passed passed, $failed failed"
[ "$failed" -eq 0 ]
