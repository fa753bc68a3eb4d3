#!/usr/bin/env python3
"""Start-up of the program beside a Qt Widgets hello world showing the same Chinese texts.

Builds the hello world and the probe (startup_probe.c) into a temporary folder, starts an Xvfb
display of its own, then starts the program and the hello in turn (program, hello, program, ...),
each with a fresh HOME, and reports the medians and the ratios taken pair by pair: the time from
the start to the first map of the window, the resident memory at the welcome page (after a settle
time) and the shared objects mapped then.

  tests/benchmarks/startup/startup_benchmark.py build-release/bin/corvalane [--runs 9] [--settle-ms 3000]
      [--before OTHER]   (another build of the program, started in the same turns: before and after)

Run it on a Release build (the development service need not run: the welcome page asks nothing).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def build(folder):
    hello = os.path.join(folder, "startup_hello")
    probe = os.path.join(folder, "startup_probe")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["c++", "-std=c++17", "-O2", "-fPIC", os.path.join(HERE, "startup_hello.cpp"), "-o", hello] + flags,
                   check=True)
    subprocess.run(["cc", "-O2", os.path.join(HERE, "startup_probe.c"), "-o", probe, "-lX11"], check=True)
    return hello, probe


def run(probe, program, settle_ms, env):
    home = tempfile.mkdtemp(prefix="startup-home-")
    try:
        out = subprocess.run([probe, str(settle_ms), program], env=dict(env, HOME=home), capture_output=True,
                             text=True, timeout=120)
        if out.returncode != 0:
            raise RuntimeError(f"{program}: {out.stderr.strip()}")
        return {k: float(v) for k, v in (part.split("=") for part in out.stdout.split())}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--settle-ms", type=int, default=3000)
    parser.add_argument("--display", default=":97")
    parser.add_argument("--before", help="another build of the program, measured in the same turns")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="startup-bench-")
    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        hello, probe = build(work)
        time.sleep(1)
        env = dict(os.environ, DISPLAY=args.display, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        # One start of each first, not counted: the page cache holds both afterwards.
        run(probe, args.program, 500, env)
        run(probe, hello, 500, env)
        if args.before:
            run(probe, args.before, 500, env)
        ours, theirs, before = [], [], []
        for _ in range(args.runs):
            ours.append(run(probe, args.program, args.settle_ms, env))
            theirs.append(run(probe, hello, args.settle_ms, env))
            if args.before:
                before.append(run(probe, args.before, args.settle_ms, env))
        rows = [("start -> first map (ms)", "map_ms", 1), ("RSS at the welcome page (MiB)", "rss_settled_kib", 1024),
                ("shared objects mapped", "libraries", 1)]
        print(f"{'':32} {'program':>9} {'hello':>9} {'ratio':>7}   ({args.runs} interleaved runs, medians)")
        for name, measured in [("program", ours)] + ([("before", before)] if before else []):
            if before:
                print(name)
            for title, key, scale in rows:
                a = statistics.median(r[key] / scale for r in measured)
                b = statistics.median(r[key] / scale for r in theirs)
                ratio = statistics.median(x[key] / y[key] for x, y in zip(measured, theirs))
                spread = f"[{min(r[key] for r in measured) / scale:.0f}-{max(r[key] for r in measured) / scale:.0f}]"
                print(f"{title:32} {a:9.1f} {b:9.1f} {ratio:6.2f}x   {name} {spread}")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
