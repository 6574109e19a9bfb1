#!/bin/sh
# Checks that the host build's toolchain is present; installs what is
# missing when run as root, otherwise prints the exact command to run.
set -e
missing=""
probe() { # probe PACKAGE TEST-COMMAND...
    pkg=$1; shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}
m32_ok() {
    tmp=$(mktemp -d) || return 1
    printf 'int main(){return 0;}\n' > "$tmp/t.cpp"
    g++ -m32 -fsanitize=address,undefined "$tmp/t.cpp" -o "$tmp/t" && "$tmp/t"
    rc=$?; rm -rf "$tmp"; return $rc
}
probe cmake command -v cmake
probe make command -v make
probe python3 command -v python3
probe g++-multilib m32_ok
probe libgtest-dev test -f /usr/src/googletest/googletest/src/gtest-all.cc
probe binutils command -v objdump
probe time test -x /usr/bin/time
if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ]; then
        echo "installing:$missing"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
    else
        echo "missing packages:$missing"
        echo "run: sudo apt-get install -y$missing"
        exit 1
    fi
fi
