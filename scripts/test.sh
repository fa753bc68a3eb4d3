#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
start=$(date +%s)
"$root/scripts/setup.sh"

echo "== build"
"$root/scripts/build.sh" "$root/build" -DVELTRO_BUILD_TESTS=ON -DVELTRO_BUILD_BENCHMARKS=ON
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" -LE benchmark

echo "== sanitizer build"
"$root/scripts/build.sh" "$root/build-asan" -DVELTRO_BUILD_TESTS=ON -DVELTRO_BUILD_BENCHMARKS=OFF \
  -DVELTRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== sanitizer tests"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE benchmark

echo "== done in $(( $(date +%s) - start )) s"
