#!/bin/sh
# Brings this machine up to what the host build needs, once per build folder.
#
# 1. Packages: installs what is missing when run as root, otherwise prints the
#    exact command and stops. The target build's tools (the arm-none-eabi
#    cross compiler with its C and C++ libraries, and qemu-system-arm for the
#    emulated Cortex-M4) are installed as root too; without root their absence
#    is only reported, since `make test` runs without them.
# 2. 32-bit programs: the host build is -m32. They either run natively, or
#    under user-mode emulation (qemu-i386 registered with the kernel's
#    binfmt_misc). As root the emulation is set up when native execution
#    fails; otherwise the script stops with the commands that fix it. It never
#    goes on past a failed probe.
# 3. On success it writes build/setup.stamp holding "native" or "emulated";
#    the Makefile re-probes only when the stamp is missing or older than this
#    script, and passes the mode on to CMake.
#
# Options: --emulate sets up (and then uses) the emulation even where 32-bit
# programs run natively, to check the emulated path on such a machine.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
stamp="$top/build/setup.stamp"
force_emulation=0
for arg in "$@"; do
    case "$arg" in
    --emulate) force_emulation=1 ;;
    *) echo "ensure_deps.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done

is_root() { [ "$(id -u)" = 0 ]; }
die() { printf '%s\n' "$@" >&2; exit 1; }

BINFMT=/proc/sys/fs/binfmt_misc
QEMU=/usr/bin/qemu-i386
# The i386 ELF header (32-bit, little-endian, executable or shared object,
# machine 3) as binfmt_misc matches it, with the usual mask.
I386_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
I386_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
REGISTER_LINE=":qemu-i386:M::$I386_MAGIC:$I386_MASK:$QEMU:"

# --- packages ---------------------------------------------------------------

have_gtest() { test -f /usr/src/googletest/googletest/src/gtest-all.cc; }
tmp=$(mktemp -d) || die "ensure_deps.sh: cannot make a temporary folder"
trap 'rm -rf "$tmp"' EXIT INT TERM
printf 'int main(){return 0;}\n' > "$tmp/t.cpp"
m32_compiles() { g++ -m32 -fsanitize=address,undefined "$tmp/t.cpp" -o "$tmp/t" 2>/dev/null; }
# The fuzz build: clang with libFuzzer and the sanitizers' 32-bit runtimes
# (libclang-rt-dev brings the i386 ones too).
printf '#include <stddef.h>\n#include <stdint.h>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n' > "$tmp/f.cpp"
fuzz_links() { clang++ -m32 -fsanitize=fuzzer,address,undefined "$tmp/f.cpp" -o "$tmp/f" 2>/dev/null; }

missing_packages() {
    m=""
    command -v cmake >/dev/null 2>&1 || m="$m cmake"
    command -v make >/dev/null 2>&1 || m="$m make"
    command -v python3 >/dev/null 2>&1 || m="$m python3"
    m32_compiles || m="$m g++-multilib"
    have_gtest || m="$m libgtest-dev"
    if command -v clang++ >/dev/null 2>&1; then
        fuzz_links || m="$m libclang-rt-dev"
    else
        m="$m clang libclang-rt-dev"
    fi
    command -v objdump >/dev/null 2>&1 || m="$m binutils"
    test -x /usr/bin/time || m="$m time"
    command -v mcopy >/dev/null 2>&1 || m="$m mtools"
    test -x /usr/sbin/fsck.fat || m="$m dosfstools"
    # The msgpack oracle: Debian's module, under Debian's interpreter.
    /usr/bin/python3 -c "import msgpack" >/dev/null 2>&1 || m="$m python3-msgpack"
    # The aesio oracle: Debian's python3-cryptography, under Debian's interpreter.
    /usr/bin/python3 -c "import cryptography.hazmat.primitives.ciphers" >/dev/null 2>&1 || m="$m python3-cryptography"
    # The friendly REPL's screen oracle (a terminal emulator), under Debian's interpreter.
    /usr/bin/python3 -c "import pyte" >/dev/null 2>&1 || m="$m python3-pyte"
    echo "$m"
}

# The target build: cross compiler, newlib, its C++ library, the emulator.
ARM_LIB=/usr/lib/arm-none-eabi/lib/thumb/v7e-m+fp/hard
missing_target_packages() {
    m=""
    command -v arm-none-eabi-g++ >/dev/null 2>&1 || m="$m gcc-arm-none-eabi"
    test -f "$ARM_LIB/libc_nano.a" || m="$m libnewlib-arm-none-eabi"
    test -f "$ARM_LIB/libstdc++.a" || m="$m libstdc++-arm-none-eabi-newlib"
    command -v qemu-system-arm >/dev/null 2>&1 || m="$m qemu-system-arm"
    echo "$m"
}

