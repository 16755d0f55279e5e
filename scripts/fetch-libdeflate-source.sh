#!/bin/sh
# Unpacks Debian's source package of the libdeflate the builds compile
# (the version of libdeflate-dev) into DEST/libdeflate-<version>.
#
#   scripts/fetch-libdeflate-source.sh DEST
set -eu
exec "$(dirname "$0")/fetch-debian-source.sh" libdeflate libdeflate-dev libdeflate.h "$1"
