#!/usr/bin/env python3
"""Runs clang-tidy on the lines a unified diff (standard input, paths as in `git diff`) adds.

Each changed source in the compile database is one clang-tidy run, limited to its added lines; a
changed header is checked through its own .cpp or, failing that, through a source that includes it.
Files that no source of the database reaches (the Windows-only helpers, scripts' fixtures) are named
and skipped. Prints each finding and exits 1 if there is one.

Usage: tidy_diff.py --build DIR [--root DIR] [--tidy BINARY] [-j N] < diff
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SOURCE = re.compile(r'\.(cpp|cc|cxx|c)$')
HEADER = re.compile(r'\.(h|hpp)$')


def added_lines(diff):
    """{path: [[first, last], ...]} of the lines the diff adds (its '+' side)."""
    lines, name = {}, None
    for line in diff.splitlines():
        if line.startswith('+++ '):
            path = line[4:].split('\t')[0].strip().strip('"')
            name = None if path == '/dev/null' else re.sub(r'^[ab]/', '', path)
            continue
        hunk = re.match(r'^@@ -\S+ \+(\d+)(?:,(\d+))? @@', line)
        if hunk and name:
            first, count = int(hunk.group(1)), int(hunk.group(2) or 1)
            if count:
                lines.setdefault(name, []).append([first, first + count - 1])
    return lines


def load_database(build, scratch):
    """The build's compile commands, without the precompiled header when it is not built yet: the
    header it was made from is included instead, so a configured but unbuilt folder works too."""
    with open(os.path.join(build, 'compile_commands.json')) as f:
        entries = json.load(f)
    for entry in entries:
        args = entry.get('arguments') or shlex.split(entry['command'])
        out = []
        i = 0
        while i < len(args):
            if args[i:i + 2] == ['-Xclang', '-include-pch'] and i + 3 < len(args) and \
                    not os.path.exists(args[i + 3]):
                i += 4
                continue
            out.append(args[i])
            i += 1
        entry.pop('command', None)
        entry['arguments'] = out
    with open(os.path.join(scratch, 'compile_commands.json'), 'w') as f:
        json.dump(entries, f)
    return {os.path.realpath(e['file']) for e in entries}


def including_source(header, sources, root):
    """A source of the database that includes the header: its own .cpp first, then any other."""
    stem = os.path.splitext(header)[0]
    for ext in ('.cpp', '.cc', '.cxx'):
        if stem + ext in sources:
            return stem + ext
    base = os.path.basename(header)
    pattern = re.compile(r'^\s*#\s*include\s*"([^"]*' + re.escape(base) + r')"', re.M)
    for source in sorted(sources):
        if not source.startswith(root + os.sep):
            continue
        try:
            with open(source, errors='replace') as f:
                text = f.read()
        except OSError:
            continue
        for m in pattern.finditer(text):
            if header.endswith(os.sep + m.group(1)) or \
                    os.path.realpath(os.path.join(os.path.dirname(source), m.group(1))) == header:
                return source
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True, help='folder with compile_commands.json')
    parser.add_argument('--root', default='.', help='folder the diff\'s paths are relative to')
    parser.add_argument('--tidy', default='clang-tidy-16')
    parser.add_argument('-j', type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    changed = {os.path.realpath(os.path.join(root, name)): ranges
               for name, ranges in added_lines(sys.stdin.read()).items()
               if SOURCE.search(name) or HEADER.search(name)}
    if not changed:
        print('tidy: no C++ lines added')
        return 0

    with tempfile.TemporaryDirectory(prefix='tidy-diff-') as scratch:
        sources = load_database(args.build, scratch)
        runs = {}  # source -> the files whose added lines its run reports
        skipped = []
        for path in sorted(changed):
            if path in sources:
                runs.setdefault(path, set()).add(path)
            elif HEADER.search(path) and (source := including_source(path, sources, root)):
                runs.setdefault(source, set()).add(path)
            else:
                skipped.append(path)
        for path in skipped:
            print(f'tidy: skipped {os.path.relpath(path, root)}: no source of the build reaches it')

        def run(source):
            files = sorted(runs[source])
            line_filter = json.dumps([{'name': f, 'lines': changed[f]} for f in files])
            headers = [f for f in files if f != source]
            command = [args.tidy, '-p', scratch, '--quiet', '--line-filter=' + line_filter,
                       '--header-filter=' + ('^(' + '|'.join(re.escape(h) for h in headers) + ')$'
                                             if headers else '^$'),
                       source]
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            return source, done.returncode, done.stdout

        findings = 0
        with ThreadPoolExecutor(max_workers=max(1, min(args.j, len(runs) or 1))) as pool:
            for source, code, output in pool.map(run, sorted(runs)):
                shown = [l for l in output.splitlines()
                         if not re.match(r'^\d+ (warnings?|errors?)( and \d+ errors?)? generated\.$', l)
                         and not l.startswith(('Suppressed ', 'Use -header-filter', 'Found compiler error'))]
                hits = [l for l in shown if re.search(r': (warning|error): ', l)]
                if hits or code != 0:
                    findings += max(1, len(hits))
                    print('\n'.join(shown))
        print(f'tidy: {len(runs)} source(s) checked, {findings} finding(s)')
        return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main())