APT_OPTIONS=""
apt_install() { # apt_install PACKAGE...
    echo "installing:$*" >&2
    apt-get update -qq >/dev/null || return 1
    # shellcheck disable=SC2086 # one word per option
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $APT_OPTIONS "$@" >/dev/null
}

missing=$(missing_packages)
if [ -n "$missing" ]; then
    is_root || die "missing packages:$missing" "run: sudo apt-get install -y$missing"
    # shellcheck disable=SC2086 # one word per package
    apt_install $missing || die "apt-get could not install:$missing"
    missing=$(missing_packages)
    [ -z "$missing" ] || die "still missing after installing:$missing"
fi

missing=$(missing_target_packages)
if [ -n "$missing" ]; then
    if is_root; then
        # The emulator's recommendations are a desktop's (display, firmware).
        # shellcheck disable=SC2086 # one word per package
        APT_OPTIONS=--no-install-recommends apt_install $missing || die "apt-get could not install:$missing"
        missing=$(missing_target_packages)
        [ -z "$missing" ] || die "still missing after installing:$missing"
    else
        echo "the target build's packages are missing:$missing" >&2
        echo "  (sudo apt-get install -y --no-install-recommends$missing)" >&2
    fi
fi

# --- 32-bit execution ----------------------------------------------------------

# Leak detection cannot run under user-mode emulation (the process hangs at
# exit), and the probe program is a sanitizer build.
m32_runs() {
    ASAN_OPTIONS=detect_leaks=0 timeout 60 "$tmp/t" >/dev/null 2>&1
}

# Prints the name of an enabled binfmt_misc entry that takes i386 programs.
i386_handler() {
    [ -r "$BINFMT/status" ] && [ "$(cat "$BINFMT/status")" = enabled ] || return 1
    for entry in "$BINFMT"/*; do
        case "${entry##*/}" in register | status) continue ;; esac
        [ -r "$entry" ] || continue
        head -n 1 "$entry" | grep -qx enabled || continue
        magic=$(sed -n 's/^magic //p' "$entry")
        # ELFCLASS32 in byte 4, machine 3 (i386) in bytes 18-19.
        case "$magic" in
        7f454c4601??????????????????????????0300*) echo "${entry##*/}"; return 0 ;;
        esac
    done
    return 1
}

fix_commands() {
    cat <<EOF
Run them under user-mode emulation; as root:
  apt-get install -y qemu-user
  mountpoint -q $BINFMT || mount -t binfmt_misc binfmt_misc $BINFMT
  printf '%s' '$REGISTER_LINE' > $BINFMT/register
then run the command again.
EOF
}

# As root: qemu-user installed, binfmt_misc mounted, an i386 handler
# registered. An entry that is there already is kept (one that is disabled
# is enabled), since the kernel takes only one per format.
setup_emulation() {
    if [ ! -x "$QEMU" ]; then
        apt_install qemu-user || return 1
        [ -x "$QEMU" ] || { echo "qemu-user did not install $QEMU" >&2; return 1; }
    fi
    if [ ! -e "$BINFMT/register" ]; then
        mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null ||
            { echo "cannot mount binfmt_misc on $BINFMT" >&2; return 1; }
    fi
    [ "$(cat "$BINFMT/status")" = enabled ] || echo 1 > "$BINFMT/status" || return 1
    if entry=$(i386_handler); then
        echo "an i386 binfmt_misc entry is registered already: $entry" >&2
        return 0
    fi
    if [ -e "$BINFMT/qemu-i386" ]; then
        echo 1 > "$BINFMT/qemu-i386" || return 1
    else
        printf '%s' "$REGISTER_LINE" > "$BINFMT/register" ||
            { echo "the kernel refused the i386 binfmt_misc entry" >&2; return 1; }
    fi
    echo "32-bit programs now run under $QEMU (binfmt_misc entry qemu-i386)" >&2
}

# What to say when the probe still fails with an entry in place.
handler_fault() {
    entry=$(i386_handler) || { fix_commands; return; }
    interp=$(sed -n 's/^interpreter //p' "$BINFMT/$entry")
    cat <<EOF
The binfmt_misc entry '$entry' takes i386 programs but does not run them
(interpreter: $interp). Remove it as root (echo -1 > $BINFMT/$entry)
or mend its interpreter, then run the command again.
EOF
}

if [ "$force_emulation" = 1 ] || ! m32_runs; then
    if [ "$force_emulation" = 0 ]; then
        echo "32-bit x86 programs do not run on this machine." >&2
    fi
    if i386_handler >/dev/null && ! m32_runs; then
        die "$(handler_fault)"
    fi
    is_root || die "They need user-mode emulation, which only root can set up." "$(fix_commands)"
    setup_emulation || die "Setting up the emulation failed." "$(fix_commands)"
    m32_runs || die "32-bit programs still do not run, even under $QEMU." "$(handler_fault)"
fi

if i386_handler >/dev/null; then mode=emulated; else mode=native; fi
mkdir -p "$(dirname "$stamp")"
echo "$mode" > "$stamp"
