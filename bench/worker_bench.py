#!/usr/bin/env python3
"""Benchmarks orvex-coreml-clip on video keyframes against bare ONNX Runtime programs.

usage: worker_bench.py [--before WORKER] [--requests N] [--restarts N] [--frames N]
                       [--only vit|cnn]
  --before         an older orvex-coreml-clip (a release build of an earlier commit) to
                   measure beside this one on the same frames, in the same run
  BENCH_BUILD_DIR  release build folder (default: build-bench/ at the top of the checkout)
  BENCH_OUT        the keyframes are kept in BENCH_OUT/keyframes (default: bench/out/)

For each tower, exported by worker/tools/make_towers.py with seeded random weights (a
ViT-B/32-size transformer: 224 px, 12 blocks, width 768; a MobileNetV3-Large-size network),
builds the worker (Release), makes the pack and measures, on photograph-like 1920 x 1080
JPEG keyframes (bench/keyframes.py, quality 90):
  - the stream: N embed_image requests, the frames in turn, sent one at a time, to this
    worker, to the same worker with ORVEX_COREML_CLIP_THREADS=1, to the older worker, and
    to the floor (bench/ort_bare.cpp serve: read, decode at the worker's scale, resize, one
    session run with the worker's session options). Each request goes to every process in
    turn (in a new random order at each request), so all see the same machine. Round trips are
    the caller's view (write the line, read the reply); the floor's step is timed inside it
    and, through the same kind of pipe, as the caller sees it. Processor time and minor page
    faults per request come from /proc; resident memory (VmRSS) is read after the first
    pass over the frames and after the last request;
  - restarts (the compiled copy loaded): spawn to the ready line, this worker, the floor
    (ort_bare load: spawn to the loaded session, the same file and options, its memory
    obtained as the worker obtains it), the same floor in 4 KiB pages (ORVEX_HUGE_PAGES=0)
    and the older worker in turn, median of R; with the memory each holds in transparent
    huge pages (AnonHugePages) by then;
  - quality: the embedding of a decode at the worker's reduced scale against that of a full
    decode, both resized the same way (cosine), for every frame.
Prints Markdown tables per tower.
"""
import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_build import ROOT, build_target  # noqa: E402

TOOLS = os.path.join(ROOT, "worker", "tools")
DEBIAN_PYTHON = "/usr/bin/python3"  # has torch, onnx and PIL, which the tools need
PACKAGE = "MobileCLIP2-S2-Image.mlpackage"
COMPILED = "MobileCLIP2-S2-Image.mlmodelc"
SIDE = 224
FRAME_WIDTH, FRAME_HEIGHT = 1920, 1080  # bench/keyframes.py
WARM_UP = 3  # requests per process left out of the timings (lazy set-up in the libraries)
RSS_SLACK_KB = 1024  # allocator noise between the two samples, not growth
# Round trip / floor step, images per second against the older worker's, restart against the
# older worker's (the transformer's only: the network's is mostly process start) and the
# floor's.
TARGETS = {
    "vit": {"round trip": 1.1, "speed-up": 0.95, "restart of before": 0.7, "restart of floor": 1.1},
    "cnn": {"round trip": 1.1, "speed-up": 0.95, "restart of before": None, "restart of floor": 1.2},
}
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


def proc_stat(pid):
    """Processor seconds (user + system) and minor page faults of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), int(fields[7])


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s for pid %d" % (key, pid))


def huge_pages_kb(pid):
    """A process's anonymous memory in transparent huge pages (AnonHugePages), in kB."""
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith("AnonHugePages:"):
                return int(line.split()[1])
    return 0


