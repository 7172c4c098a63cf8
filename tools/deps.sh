#!/bin/sh
# Installs what a build step needs when it is missing (as root), or says how.
# Usage: tools/deps.sh build|product|bench|fuzz
set -e
need=""
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() { [ -e "$1" ]; }
want() { need="$need $1"; }

case "${1:-build}" in
product)
  have_cmd cmake || want cmake
  have_cmd g++ || want g++
  have_cmd make || want make
  have_cmd python3 || want python3
  have_cmd dpkg-deb || want dpkg
  ;;
build)
  have_cmd cmake || want cmake
  have_cmd g++ || want g++
  have_cmd make || want make
  have_file /usr/include/gtest/gtest.h || want libgtest-dev
  have_cmd python3 || want python3
  have_cmd bash || want bash
  ;;
bench)
  have_cmd hyperfine || want hyperfine
  have_cmd busybox || want busybox
  have_cmd toybox || want toybox
  have_file /usr/include/benchmark/benchmark.h || want libbenchmark-dev
  have_cmd hexdump || want bsdextrautils
  have_cmd python3 || want python3
  have_file /usr/bin/time || want time
  have_cmd tree || want tree
  ;;
fuzz)
  have_cmd clang++ || want clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || want libclang-rt-dev
  ;;
esac

[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ] && have_cmd apt-get; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $need >/dev/null
else
  echo "missing build packages; install them with:"
  echo "  sudo apt-get install -y$need"
  exit 1
fi
