#!/usr/bin/env python3
"""Benchmarks orvex-coreml-clip on real-size image towers against a bare ONNX Runtime session.

usage: worker_bench.py [--requests N] [--bare-runs N] [--only vit|cnn]
  BENCH_BUILD_DIR  release build folder (default: build-bench/ at the top of the checkout)

For each tower, exported by worker/tools/make_towers.py with seeded random weights (a
ViT-B/32-size transformer: 224 px, 12 blocks, width 768; a MobileNetV3-Large-size network):
builds the worker (Release), makes the pack, and measures
  - first start (compiling included) and restart (the compiled copy loaded): time from
    spawning the worker to its ready line, median of three restarts;
  - N embed_image requests through one worker, one at a time, on one 640 x 480 JPEG: the
    round trip as the caller sees it (write the line, read the reply) and images per
    second; resident memory (VmRSS) after 1,000 requests and after the last;
  - in the same run, bench/ort_bare.cpp on the same model and image: read, decode, resize
    and one session run with the worker's session options, no protocol.
Prints a Markdown table per tower.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_build import ROOT, build_target  # noqa: E402
TOOLS = os.path.join(ROOT, "worker", "tools")
DEBIAN_PYTHON = "/usr/bin/python3"  # has torch, onnx and PIL, which the tools need
FIRST_SAMPLE = 1_000
RSS_MODEL_MARGIN_KB = 150 * 1024
# Growth allowed between the two samples: allocator noise, not a leak (a leak of even
# 100 bytes per request would show as about 1 MB over 9,000 requests).
RSS_SLACK_KB = 512
ROUND_TRIP_TARGET = 1.1
TOWERS = {"vit": "ViT-B/32-size transformer (224 px, 12 blocks, width 768), opset 17",
          "cnn": "MobileNetV3-Large-size network (224 px), opset 17"}


def build(build_dir):
    build_target(build_dir, "orvex-coreml-clip")
    build_target(build_dir, "orvex-onnx-describe")
    worker = os.path.join(build_dir, "worker", "orvex-coreml-clip")
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        ort = re.search(r"^ORVEX_ONNXRUNTIME_DIR:PATH=(.*)$", f.read(), re.M).group(1)
    bare = os.path.join(build_dir, "ort_bare")
    opencv = subprocess.run(["pkg-config", "--cflags", "--libs", "opencv4"], check=True,
                            capture_output=True, text=True).stdout.split()
    # OpenCV's headers are not this project's: their warnings are not ours to see.
    opencv = ["-isystem" + flag[2:] if flag.startswith("-I") else flag for flag in opencv]
    subprocess.run(["c++", "-O2", "-std=c++20", "-o", bare,
                    os.path.join(ROOT, "bench", "ort_bare.cpp"), "-I" + ort + "/include",
                    "-L" + ort + "/lib", "-Wl,-rpath," + ort + "/lib", "-lonnxruntime"] + opencv,
                   check=True)
    return worker, os.path.join(build_dir, "worker", "orvex-onnx-describe"), bare


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for pid %d" % pid)


def time_to_ready(worker, env):
    """Seconds from spawn to the ready line; the worker is then shut down."""
    start = time.perf_counter()
    process = subprocess.Popen([worker], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env)
    for line in process.stderr:
        if b" ready " in line:
            break
        if b"boot failed" in line:
            raise RuntimeError(line.decode())
    elapsed = time.perf_counter() - start
    process.communicate(b'{"op":"shutdown"}\n')
    return elapsed


def serve(worker, env, image, requests):
    line = (json.dumps({"op": "embed_image", "path": image}) + "\n").encode()
    process = subprocess.Popen([worker], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env)
    round_trips, rss = [], {}
    try:
        for index in range(1, requests + 1):
            start = time.perf_counter_ns()
            process.stdin.write(line)
            process.stdin.flush()
            raw = process.stdout.readline()
            round_trips.append((time.perf_counter_ns() - start) / 1e6)
            if json.loads(raw).get("ok") is not True:
                raise RuntimeError("request %d failed: %s" % (index, raw))
            if index in (FIRST_SAMPLE, requests):
                rss[index] = resident_kb(process.pid)
        process.stdin.write(b'{"op":"shutdown"}\n')
        process.stdin.close()
        if process.wait(timeout=120) != 0:
            raise RuntimeError("the worker exited with %d" % process.returncode)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdout.close()
    return round_trips, rss


def bench_tower(kind, tools, scratch, requests, bare_runs):
    worker, describe, bare = tools
    model = os.path.join(scratch, kind + ".onnx")
    pack = os.path.join(scratch, kind)
    subprocess.run([DEBIAN_PYTHON, os.path.join(TOOLS, "make_towers.py"), model, "--kind", kind,
                    "--size", "full"], check=True, stderr=subprocess.DEVNULL)
    subprocess.run([DEBIAN_PYTHON, os.path.join(TOOLS, "make_pack.py"), model, pack,
                    "--describe", describe], check=True, stdout=subprocess.DEVNULL)
    image = os.path.join(scratch, "frame.jpg")
    subprocess.run([DEBIAN_PYTHON, "-c", "import numpy as np; from PIL import Image; "
                    "y, x = np.mgrid[0:480, 0:640]; Image.fromarray(np.dstack([x * 255 // 639, "
                    "y * 255 // 479, (x + y) * 37 %% 256]).astype(np.uint8)).save('%s', "
                    "quality=90)" % image], check=True)
    model_kb = os.path.getsize(model) // 1024
    cache = os.path.join(scratch, "cache-" + kind)
    env = {"PATH": "/usr/bin:/bin", "HOME": scratch, "XDG_CACHE_HOME": cache,
           "ORVEX_COREML_PACK_DIR": pack}
    first_start = time_to_ready(worker, env)
    restart = statistics.median(time_to_ready(worker, env) for _ in range(3))
    package = os.path.join(pack, "MobileCLIP2-S2-Image.mlpackage")
    disk = {name: sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path)
                      for f in fs) // 1024
            for name, path in (("package", package),
                               ("compiled copy", os.path.join(pack, "MobileCLIP2-S2-Image.mlmodelc")),
                               ("cache copy", os.path.join(cache, "Orvex", "coreml-compiled")))}

    round_trips, rss = serve(worker, env, image, requests)
    bare_whole, bare_run = map(float, subprocess.run(
        [bare, os.path.join(package, "model.onnx"), image, "224", "224", str(bare_runs)],
        check=True, capture_output=True, text=True).stdout.split())

    median = statistics.median(round_trips)
    ratio = median / bare_whole
    early, late = rss[FIRST_SAMPLE], rss[requests]
    rows = [
        ("model file", "%d kB" % model_kb, "", ""),
        ("pack on disk: package, compiled copy, cache copy",
         "%d kB, %d kB, %d kB" % (disk["package"], disk["compiled copy"], disk["cache copy"]),
         "", ""),
        ("first start (compiling), to the ready line", "%.2f s" % first_start, "", ""),
        ("restart (compiled copy), median of 3", "%.2f s" % restart, "", ""),
        ("median round trip, caller's view", "%.2f ms" % median, "", ""),
        ("99th percentile round trip", "%.2f ms" % statistics.quantiles(round_trips, n=100)[98],
         "", ""),
        ("images per second", "%.1f" % (1000.0 / statistics.mean(round_trips)), "", ""),
        ("bare session: read + decode + resize + run (median of %d)" % bare_runs,
         "%.2f ms" % bare_whole, "", ""),
        ("bare session: run alone", "%.2f ms" % bare_run, "", ""),
        ("round trip / bare step", "%.3f" % ratio, "≤ %.1f" % ROUND_TRIP_TARGET,
         "yes" if ratio <= ROUND_TRIP_TARGET else "**no**"),
        ("VmRSS after %d requests" % FIRST_SAMPLE, "%d kB" % early,
         "≤ model + 150 MB (%d kB)" % (model_kb + RSS_MODEL_MARGIN_KB),
         "yes" if early <= model_kb + RSS_MODEL_MARGIN_KB else "**no**"),
        ("VmRSS after %d requests" % requests, "%d kB" % late,
         "no growth (at most +%d kB)" % RSS_SLACK_KB,
         "yes" if late <= early + RSS_SLACK_KB else "**no**"),
    ]
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--requests", type=int, default=10_000)
    parser.add_argument("--bare-runs", type=int, default=300)
    parser.add_argument("--only", choices=sorted(TOWERS))
    args = parser.parse_args()
    if args.requests < FIRST_SAMPLE:
        parser.error("--requests must be at least %d" % FIRST_SAMPLE)
    build_dir = os.environ.get("BENCH_BUILD_DIR", os.path.join(ROOT, "build-bench"))
    tools = build(build_dir)
    for kind in ([args.only] if args.only else list(TOWERS)):
        with tempfile.TemporaryDirectory(prefix="orvex-worker-bench-") as scratch:
            rows = bench_tower(kind, tools, scratch, args.requests, args.bare_runs)
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print("### orvex-coreml-clip: %s" % TOWERS[kind])
        print()
        print("%d embed_image requests, one 640 x 480 JPEG, sent one at a time; %d cores. "
              "Load average at the end: %s." % (args.requests, os.cpu_count(), load))
        print()
        print("| measure | value | target | holds |")
        print("|---|---|---|---|")
        for row in rows:
            print("| %s |" % " | ".join(row))
        print()
        sys.stdout.flush()


if __name__ == "__main__":
    main()
