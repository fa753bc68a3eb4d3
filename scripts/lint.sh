#!/usr/bin/env bash
# Format and lint check of the lines a change adds: clang-format (.clang-format) and clang-tidy
# (.clang-tidy) look only at those lines, so the tree is brought to the style file by file as it is
# touched, never at once. Any finding fails the check (exit 1); the format part prints the diff that
# would fix it (apply with --fix).
#
# The change: the working tree against the last commit's first parent, so in a clean clone it is
# the last commit (for a merge, all that the merge brings in), and uncommitted edits count too. With
# BASE (a branch or commit) it is everything since the merge base with BASE, e.g. `main` for a whole
# branch. A clone without the parent (a shallow or single-commit one) cannot tell the change: the
# check says so and passes. Only *.cpp and *.h count; tests/build/lint_check holds faults on purpose.
#
# Usage: scripts/lint.sh [--build DIR] [--fix] [--format-only] [BASE]
#        scripts/lint.sh [--build DIR] --diff FILE --root DIR    (a given diff; the fixture tests)
# DIR is a configured build folder (its compile_commands.json, default build-test); clang-tidy reads
# sources whose generated files exist, so build first (scripts/test.sh does).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
format=clang-format-19
tidy=clang-tidy-16
fix=0 tidy_on=1 diff_file="" diff_root="" base=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --fix) fix=1; shift ;;
    --format-only) tidy_on=0; shift ;;
    --diff) diff_file="$2"; shift 2 ;;
    --root) diff_root="$2"; shift 2 ;;
    -*) echo "lint: unknown option $1" >&2; exit 2 ;;
    *) base="$1"; shift ;;
  esac
done

for tool in $format clang-format-diff-19 $( [ "$tidy_on" = 1 ] && echo $tidy ); do
  if ! command -v "$tool" >/dev/null; then
    echo "lint: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 2
  fi
done

diff="$(mktemp)"
trap 'rm -f "$diff"' EXIT
if [ -n "$diff_file" ]; then
  cp "$diff_file" "$diff"
  cd "${diff_root:-$root}"
  echo "lint: the diff $diff_file"
else
  cd "$root"
  if [ -n "$base" ]; then
    if ! from="$(git merge-base "$base" HEAD 2>/dev/null)"; then
      echo "lint: no merge base of '$base' and HEAD" >&2
      exit 2
    fi
  elif ! from="$(git rev-parse -q --verify 'HEAD^1^{commit}')"; then
    echo "lint: the last commit's parent is not in this clone (shallow or single commit): nothing to compare, check skipped"
    exit 0
  fi
  git diff -U0 --no-color --no-ext-diff --diff-filter=d -M "$from" -- '*.cpp' '*.h' \
    ':(exclude)tests/build/lint_check/**' > "$diff"
  echo "lint: the change since $(git log -1 --format='%h %s' "$from" | cut -c1-80)"
fi

if [ ! -s "$diff" ]; then
  echo "lint: no C++ lines added"
  exit 0
fi
echo "lint: $(grep -c '^+++ ' "$diff") file(s), $(grep -c '^+[^+]\|^+$' "$diff") line(s) added"

status=0
start=$(date +%s)
if [ "$fix" = 1 ]; then
  clang-format-diff-19 -p1 -binary "$(command -v $format)" -i < "$diff"
  echo "lint: formatted the added lines in place"
elif ! out="$(clang-format-diff-19 -p1 -binary "$(command -v $format)" < "$diff")"; then
  printf '%s\n' "$out"
  echo "lint: format: the lines above differ from .clang-format (scripts/lint.sh --fix rewrites them)"
  status=1
else
  echo "lint: format clean"
fi

if [ "$tidy_on" = 1 ]; then
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json: configure the build first" >&2
    exit 2
  fi
  python3 "$root/scripts/tidy_diff.py" --build "$build" --root "$PWD" --tidy "$tidy" -j "$(nproc)" < "$diff" \
    || status=1
fi
echo "lint: done in $(( $(date +%s) - start )) s"
exit $status
