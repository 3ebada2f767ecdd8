#!/bin/sh
# Installs the Debian packages of the named sets (as root), or says exactly
# what to install and fails.  The Makefile names the sets each goal needs.
#
#   build     images: the host and cross compilers and the LZMA SDK's sources
#   board     the emulated board (make demo, make bench, make fuzz-boot)
#   encoders  the LZMA SDK's and xz's encoders (the tests and make bench)
#   test      GoogleTest, liblzma, and clang with its libFuzzer runtime
#
# libclang-rt-dev is the runtime of the release's default clang, whatever
# its version.
set -e
set_build="make g++ g++-mipsel-linux-gnu binutils-mipsel-linux-gnu lzma-dev"
set_board="libunicorn-dev"
set_encoders="lzma-alone xz-utils"
set_test="libgtest-dev liblzma-dev clang libclang-rt-dev"

[ $# -gt 0 ] || set -- build board encoders test
packages=""
for set in "$@"; do
    case $set in
    build) packages="$packages $set_build" ;;
    board) packages="$packages $set_board" ;;
    encoders) packages="$packages $set_encoders" ;;
    test) packages="$packages $set_test" ;;
    *) echo "deps: unknown package set '$set'" >&2; exit 2 ;;
    esac
done

missing=""
for p in $packages; do
    case " $missing " in *" $p "*) continue ;; esac
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "deps: installing$missing"
    # apt's output only if it fails.
    log=$(mktemp)
    export DEBIAN_FRONTEND=noninteractive
    if apt-get update -qq >"$log" 2>&1 &&
        apt-get install -y -qq --no-install-recommends $missing >>"$log" 2>&1; then
        rm -f "$log"
    else
        cat "$log" >&2
        rm -f "$log"
        echo "deps: apt-get failed" >&2
        exit 1
    fi
else
    echo "deps: missing packages; run as root:" >&2
    echo "  apt-get install$missing" >&2
    exit 1
fi
