#!/usr/bin/env bash
# Installs what is needed, builds and runs every test. One build with AddressSanitizer and
# UndefinedBehaviorSanitizer, so every test also checks memory and undefined behaviour; the benchmarks
# are built there too (so they keep compiling) but run only on request, in a Release build.
# Before the tests, scripts/lint.sh checks the format (clang-format) and lint (clang-tidy) of the
# lines the change adds: in a clean clone, the last commit against its first parent (for a merge,
# all that the merge brings in); a clone without that parent (shallow, one commit) skips the check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
start=$(date +%s)
"$root/scripts/setup.sh"

echo "== build"
"$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Debug -DVELTRO_BUILD_TESTS=ON \
  -DVELTRO_BUILD_BENCHMARKS=ON -DVELTRO_SANITIZE=ON
echo "== built in $(( $(date +%s) - start )) s"

echo "== format and lint of the change"
"$root/scripts/lint.sh" --build "$root/build-test"

echo "== tests"
ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs" -LE benchmark --timeout 300

echo "== fuzz targets, 20 s each"
"$root/scripts/fuzz.sh" 20

echo "== windows helper and services (mingw-w64, Wine)"
"$root/scripts/win32_check.sh" "$root/build-win32"

echo "== done in $(( $(date +%s) - start )) s"
