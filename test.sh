#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   ./test.sh          all tests (unit, e2e, gui) in build/
#   ./test.sh --asan   the libraries without the window, with Address- and
#                      UndefinedBehaviorSanitizer, in build-asan/
#   ./test.sh --fuzz   the libFuzzer targets, built with clang in build-fuzz/,
#                      each run for FUZZ_SECONDS (default 30)
#   ./test.sh --package  the Debian package from build/ (built as for all,
#                      so after ./test.sh nothing is built again), checked
#                      by scripts/package --check
set -euo pipefail
cd "$(dirname "$0")"

mode=all
case "${1:-}" in
  "") ;;
  --asan) mode=asan ;;
  --fuzz) mode=fuzz ;;
  --package) mode=package ;;
  *) echo "usage: $0 [--asan|--fuzz|--package]" >&2; exit 2 ;;
esac

scripts/setup
jobs=$(nproc)
# Paths relative to the checkout, so a clone in another folder reuses the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen

case "$mode" in
  all)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j "$jobs"
    cd build && ctest --output-on-failure -j "$jobs" --timeout 300
    ;;
  package)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    scripts/package --check
    ;;
  asan)
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNIX_GUI=OFF -DVORNIX_SANITIZE=ON -DVORNIX_BENCH=OFF
    cmake --build build-asan -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
  fuzz)
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORNIX_GUI=OFF -DVORNIX_FUZZ=ON -DVORNIX_TESTS=OFF -DVORNIX_BENCH=OFF
    cmake --build build-fuzz -j "$jobs"
    seconds=${FUZZ_SECONDS:-30}
    mkdir -p build-fuzz/corpus build-fuzz/artifacts
    for target in build-fuzz/bin/fuzz_*; do
      name=$(basename "$target")
      mkdir -p "build-fuzz/corpus/$name"
      seeds=()
      [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
      echo "== $name for ${seconds}s"
      "$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ \
      "build-fuzz/corpus/$name" "${seeds[@]}"
    done
    ;;
esac
