#!/usr/bin/env python3
"""Resident memory signed in and idle on the home, no web view open, beside the hello world.

Starts an Xvfb display and the development service of its own, then in turn (program, hello,
program, ...) the program with a fresh HOME, signs in as a person would (xdotool: 登录企业工作台,
密码登录, the demo account, the agreement, 登录; the window's place and size are the program's
own, so the points are fixed), waits on the home for the idle time and reads the resident memory;
the hello world is read after the same time. Medians and the ratio pair by pair. Then, in the
program's run, the first web view of the run: 运行记录, then a record's row, whose report page is
a web view; the time from that click to the page's "ready" (the log's monotonic time stamps; the
engine module loads in between), and the module's own load time from its log line.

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
RECORDS_TAB = (305, 154)
RECORD_ROW = (374, 557)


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


def boot_seconds():
    return time.clock_gettime(time.CLOCK_MONOTONIC)


def run(program, env, idle_s, sign_in, shot=None):
    home = tempfile.mkdtemp(prefix="signed-in-home-")
    log = os.path.join(home, "log.txt")
    with open(log, "w") as out:
        process = subprocess.Popen([program], env=dict(env, HOME=home), stdout=out, stderr=subprocess.STDOUT)
    web = {}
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
        rss = rss_kib(process.pid)
        if sign_in:
            click(env, RECORDS_TAB)
            time.sleep(3)
            clicked = boot_seconds()
            xdo(env, "mousemove", str(RECORD_ROW[0]), str(RECORD_ROW[1]), "click", "1")
            time.sleep(15)
            with open(log, errors="replace") as lines:
                for line in lines:
                    stamp, _, text = line.strip().partition(" ")
                    if not stamp.replace(".", "", 1).isdigit():
                        continue
                    if "web engine module loaded in" in text:
                        web["module_ms"] = float(text.split("loaded in")[1].split()[0])
                    elif "ready" in text and "web view of" in text and "ready_ms" not in web:
                        web["ready_ms"] = (float(stamp) - clicked) * 1000
        if shot:
            subprocess.run(["import", "-window", "root", shot], env=env)
        return rss, web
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
                   VELTRO_DEV_SERVICE_ORIGIN=f"http://127.0.0.1:{port}", QTWEBENGINE_DISABLE_SANDBOX="1",
                   QT_MESSAGE_PATTERN="%{time boot} %{message}",
                   QT_LOGGING_RULES="*.debug=false;Kit.debug=true;WebView.info=true")
        env.pop("WAYLAND_DISPLAY", None)
        ours, theirs, webs = [], [], []
        for i in range(args.runs):
            shot = os.path.join(work, "web.png") if i == args.runs - 1 else None
            rss, web = run(args.program, env, args.idle_s, True, shot)
            ours.append(rss / 1024)
            webs.append(web)
            theirs.append(run(hello, env, args.idle_s, False)[0] / 1024)
        ratio = statistics.median(a / b for a, b in zip(ours, theirs))
        print(f"RSS signed in, idle {args.idle_s} s (MiB): program {statistics.median(ours):.1f} "
              f"[{min(ours):.1f}-{max(ours):.1f}], hello {statistics.median(theirs):.1f}, ratio {ratio:.2f}x "
              f"({args.runs} interleaved runs, medians)")
        for key, title in (("ready_ms", "first web view, click to ready (ms)"), ("module_ms", "engine module load (ms)")):
            values = [w[key] for w in webs if key in w]
            if values:
                print(f"{title}: median {statistics.median(values):.0f} [{min(values):.0f}-{max(values):.0f}] "
                      f"({len(values)} of {args.runs} runs)")
        print(f"last run's web view: {work}/web.png; load average {os.getloadavg()[0]:.1f}")
    finally:
        service.terminate()
        xvfb.terminate()


if __name__ == "__main__":
    main()
