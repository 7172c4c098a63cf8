#!/bin/sh
# Installs what a build step needs when it is missing (as root), or says how.
# Usage: tools/deps.sh product|package|test|ci|bench|fuzz
#        tools/deps.sh --tools test|ci   the programs that step installs, one per line (the
#                                        tests' skips for "missing tool: X" are checked
#                                        against them)
set -e
need=""
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() { [ -e "$1" ]; }
want() { need="$need $1"; }

# The programs the tests run besides qorvex, each with the package that brings it.
test_tools="bash:bash losetup:mount mount:mount umount:mount unshare:util-linux setsid:util-linux
setpriv:util-linux mkfs.ext2:e2fsprogs mkfs.ext3:e2fsprogs mkfs.ext4:e2fsprogs truncate:coreutils
cpack:cmake dpkg-deb:dpkg"
# CI runs lintian on the package as well.
ci_tools="lintian:lintian"

want_tools() {
  for pair in $1; do
    have_cmd "${pair%%:*}" || want "${pair#*:}"
  done
}

product() {
  have_cmd cmake || want cmake
  have_cmd g++ || want g++
  have_cmd make || want make
  have_cmd python3 || want python3
  have_cmd gzip || want gzip
}

case "${1:-product}" in
--tools)
  case "$2" in
  test) list=$test_tools ;;
  ci) list="$test_tools $ci_tools" ;;
  *) echo "usage: tools/deps.sh --tools test|ci" >&2; exit 2 ;;
  esac
  for pair in $list; do echo "${pair%%:*}"; done
  exit 0
  ;;
product | build)
  product
  ;;
package)
  product
  have_cmd dpkg-deb || want dpkg
  ;;
test | ci)
  product
  have_file /usr/include/gtest/gtest.h || want libgtest-dev
  want_tools "$test_tools"
  [ "$1" = ci ] && want_tools "$ci_tools"
  ;;
bench)
  have_cmd hyperfine || want hyperfine
  have_cmd busybox || want busybox
  have_file /usr/include/benchmark/benchmark.h || want libbenchmark-dev
  have_cmd hexdump || want bsdextrautils
  have_cmd python3 || want python3
  have_file /usr/bin/time || want time
  ;;
fuzz)
  have_cmd clang++ || want clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || want libclang-rt-dev
  ;;
*)
  echo "usage: tools/deps.sh product|package|test|ci|bench|fuzz" >&2
  exit 2
  ;;
esac

# Each package once.
need=$(printf '%s\n' $need | sort -u | tr '\n' ' ')
need=${need% }
[ -z "${need# }" ] && exit 0
if [ "$(id -u)" = 0 ] && have_cmd apt-get; then
  echo "installing: $need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $need >/dev/null
else
  echo "missing packages; install them with:"
  echo "  sudo apt-get install -y $need"
  exit 1
fi
