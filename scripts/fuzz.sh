#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for the given number of seconds (default 60), three at a time, starting from its seed
# corpus in tests/fuzz/corpus/<target>/. An input that crashes, trips a sanitizer or an invariant, or
# takes longer than 1 s fails the run; the path of the saved input is printed.
# Usage: scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="$root/build-fuzz"
jobs="$(nproc)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRO_BUILD_FUZZERS=ON \
  -DVELTRO_BUILD_TESTS=OFF -DVELTRO_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C "$build" -j "$jobs" veltro_fuzzers

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work"

run_one() {
  local name="$1" out="$work/$1"
  mkdir -p "$out/corpus"
  # New inputs go to the run's own corpus; the seeds in the repository are only read.
  # ASan hands freed memory back to the system in the middle of an input; on a busy machine that
  # madvise alone has stalled an input past the 1 s limit, so freed memory stays with the process.
  if ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:allocator_release_to_os_interval_ms=-1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/bin/$name" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" "$root/tests/fuzz/corpus/$name" \
      >"$out/log" 2>&1; then
    echo "fuzz: $name ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $name FAILED; input: $(ls "$out"/crash-* "$out"/timeout-* "$out"/oom-* "$out"/leak-* 2>/dev/null | head -1)"
    tail -n 40 "$out/log"
    return 1
  fi
}
export -f run_one
export work build seconds root

status=0
printf '%s\n' "${targets[@]}" | xargs -P 3 -I{} bash -c 'run_one "$@"' _ {} || status=1
exit "$status"