def jpeg_denominator(width, height, side):
    """The worker's rule: the largest of 8, 4, 2 keeping the shorter side at or above `side`."""
    for denominator in (8, 4, 2):
        if -(-min(width, height) // denominator) >= side:
            return denominator
    return 1


class Worker:
    """A worker process kept running: one request at a time, round trips timed."""

    def __init__(self, name, argv, env):
        self.name = name
        start = time.perf_counter()
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.log = []
        for line in self.process.stderr:
            self.log.append(line.decode().rstrip())
            if " ready " in self.log[-1]:
                break
            if "boot failed" in self.log[-1]:
                raise RuntimeError("%s: %s" % (name, self.log[-1]))
        self.ready_seconds = time.perf_counter() - start
        self.ready_cpu = proc_stat(self.process.pid)[0]
        self.ready_huge_kb = huge_pages_kb(self.process.pid)
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        self.times, self.inside = [], []

    def request(self, path):
        line = (json.dumps({"op": "embed_image", "path": path}) + "\n").encode()
        start = time.perf_counter_ns()
        self.process.stdin.write(line)
        self.process.stdin.flush()
        reply = json.loads(self.process.stdout.readline())
        self.times.append((time.perf_counter_ns() - start) / 1e6)
        if reply.get("ok") is not True:
            raise RuntimeError("%s: %s" % (self.name, reply))
        self.inside.append(reply["ms"])

    def close(self):
        try:
            self.process.stdin.write(b'{"op":"shutdown"}\n')
            self.process.stdin.close()
            if self.process.wait(timeout=120) != 0:
                raise RuntimeError("%s exited with %d" % (self.name, self.process.returncode))
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()


class Floor:
    """ort_bare serve: the same steps without the worker; its step times, timed inside it
    (`inside`) and as the caller sees them (`times`, through the same kind of pipe)."""

    def __init__(self, bare, model, threads, denominator, env):
        self.name = "floor"
        self.process = subprocess.Popen(
            [bare, "serve", model, str(SIDE), str(SIDE), str(threads), str(denominator)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        _, self.threads, self.setup_faults, self.huge_kb = self.process.stdout.readline().split()
        self.times, self.inside, self.run_times = [], [], []

    def request(self, path):
        start = time.perf_counter_ns()
        self.process.stdin.write(path + "\n")
        self.process.stdin.flush()
        step, run = map(float, self.process.stdout.readline().split())
        self.times.append((time.perf_counter_ns() - start) / 1e6)
        self.inside.append(step)
        self.run_times.append(run)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=120)


def time_to_ready(worker, env):
    """Seconds from spawn to the ready line, processor seconds and kB in huge pages by then."""
    started = Worker("restart", [worker], env)
    seconds, cpu, huge = started.ready_seconds, started.ready_cpu, started.ready_huge_kb
    started.close()
    return seconds, cpu, huge


def floor_load(bare, model, threads, env):
    """Seconds from spawn to the loaded session, the session's creation alone, page faults
    and kB in huge pages by then."""
    start = time.perf_counter()
    process = subprocess.Popen([bare, "load", model, str(threads)], stdout=subprocess.PIPE,
                               text=True, env=env)
    line = process.stdout.readline()
    seconds = time.perf_counter() - start
    process.wait(timeout=120)
    session, faults, huge = line.split()
    return seconds, float(session), int(faults), int(huge)


def stream(processes, frames, requests):
    """Sends the frames in turn to every process; returns per-process measurements."""
    marks = {}
    order = random.Random(7)
    for index in range(requests):
        # A new order at every request: what one process leaves behind (threads still winding
        # down, caches filled with its data) falls on each of the others alike.
        for process in order.sample(processes, len(processes)):
            if index == WARM_UP:
                marks[process.name] = proc_stat(process.process.pid)
            process.request(frames[index % len(frames)])
            if index + 1 == len(frames) and process.name != "floor":
                marks[process.name + " rss"] = proc_status(process.process.pid, "VmRSS")
            if index + 1 == requests and process.name != "floor":
                marks[process.name + " rss kinds"] = tuple(
                    proc_status(process.process.pid, kind) for kind in ("RssAnon", "RssFile"))
    results = {}
    for process in processes:
        cpu0, faults0 = marks[process.name]
        cpu1, faults1 = proc_stat(process.process.pid)
        timed = process.times[WARM_UP:]
        results[process.name] = {
            "median": statistics.median(timed),
            "inside": statistics.median(process.inside[WARM_UP:]),
            "p99": statistics.quantiles(timed, n=100)[98],
            "per second": 1000.0 / statistics.mean(timed),
            "cpu ms": (cpu1 - cpu0) * 1000.0 / len(timed),
            "faults": (faults1 - faults0) / len(timed),
        }
        if process.name != "floor":
            results[process.name]["rss"] = (marks[process.name + " rss"],
                                            proc_status(process.process.pid, "VmRSS"))
            results[process.name]["rss kinds"] = marks[process.name + " rss kinds"]
    return results


def holds(ok):
    return "yes" if ok else "**no**"


def pack_for(describe, model, pack):
    subprocess.run([DEBIAN_PYTHON, os.path.join(TOOLS, "make_pack.py"), model, pack,
                    "--describe", describe], check=True, stdout=subprocess.DEVNULL)
    return pack


def disk_kb(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs) // 1024


def bench_tower(kind, tools, before, frames, scratch, args):
    worker, describe, bare = tools
    model = os.path.join(scratch, kind + ".onnx")
    subprocess.run([DEBIAN_PYTHON, os.path.join(TOOLS, "make_towers.py"), model, "--kind", kind,
                    "--size", "full"], check=True, stderr=subprocess.DEVNULL)
    base = {"PATH": "/usr/bin:/bin", "HOME": scratch}
    env = dict(base, XDG_CACHE_HOME=os.path.join(scratch, "cache"),
               ORVEX_COREML_PACK_DIR=pack_for(describe, model, os.path.join(scratch, "pack")))
    first_start, _, _ = time_to_ready(worker, env)
    compiled = os.path.join(env["ORVEX_COREML_PACK_DIR"], COMPILED, "model.ort")
    cores = len(os.sched_getaffinity(0))
    old_env = None
    if before:
        # Its own pack and cache: its compiled copies are in another form.
        old_env = dict(base, XDG_CACHE_HOME=os.path.join(scratch, "cache-before"),
                       ORVEX_COREML_PACK_DIR=os.path.join(scratch, "pack-before"))
        shutil.copytree(env["ORVEX_COREML_PACK_DIR"], old_env["ORVEX_COREML_PACK_DIR"],
                        ignore=shutil.ignore_patterns(COMPILED))
        old_first_start, _, _ = time_to_ready(before, old_env)

    # The floor gets its memory as the worker does (huge pages unless ORVEX_HUGE_PAGES is off);
    # the same floor in plain 4 KiB pages is what a program that does not ask for them gets.
    plain = dict(base, ORVEX_HUGE_PAGES="0")
    restarts = {"worker": [], "floor": [], "plain floor": [], "before": []}
    for _ in range(args.restarts):
        restarts["worker"].append(time_to_ready(worker, env))
        restarts["floor"].append(floor_load(bare, compiled, cores, base))
        restarts["plain floor"].append(floor_load(bare, compiled, cores, plain))
        if before:
            restarts["before"].append(time_to_ready(before, old_env))

    denominator = jpeg_denominator(FRAME_WIDTH, FRAME_HEIGHT, SIDE)
    processes = [Worker("worker", [worker], env),
                 Worker("worker, 1 thread", [worker], dict(env, ORVEX_COREML_CLIP_THREADS="1")),
                 Floor(bare, compiled, cores, denominator, base)]
    if before:
        processes.append(Worker("before", [before], old_env))
    try:
        results = stream(processes, frames, args.requests)
    finally:
        for process in processes:
            process.close()
    floor = processes[2]
    quality = subprocess.run([bare, "compare", compiled, str(SIDE), str(SIDE), str(denominator)]
                             + frames, check=True, capture_output=True, text=True).stdout.split()

    now, floor_result = results["worker"], results["floor"]
    target = TARGETS[kind]
    ratio = now["median"] / floor_result["inside"]
    early, late = now["rss"]
    stream_rows = [
        ("images per second", "%.1f" % now["per second"], "", ""),
        ("median round trip (99th percentile)", "%.1f ms (%.1f ms)" % (now["median"], now["p99"]),
         "", ""),
        ("floor: read, decode at 1/%d, resize, run, timed inside it (median)" % denominator,
         "%.1f ms (run alone %.1f ms; %s threads; %s faults, %s kB in huge pages to set up)"
         % (floor_result["inside"], statistics.median(floor.run_times[WARM_UP:]), floor.threads,
            floor.setup_faults, floor.huge_kb), "", ""),
        ("round trip / floor step", "%.3f" % ratio, "≤ %.1f" % target["round trip"],
         holds(ratio <= target["round trip"])),
        ("floor's step as the caller sees it (median); round trip / that",
         "%.1f ms; %.3f" % (floor_result["median"], now["median"] / floor_result["median"]), "",
         ""),
        ("worker's own time for a request (`ms`, median) / floor step timed inside",
         "%.1f ms / %.1f ms = %.3f" % (now["inside"], floor_result["inside"],
                                       now["inside"] / floor_result["inside"]), "", ""),
        ("processor time per image: worker, floor", "%.1f ms, %.1f ms"
         % (now["cpu ms"], floor_result["cpu ms"]), "", ""),
        ("minor page faults per image: worker, floor", "%.0f, %.0f"
         % (now["faults"], floor_result["faults"]), "", ""),
        ("VmRSS after the first %d requests, after %d" % (len(frames), args.requests),
         "%d kB, %d kB" % (early, late), "no growth (at most +%d kB)" % RSS_SLACK_KB,
         holds(late <= early + RSS_SLACK_KB)),
        ("of which anonymous, file pages (the mapped compiled model)",
         "%d kB, %d kB" % now["rss kinds"], "", ""),
    ]
    if before:
        old = results["before"]
        speed_up = now["per second"] / old["per second"]
        stream_rows[1:1] = [
            ("older worker: images per second", "%.1f" % old["per second"], "", ""),
            ("images per second / older worker's", "%.2f" % speed_up,
             "≥ %.2f" % target["speed-up"], holds(speed_up >= target["speed-up"])),
        ]
        stream_rows += [
            ("older worker: processor time, minor page faults per image",
             "%.1f ms, %.0f" % (old["cpu ms"], old["faults"]), "", ""),
            ("older worker: VmRSS after the first %d requests, after %d; anonymous, file pages"
             % (len(frames), args.requests),
             "%d kB, %d kB; %d kB, %d kB" % (old["rss"] + old["rss kinds"]), "", ""),
        ]

    def median(kind, field):
        return statistics.median(run[field] for run in restarts[kind])

    restart, restart_cpu, restart_huge = (median("worker", i) for i in range(3))
    floor_restart, floor_session, floor_faults, floor_huge = (median("floor", i) for i in range(4))
    plain = [median("plain floor", i) for i in range(4)]
    # A floor that did not get its huge pages is not the floor of a worker that does.
    floor_counts = floor_huge > 0 or restart_huge == 0
    restart_rows = [
        ("first start (compiling), to the ready line", "%.2f s" % first_start, "", ""),
        ("restart, to the ready line (processor time by then; in huge pages)",
         "%.2f s (%.2f s; %d kB)" % (restart, restart_cpu, restart_huge), "", ""),
        ("floor: spawn to loaded session (the session's creation alone; faults; in huge pages)",
         "%.2f s (%.2f s; %d; %d kB)" % (floor_restart, floor_session, floor_faults, floor_huge),
         "", ""),
        ("plain floor, 4 KiB pages (ORVEX_HUGE_PAGES=0): the same",
         "%.2f s (%.2f s; %d; %d kB)" % tuple(plain), "", ""),
        ("restart / floor", "%.2f" % (restart / floor_restart) if floor_counts
         else "floor got no huge pages: not a floor", "≤ %.1f" % target["restart of floor"],
         holds(floor_counts and restart <= target["restart of floor"] * floor_restart)),
        ("pack on disk: package, compiled copy, cache copy", "%d kB, %d kB, %d kB"
         % (disk_kb(os.path.join(env["ORVEX_COREML_PACK_DIR"], PACKAGE)),
            disk_kb(os.path.join(env["ORVEX_COREML_PACK_DIR"], COMPILED)),
            disk_kb(os.path.join(env["XDG_CACHE_HOME"], "Orvex"))), "", ""),
    ]
    if before:
        old_restart, old_cpu, old_huge = (median("before", i) for i in range(3))
        restart_rows[2:2] = [
            ("older worker: first start, restart (processor time by then; in huge pages)",
             "%.2f s, %.2f s (%.2f s; %d kB)" % (old_first_start, old_restart, old_cpu, old_huge),
             "", ""),
            ("restart / older worker's", "%.2f" % (restart / old_restart),
             "≤ %.1f" % target["restart of before"] if target["restart of before"] else "",
             holds(restart <= target["restart of before"] * old_restart)
             if target["restart of before"] else ""),
        ]

    one = results["worker, 1 thread"]
    thread_rows = [
        ("1 thread", "%.1f" % one["per second"], "%.1f ms" % one["median"],
         "%.1f ms" % one["cpu ms"]),
        ("%d threads (the default here)" % cores, "%.1f" % now["per second"],
         "%.1f ms" % now["median"], "%.1f ms" % now["cpu ms"]),
    ]
    largest, mean, difference = quality
    return stream_rows, restart_rows, thread_rows, (largest, mean, difference, denominator)


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| %s |" % " | ".join(row))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", help="an older orvex-coreml-clip to compare with")
    parser.add_argument("--requests", type=int, default=200)
    parser.add_argument("--restarts", type=int, default=5)
    parser.add_argument("--frames", type=int, default=40)
    parser.add_argument("--only", choices=sorted(TOWERS))
    args = parser.parse_args()
    if args.frames < 30 or args.requests < 2 * args.frames:
        parser.error("--frames must be at least 30 and --requests at least twice --frames")
    build_dir = os.environ.get("BENCH_BUILD_DIR", os.path.join(ROOT, "build-bench"))
    out = os.environ.get("BENCH_OUT", os.path.join(ROOT, "bench", "out"))
    tools = build(build_dir)
    frames = subprocess.run([DEBIAN_PYTHON, os.path.join(ROOT, "bench", "keyframes.py"),
                             os.path.join(out, "keyframes"), "--count", str(args.frames)],
                            check=True, capture_output=True, text=True).stdout.split()
    frame_kb = statistics.mean(os.path.getsize(f) for f in frames) / 1024
    for kind in ([args.only] if args.only else list(TOWERS)):
        with open("/proc/loadavg") as f:
            load_before = " ".join(f.read().split()[:3])
        with tempfile.TemporaryDirectory(prefix="orvex-worker-bench-") as scratch:
            streamed, restarted, threads, quality = bench_tower(kind, tools, args.before, frames,
                                                                scratch, args)
        with open("/proc/loadavg") as f:
            load_after = " ".join(f.read().split()[:3])
        print("### orvex-coreml-clip: %s" % TOWERS[kind])
        print()
        print("%d keyframes (1920 x 1080 JPEG, quality 90, %.0f kB on average), %d embed_image "
              "requests through each process, one at a time; %d cores. Load average before "
              "and after: %s; %s." % (len(frames), frame_kb, args.requests,
                                      len(os.sched_getaffinity(0)), load_before, load_after))
        print()
        table(["keyframe stream", "value", "target", "holds"], streamed)
        table(["restart", "value", "target", "holds"], restarted)
        table(["intra-op threads", "images per second", "median round trip",
               "processor time per image"], threads)
        largest, mean, difference, denominator = quality
        print("Decoding at 1/%d instead of in full: the model input %.2f/255 apart on average; "
              "1 − cosine of the two embeddings at most %.1e (%.1e on average) over the %d "
              "frames." % (denominator, float(difference), float(largest), float(mean),
                           len(frames)))
        print()
        sys.stdout.flush()


if __name__ == "__main__":
    main()
