#!/usr/bin/env python3
"""Three resumable uploads at once through the upload queue against three curl commands sending the
same chunk requests at once, on the same loopback sink server, the runs interleaved in random order.

The queue (benchmark_upload_queue_client) hashes each file, opens its upload session, sends every
chunk as a multipart request with its digest and completes the session, three files at a time. The
reference is three curl processes started together, each sending the same session start, the same
multipart chunk requests (fields and the chunk's bytes, read from a file per chunk) and the same
completion on one connection; their digests are computed beforehand, outside the timing.

Prints a Markdown table of medians with the throughput ratio (higher is better), and the queue's
longest event-loop stall, resident memory growth per upload in chunks, its most change
notifications within one second per upload, and the time until every upload has sent its first
bytes (the whole-file hashing and the start steps).

  tests/benchmarks/upload_queue_benchmark.py --bin build-release/bin [--rounds 3] [--size-mib 1024]
"""

import argparse
import hashlib
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

MIB = 1024 * 1024
API = "/service_app_3/api/upload_file.php"


def make_file(path, size_mib, seed):
    rng = random.Random(seed)
    block = rng.randbytes(4 * MIB)
    with open(path, "wb") as out:
        left = size_mib * MIB
        while left > 0:
            take = min(left, len(block))
            out.write(block[:take])
            left -= take
            block = block[1:] + block[:1]  # not one repeated block


def curl_config(folder, index, path, chunk_size, base):
    """Splits the file into chunk files and writes the config of one curl process."""
    size = os.path.getsize(path)
    request_id = str(uuid.uuid4())
    whole = hashlib.sha256()
    chunks = []
    with open(path, "rb") as source:
        number = 0
        while True:
            data = source.read(chunk_size)
            if not data:
                break
            whole.update(data)
            chunk_path = os.path.join(folder, "c%d-%05d.bin" % (index, number))
            with open(chunk_path, "wb") as out:
                out.write(data)
            chunks.append((chunk_path, hashlib.sha256(data).hexdigest()))
            number += 1
    headers = ['header = "authorization: Bearer bench-token"', 'header = "X-VEltro-Identity-Context: personal"',
               'header = "Expect:"', 'output = "/dev/null"']
    lines = ['url = "%s%s"' % (base, API)]
    lines.append('data = "action=upload_session_start&category=%%E6%%99%%BA%%E8%%83%%BD%%E5%%88%%86%%E7%%B1%%BB'
                 '&upload_request_id=%s&original_filename_utf8=f%d.bin&file_size=%d&file_sha256=%s'
                 '&chunk_size=%d&contextId=personal"' % (request_id, index, size, whole.hexdigest(), chunk_size))
    lines += headers
    for number, (chunk_path, digest) in enumerate(chunks):
        lines += ["next", 'url = "%s%s"' % (base, API), 'form = "action=upload_session_chunk"',
                  'form = "upload_session_id=%s"' % request_id, 'form = "chunk_index=%d"' % number,
                  'form = "chunk_sha256=%s"' % digest, 'form = "contextId=personal"',
                  'form = "chunk=@%s;filename=chunk.bin;type=application/octet-stream"' % chunk_path] + headers
    lines += ["next", 'url = "%s%s"' % (base, API),
              'data = "action=upload_session_complete&upload_session_id=%s&contextId=personal"' % request_id] + headers
    config = os.path.join(folder, "upload-%d.curl" % index)
    with open(config, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return config


def run_curls(configs):
    started = time.perf_counter()
    processes = [subprocess.Popen(["curl", "-sS", "--fail", "-K", config], stdout=subprocess.DEVNULL)
                 for config in configs]
    for process in processes:
        if process.wait() != 0:
            raise RuntimeError("curl failed")
    return time.perf_counter() - started


def run_client(binary, base, files):
    done = subprocess.run([binary, base] + files, check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="folder with benchmark_upload_queue_client and sink_server")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--size-mib", type=int, default=1024, help="size of each of the three files")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    rng = random.Random(options.seed)
    client = os.path.join(options.bin, "benchmark_upload_queue_client")
    sink_binary = os.path.join(options.bin, "sink_server")
    chunk_size = MIB  # the chunk size the client asks for; the sink answers it back

    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix="veltro-upload-bench-") as folder:
        files = []
        for index in range(3):
            path = os.path.join(folder, "f%d.bin" % index)
            make_file(path, options.size_mib, index)
            files.append(path)
        sink = subprocess.Popen([sink_binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(sink.stdout.readline())
            base = "http://127.0.0.1:%d" % port
            configs = [curl_config(folder, index, path, chunk_size, base) for index, path in enumerate(files)]
            ours, theirs = [], []
            for round_index in range(options.rounds):
                order = ["client", "curl"]
                rng.shuffle(order)
                for tool in order:
                    if tool == "client":
                        ours.append(run_client(client, base, files))
                    else:
                        theirs.append(run_curls(configs))
                print("round %d of %d done" % (round_index + 1, options.rounds), file=sys.stderr)
        finally:
            sink.stdin.close()
            sink.wait(timeout=10)

    moved = 3 * options.size_mib
    ours_rate = moved / statistics.median(r["seconds"] for r in ours)
    curl_rate = moved / statistics.median(theirs)
    stall = max(r["max_stall_ms"] for r in ours)
    memory_chunks = max(r["rss_growth_mib"] for r in ours) / 3 / (chunk_size / MIB)
    notifications = max(r["max_notifications_per_second"] for r in ours) / 3
    # Hashing the whole files and the start steps, before every upload sent its first bytes.
    first_bytes = statistics.median(r.get("first_bytes_seconds", -1) for r in ours)
    print("| What | Upload queue | Reference | Ratio |")
    print("|---|---|---|---|")
    print("| 3 x %d MiB resumable uploads at once | %.0f MiB/s | 3 curl processes %.0f MiB/s | %.2fx |"
          % (options.size_mib, ours_rate, curl_rate, ours_rate / curl_rate))
    print()
    print("rounds: %d; longest event-loop stall: %.1f ms; resident memory growth per upload: %.2f chunks; "
          "most change notifications within one second per upload: %.2f; first bytes of every upload sent "
          "after %.2f s; load average before/after: %.1f/%.1f"
          % (options.rounds, stall, memory_chunks, notifications, first_bytes, load_before[0], os.getloadavg()[0]))


if __name__ == "__main__":
    main()
