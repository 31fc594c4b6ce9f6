#!/usr/bin/env python3
"""Benchmarks orvex-coreml-clip: 10,000 embed_image requests through one worker.

usage: worker_bench.py [--requests N]
  BENCH_BUILD_DIR  release build folder (default: build-bench/ at the top of the checkout)

Builds the worker (Release), makes the tiny test model and its pack with the tools in
worker/tools and one fixed test image, all under a temporary folder, then sends the
requests one at a time, each after the previous reply. Per request it takes the round
trip as the caller sees it (write the line, read the reply) and the worker's own `ms`.
Resident memory (VmRSS from /proc/<pid>/status) is read after 1,000 requests and after
the last one. Prints a Markdown table.
"""
import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_build import ROOT, build_target  # noqa: E402
TOOLS = os.path.join(ROOT, "worker", "tools")
DEBIAN_PYTHON = "/usr/bin/python3"  # has onnx, which the model tools need
FIRST_SAMPLE = 1_000
# Growth allowed between the two samples: allocator noise, not a leak (a leak of even
# 100 bytes per request would show as about 1 MB over 9,000 requests).
RSS_SLACK_KB = 512


def build_worker(build_dir):
    build_target(build_dir, "orvex-coreml-clip")
    return os.path.join(build_dir, "worker", "orvex-coreml-clip")


def write_png(path, width, height):
    """A fixed 8-bit RGB test picture: smooth gradients, the same bytes on every run."""
    rows = []
    for y in range(height):
        row = bytearray([0])  # filter type: none
        for x in range(width):
            row += bytes([(x * 255) // max(1, width - 1), (y * 255) // max(1, height - 1),
                          ((x + y) * 37) % 256])
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    return path


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for pid %d" % pid)


def run(worker, scratch, requests):
    model = os.path.join(scratch, "tiny.onnx")
    pack = os.path.join(scratch, "pack")
    subprocess.run([DEBIAN_PYTHON, os.path.join(TOOLS, "make_tiny_model.py"), model], check=True)
    subprocess.run([DEBIAN_PYTHON, os.path.join(TOOLS, "make_pack.py"), model, pack],
                   check=True, stdout=subprocess.DEVNULL)
    image = write_png(os.path.join(scratch, "frame.png"), 64, 48)
    line = (json.dumps({"op": "embed_image", "path": image}) + "\n").encode()
    env = {"PATH": "/usr/bin:/bin", "HOME": scratch, "XDG_CACHE_HOME": os.path.join(scratch, "c"),
           "ORVEX_COREML_PACK_DIR": pack}
    process = subprocess.Popen([worker], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env, cwd=scratch)
    round_trips, worker_ms, rss = [], [], {}
    try:
        for index in range(1, requests + 1):
            start = time.perf_counter_ns()
            process.stdin.write(line)
            process.stdin.flush()
            raw = process.stdout.readline()
            round_trips.append((time.perf_counter_ns() - start) / 1e6)
            reply = json.loads(raw)
            if reply.get("ok") is not True:
                raise RuntimeError("request %d failed: %s" % (index, raw))
            worker_ms.append(reply["ms"])
            if index in (FIRST_SAMPLE, requests):
                rss[index] = resident_kb(process.pid)
        process.stdin.write(b'{"op":"shutdown"}\n')
        process.stdin.close()
        if process.wait(timeout=60) != 0:
            raise RuntimeError("the worker exited with %d" % process.returncode)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdout.close()
    return round_trips, worker_ms, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--requests", type=int, default=10_000)
    args = parser.parse_args()
    if args.requests < FIRST_SAMPLE:
        parser.error("--requests must be at least %d" % FIRST_SAMPLE)
    build_dir = os.environ.get("BENCH_BUILD_DIR", os.path.join(ROOT, "build-bench"))
    worker = build_worker(build_dir)
    with tempfile.TemporaryDirectory(prefix="orvex-worker-bench-") as scratch:
        round_trips, worker_ms, rss = run(worker, scratch, args.requests)

    early, late = rss[FIRST_SAMPLE], rss[args.requests]
    holds = late <= early + RSS_SLACK_KB
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print("### orvex-coreml-clip: %d embed_image requests, one worker" % args.requests)
    print()
    print("Tiny test model (8 x 12 input), one 64 x 48 PNG; requests sent one at a time. "
          "Load average at the end: %s." % load)
    print()
    print("| measure | value | target | holds |")
    print("|---|---|---|---|")
    print("| median round trip, caller's view | %.3f ms | | |" % statistics.median(round_trips))
    print("| 99th percentile round trip | %.3f ms | | |"
          % statistics.quantiles(round_trips, n=100)[98])
    print("| median `ms` reported by the worker | %.3f ms | | |" % statistics.median(worker_ms))
    print("| VmRSS after %d requests | %d kB | | |" % (FIRST_SAMPLE, early))
    print("| VmRSS after %d requests | %d kB | no growth (at most +%d kB) | %s |"
          % (args.requests, late, RSS_SLACK_KB, "yes" if holds else "**no**"))


if __name__ == "__main__":
    main()
