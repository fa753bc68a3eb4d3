#!/usr/bin/env python3
"""Transfers of the project's HTTP client against the curl command, and envelope decoding against
nlohmann's parser, each compared in the same run with the runs interleaved in random order.

Starts the sink server (sink_server.c) on loopback, makes the files, then for every round runs
each (pattern, tool) pair once in a shuffled order:
  post       1 GiB streamed POST (curl -T file -X POST)
  multipart  the same file as a multipart part (curl -F)
  chunks     1,024 sequential 1 MiB POSTs on one connection (curl --next, one process, -T per chunk)
  small      200 sequential 1 KB JSON POSTs, median latency (curl --next, time_total of each)
  download   a 1 GiB GET read and dropped (curl -o /dev/null)
  transfer   the same GET through the download transfer service: to disk with SHA-256 while
             streaming (curl piped into sha256sum)
and once, after the rounds: two such transfers at once (the longest event-loop stall), and one
paused at --resume-mib and resumed (the pause's delay and the bytes fetched after it).
and finally benchmark_envelope with repetitions and random interleaving. Prints a Markdown table
of medians with the ratio to the reference (throughput ratio: higher is better; latency and time
ratio: lower is better), plus the project client's longest event-loop stall and memory growth.

  tests/benchmarks/transfer_benchmark.py --bin build-release/bin [--rounds 5] [--size-mib 1024]
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def make_files(folder, size_mib):
    big = os.path.join(folder, "big.bin")
    with open(big, "wb") as out:
        block = os.urandom(4 * MIB)
        for _ in range(size_mib // 4):
            out.write(block)
            block = block[1:] + block[:1]  # not one repeated block
        out.write(os.urandom((size_mib % 4) * MIB))
    chunk = os.path.join(folder, "chunk.bin")
    with open(chunk, "wb") as out:
        out.write(os.urandom(MIB))
    small = os.path.join(folder, "small.json")
    with open(small, "w", encoding="utf-8") as out:
        records = [{"id": i, "name": "监测点位 %d" % i, "value": i * 0.5, "ok": i % 2 == 0} for i in range(14)]
        json.dump({"records": records}, out, ensure_ascii=False)
    return big, chunk, small


def curl_sequence(folder, url, path, count, content_type, streamed):
    """A curl config of `count` POSTs of the file on one connection; prints time_total of each.
    Streamed bodies are read from the file during each transfer (as an upload reads each chunk);
    otherwise the command loads the file when it reads the config."""
    config = os.path.join(folder, "sequence-%d.curl" % count)
    with open(config, "w", encoding="utf-8") as out:
        for i in range(count):
            if i:
                out.write("next\n")
            out.write('url = "%s"\n' % url)
            if streamed:
                out.write('upload-file = "%s"\nrequest = "POST"\n' % path)
            else:
                out.write('data-binary = "@%s"\n' % path)
            out.write('header = "Content-Type: %s"\n' % content_type)
            out.write('header = "Expect:"\n')
            out.write('output = "/dev/null"\n')
            out.write('write-out = "%{time_total}\\n"\n')
    return config


def run_curl(args):
    started = time.perf_counter()
    done = subprocess.run(["curl", "-sS", "--fail"] + args, check=True, capture_output=True, text=True)
    wall = time.perf_counter() - started
    times = [float(line) for line in done.stdout.split()]
    return times, wall


def run_curl_hashed(url):
    started = time.perf_counter()
    subprocess.run("curl -sS --fail '%s' | sha256sum" % url, shell=True, check=True, capture_output=True, text=True)
    wall = time.perf_counter() - started
    return [wall], wall


def run_client(binary, args):
    done = subprocess.run([binary] + args, check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="folder with benchmark_transfer_client, sink_server and benchmark_envelope")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--chunks", type=int, default=1024)
    parser.add_argument("--small", type=int, default=200)
    parser.add_argument("--envelope-repetitions", type=int, default=10)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--resume-mib", type=int, default=None, help="where the resumed transfer pauses (default 7/8 of the file)")
    parser.add_argument("--patterns", default="post,multipart,chunks,small,download,transfer",
                        help="comma-separated patterns of the rounds (default: all)")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    client = os.path.join(options.bin, "benchmark_transfer_client")
    sink_binary = os.path.join(options.bin, "sink_server")
    envelope = os.path.join(options.bin, "benchmark_envelope")

    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix="veltro-bench-") as folder:
        big, chunk, small = make_files(folder, options.size_mib)
        sink = subprocess.Popen([sink_binary, big], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(sink.stdout.readline())
            base = "http://127.0.0.1:%d" % port
            chunk_config = curl_sequence(folder, base + "/chunk", chunk, options.chunks, "application/octet-stream", True)
            small_config = curl_sequence(folder, base + "/small", small, options.small, "application/json", False)
            size = os.path.getsize(big)
            patterns = {
                "post": (lambda: run_client(client, ["post", base + "/upload", big]),
                         lambda: run_curl(["-T", big, "-X", "POST", "-H", "Content-Type: application/octet-stream",
                                           "-H", "Expect:", "-o", "/dev/null", "-w", "%{time_total}\n",
                                           base + "/upload"])),
                "multipart": (lambda: run_client(client, ["multipart", base + "/upload", big]),
                              lambda: run_curl(["-F", "kind=report", "-F",
                                                "file=@%s;type=application/octet-stream;filename=big.bin" % big,
                                                "-H", "Expect:", "-o", "/dev/null", "-w", "%{time_total}\n",
                                                base + "/upload"])),
                "chunks": (lambda: run_client(client, ["chunks", base + "/chunk", chunk, str(options.chunks)]),
                           lambda: run_curl(["-K", chunk_config])),
                "small": (lambda: run_client(client, ["small", base + "/small", small, str(options.small)]),
                          lambda: run_curl(["-K", small_config])),
                "download": (lambda: run_client(client, ["download", base + "/download"]),
                             lambda: run_curl(["-o", "/dev/null", "-w", "%{time_total}\n", base + "/download"])),
                "transfer": (lambda: run_client(client, ["transfer", base + "/download", "1"]),
                             lambda: run_curl_hashed(base + "/download")),
            }
            chosen = [name.strip() for name in options.patterns.split(",") if name.strip()]
            patterns = {name: patterns[name] for name in chosen}
            results = {(name, tool): [] for name in patterns for tool in ("client", "curl")}
            idle = []  # the stalls of an event loop with nothing to do: the machine's own share
            for round_index in range(options.rounds):
                order = [(name, tool) for name in patterns for tool in ("client", "curl")] + [("idle", "client")]
                rng.shuffle(order)
                for name, tool in order:
                    if name == "idle":
                        idle.append(run_client(client, ["idle", "1"])["max_stall_ms"])
                        continue
                    ours, reference = patterns[name]
                    results[(name, tool)].append(ours() if tool == "client" else reference())
                print("round %d of %d done" % (round_index + 1, options.rounds), file=sys.stderr)
            pair = run_client(client, ["transfer", base + "/download", "2"])
            resume_mib = options.resume_mib if options.resume_mib is not None else max(1, options.size_mib * 7 // 8)
            resumed = run_client(client, ["resume", base + "/download", str(resume_mib)])
        finally:
            sink.stdin.close()
            sink.wait(timeout=10)

    rows = []
    stalls = []
    memory = []
    for name in ("post", "multipart", "chunks", "download", "transfer"):
        if name not in patterns:
            continue
        ours = [r["seconds"] for r in results[(name, "client")]]
        if name == "chunks":
            # The transfers' own time: the command's start and its reading of the config are left out,
            # while the client's figure includes reading every chunk and making every request.
            theirs = [sum(times) for times, _ in results[(name, "curl")]]
            moved = options.chunks * MIB
        else:
            theirs = [times[0] for times, _ in results[(name, "curl")]]
            moved = results[(name, "client")][0]["bytes"]
        ours_rate = moved / MIB / statistics.median(ours)
        curl_rate = moved / MIB / statistics.median(theirs)
        rows.append((name, "%.0f MiB/s" % ours_rate, "curl %.0f MiB/s" % curl_rate, "%.2fx" % (ours_rate / curl_rate)))
        stalls += [r["max_stall_ms"] for r in results[(name, "client")]]
        memory += [r["rss_growth_mib"] for r in results[(name, "client")]]
    if "small" in patterns:
        ours_small = statistics.median(r["median_ms"] for r in results[("small", "client")])
        curl_small = statistics.median(statistics.median(times) * 1000 for times, _ in results[("small", "curl")])
        rows.append(("small", "%.3f ms median" % ours_small, "curl %.3f ms" % curl_small,
                     "%.2fx" % (ours_small / curl_small)))
        stalls += [r["max_stall_ms"] for r in results[("small", "client")]]

    envelope_rows = []
    if os.path.exists(envelope):
        done = subprocess.run([envelope, "--benchmark_repetitions=%d" % options.envelope_repetitions,
                               "--benchmark_enable_random_interleaving=true", "--benchmark_format=json",
                               "--benchmark_report_aggregates_only=true"],
                              check=True, capture_output=True, text=True)
        medians = {}
        for entry in json.loads(done.stdout)["benchmarks"]:
            if entry.get("aggregate_name") == "median":
                medians[entry["run_name"]] = entry["cpu_time"]
        for megabytes in (1, 10):
            ours = medians.get("BM_EnvelopeDecode/%d" % megabytes)
            theirs = medians.get("BM_NlohmannParseAlone/%d" % megabytes)
            if ours and theirs:
                envelope_rows.append(("envelope %d MB" % megabytes, "%.2f ms CPU" % ours,
                                      "nlohmann %.2f ms" % theirs, "%.2fx" % (ours / theirs)))

    load_after = os.getloadavg()
    print("| What | Client | Reference | Ratio |")
    print("|---|---|---|---|")
    for row in rows + envelope_rows:
        print("| %s | %s | %s | %s |" % row)
    print()
    print("rounds: %d, file: %d MiB; longest event-loop stall of the client during transfers: %.1f ms "
          "(median of the runs' longest %.1f ms; an idle event loop on the same machine, 1 s: longest %.1f ms, "
          "median %.1f ms); resident memory growth: at most %.1f MiB; load average before/after: %.1f/%.1f"
          % (options.rounds, options.size_mib, max(stalls), statistics.median(stalls), max(idle),
             statistics.median(idle), max(memory), load_before[0], load_after[0]))
    print("two transfers at once: %.0f MiB/s together, longest event-loop stall %.1f ms, memory growth %.1f MiB; "
          "paused at %d MiB: pause took %.1f ms, %.1f MiB fetched after resuming (of %.1f MiB)"
          % (pair["bytes"] / MIB / pair["seconds"], pair["max_stall_ms"], pair["rss_growth_mib"], resume_mib,
             resumed["pause_ms"], resumed["resumed_bytes"] / MIB, resumed["bytes"] / MIB))


if __name__ == "__main__":
    main()
