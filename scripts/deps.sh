#!/bin/sh
# Installs the Debian packages the build and the tests need (as root), or
# says exactly what to install and fails.
set -e
packages="g++ make g++-mipsel-linux-gnu binutils-mipsel-linux-gnu lzma-dev lzma-alone \
libunicorn-dev libgtest-dev liblzma-dev xz-utils clang libclang-rt-14-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "deps: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing
else
    echo "deps: missing packages; run as root:" >&2
    echo "  apt-get install$missing" >&2
    exit 1
fi
