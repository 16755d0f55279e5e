#!/bin/bash
# Runs Apache on the loopback as a storage over HTTPS with HTTP/2 offered
# first, for tests that need a real server of that kind. /storage/ takes
# PUTs (WebDAV, 201 Created); /denied/ refuses everything with 403 before
# reading a body. Prints "PORT=N" once it answers, then stays in the
# foreground until it is stopped (TERM).
#
#   tests/support/apache_storage.sh CERT KEY
set -euo pipefail
# shellcheck source=tests/support/server_lib.sh
. "$(dirname "$0")/server_lib.sh"
cert=$1
key=$2
modules=/usr/lib/apache2/modules

# Apache drops to www-data when started by root: its folder must be usable
# by that user too.
dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-apache-XXXXXX")
chmod 777 "$dir"
mkdir -m 777 "$dir/www" "$dir/www/storage" "$dir/www/denied"
cp "$cert" "$dir/cert.pem"
cp "$key" "$dir/key.pem"
chmod 644 "$dir/cert.pem" "$dir/key.pem"
apache_pid=""
stop() {
  [ -n "$apache_pid" ] && kill "$apache_pid" 2>/dev/null && wait "$apache_pid" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 0' TERM INT

port=$(free_port)
cat >"$dir/httpd.conf" <<EOF
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $dir/httpd.pid
DefaultRuntimeDir $dir
Mutex file:$dir default
ErrorLog $dir/error.log
LogLevel warn
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
LoadModule ssl_module $modules/mod_ssl.so
LoadModule http2_module $modules/mod_http2.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
StartServers 1
ServerLimit 1
ThreadsPerChild 8
MaxRequestWorkers 8
Protocols h2 http/1.1
SSLEngine on
SSLCertificateFile $dir/cert.pem
SSLCertificateKeyFile $dir/key.pem
SSLSessionCache none
LimitRequestBody 0
DocumentRoot $dir/www
DavLockDB $dir/davlock
<Directory $dir/www>
  Require all granted
</Directory>
<Location /storage/>
  Dav On
</Location>
<Location /denied/>
  Require all denied
</Location>
EOF
if [ "$(id -u)" -eq 0 ]; then printf 'User www-data\nGroup www-data\n' >>"$dir/httpd.conf"; fi

apache2 -f "$dir/httpd.conf" -DFOREGROUND </dev/null >"$dir/apache.out" 2>&1 &
apache_pid=$!
serve_when_ready "$apache_pid" "$port" "$dir" \
  curl -sk -o /dev/null --noproxy '*' "https://127.0.0.1:$port/"
