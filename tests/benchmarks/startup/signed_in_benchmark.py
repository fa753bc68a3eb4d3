#!/usr/bin/env python3
"""Resident memory signed in and idle on the home, no web view open, beside the hello world.

Starts an Xvfb display and the development service of its own, then in turn (program, hello,
program, ...) the program with a fresh HOME, signs in as a person would (xdotool: 登录企业工作台,
密码登录, the demo account, the agreement, 登录; the window's place and size are the program's
own, so the points are fixed), waits on the home for the idle time and reads the resident memory;
the hello world is read after the same time. Medians and the ratio pair by pair.

  tests/benchmarks/startup/signed_in_benchmark.py build-release/bin/corvalane \
      --service build-test/bin/veltro_dev_service [--runs 5] [--idle-s 60]

Run it on a Release build; the screenshot of the last run's home is left in the work folder.
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from startup_benchmark import build  # noqa: E402

# Points on the 1600x900 display, the window at (10, 10) and 1280x720.
WELCOME_LOGIN = (234, 441)
PASSWORD_MODE = (489, 331)
PHONE = (647, 408)
PASSWORD = (620, 487)
AGREEMENT = (455, 529)
SUBMIT = (811, 575)


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def xdo(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True)


def click(env, point):
    xdo(env, "mousemove", str(point[0]), str(point[1]), "click", "1")
    time.sleep(0.4)


def run(program, env, idle_s, sign_in, shot=None):
    home = tempfile.mkdtemp(prefix="signed-in-home-")
    process = subprocess.Popen([program], env=dict(env, HOME=home), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(4)
        if sign_in:
            click(env, WELCOME_LOGIN)
            time.sleep(1)
            click(env, PASSWORD_MODE)
            click(env, PHONE)
            xdo(env, "type", "--delay", "20", "13800000001")
            click(env, PASSWORD)
            xdo(env, "type", "--delay", "20", "Demo@2026")
            click(env, AGREEMENT)
            click(env, SUBMIT)
        time.sleep(idle_s)
        if shot:
            subprocess.run(["import", "-window", "root", shot], env=env)
        return rss_kib(process.pid)
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
        shutil.rmtree(home, ignore_errors=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--service", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-s", type=int, default=60)
    parser.add_argument("--display", default=":96")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="signed-in-bench-")
    port = free_port()
    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    service = subprocess.Popen([args.service, "--port", str(port)], env=dict(os.environ, HOME=work),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        hello, _ = build(work)
        time.sleep(1)
        env = dict(os.environ, DISPLAY=args.display, QT_QPA_PLATFORM="xcb",
                   VELTRO_DEV_SERVICE_ORIGIN=f"http://127.0.0.1:{port}")
        env.pop("WAYLAND_DISPLAY", None)
        ours, theirs = [], []
        for i in range(args.runs):
            shot = os.path.join(work, "home.png") if i == args.runs - 1 else None
            ours.append(run(args.program, env, args.idle_s, True, shot) / 1024)
            theirs.append(run(hello, env, args.idle_s, False) / 1024)
        ratio = statistics.median(a / b for a, b in zip(ours, theirs))
        print(f"RSS signed in, idle {args.idle_s} s (MiB): program {statistics.median(ours):.1f} "
              f"[{min(ours):.1f}-{max(ours):.1f}], hello {statistics.median(theirs):.1f}, ratio {ratio:.2f}x "
              f"({args.runs} interleaved runs, medians); last home: {work}/home.png")
    finally:
        service.terminate()
        xvfb.terminate()


if __name__ == "__main__":
    main()
