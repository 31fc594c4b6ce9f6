#!/usr/bin/env python3
"""Benchmarks velmontVlmodelMemory: peak memory while loading a 1 GB safetensors file.

usage: module_bench.py [--size-mib N]
  BENCH_BUILD_DIR  release build folder (default: build-bench/ at the top of the checkout)

Builds the module (Release), writes a safetensors file of about N MiB (default 1024)
(128 tensors of 256 KiB to 32 MiB for 1 GiB) under /tmp, and measures two ways of reading it,
each in a fresh Debian python3 that has imported torch and the module first:

  stream  TorchSafetensorsBundle.get_tensor, one tensor at a time, each dropped before
          the next; target: added anonymous memory below the largest tensor + 64 MiB.
  load    load_torch_safetensors of the whole file. The loader hands one full copy of the
          payload to the safetensors library, which makes the tensors; target: that one
          copy and the tensors, no third, i.e. added anonymous memory below twice the
          file size + 64 MiB.

This process samples the reader's /proc/<pid>/status (RssAnon and RssFile) about every
millisecond while it reads; RssFile counts the file's mapped pages that are resident,
which the kernel can drop at any time, so the targets are on RssAnon. The file is
deleted at the end. Prints a Markdown table.
"""
import argparse
import json
import os
import select
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_build import ROOT, build_target  # noqa: E402
DEBIAN_PYTHON = "/usr/bin/python3"  # has python3-torch
MIB = 1 << 20
OVERHEAD = 64 * MIB
# One round of tensor sizes; rounds repeat until the file reaches the size asked for.
ROUND_BYTES = [32 * MIB, 16 * MIB, 8 * MIB, 4 * MIB, 2 * MIB, MIB, MIB // 2, MIB // 4]
CODES = [("F32", 4), ("F16", 2), ("BF16", 2), ("I64", 8), ("I32", 4), ("U8", 1)]


def build_module(build_dir):
    build_target(build_dir, "velmontVlmodelMemory")
    return os.path.join(build_dir, "pymodule", "python")


def write_checkpoint(path, size_mib):
    """Writes the benchmark file; returns (file size, largest tensor, tensor count)."""
    sizes = ROUND_BYTES * max(1, size_mib * MIB // sum(ROUND_BYTES))
    header, offset = {"__metadata__": {"format": "pt"}}, 0
    for index, size in enumerate(sizes):
        code, item = CODES[index % len(CODES)]
        header["layer%03d.weight" % index] = {"dtype": code, "shape": [size // item // 256, 256],
                                              "data_offsets": [offset, offset + size]}
        offset += size
    text = json.dumps(header).encode()
    block = bytes(range(256)) * (MIB // 256)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)) + text)
        for index, size in enumerate(sizes):
            turn = (index * 97) % 256
            pattern = block[turn:] + block[:turn]
            for start in range(0, size, MIB):
                f.write(pattern[:min(MIB, size - start)])
    return os.path.getsize(path), max(sizes), len(sizes)


def read_status(pid):
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("RssAnon", "RssFile", "VmHWM"):
                values[key] = int(rest.split()[0]) * 1024
    return values


def measure(mode, path, module_dir):
    """Runs one reader; returns baseline and peak RssAnon and RssFile in bytes, and VmHWM."""
    # The tests' stand-in for the safetensors package goes last: an installed one wins.
    standins = os.path.join(ROOT, "pymodule", "tests", "standins")
    env = {"PATH": "/usr/bin:/bin", "PYTHONPATH": module_dir + os.pathsep + standins,
           "PYTHONDONTWRITEBYTECODE": "1",
           "OMP_NUM_THREADS": "1"}
    child = subprocess.Popen([DEBIAN_PYTHON, os.path.abspath(__file__), "--reader", mode, path],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    try:
        if child.stdout.readline() != b"ready\n":
            raise RuntimeError("the %s reader did not start" % mode)
        baseline = read_status(child.pid)
        peak = dict(baseline)
        child.stdin.write(b"go\n")
        child.stdin.flush()
        started = time.perf_counter()
        while True:
            status = read_status(child.pid)
            for key in ("RssAnon", "RssFile"):
                peak[key] = max(peak[key], status[key])
            readable, _, _ = select.select([child.stdout], [], [], 0.001)
            if readable:
                break
        elapsed = time.perf_counter() - started
        report = json.loads(child.stdout.readline())
        final = read_status(child.pid)
        for key in ("RssAnon", "RssFile"):
            peak[key] = max(peak[key], final[key])
        child.stdin.close()
        if child.wait(timeout=120) != 0:
            raise RuntimeError("the %s reader failed" % mode)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        child.stdout.close()
    return {"baseline": baseline, "peak": peak, "hwm": final["VmHWM"], "seconds": elapsed,
            "tensors": report["tensors"]}


def reader(mode, path):
    """The measured process: imports first, then reads the file when told to."""
    import gc

    import torch  # noqa: F401
    import velmontVlmodelMemory as vm
    gc.collect()
    print("ready", flush=True)
    sys.stdin.readline()
    count = 0
    if mode == "stream":
        bundle = vm.TorchSafetensorsBundle(path)
        for name in bundle.keys():
            tensor = bundle.get_tensor(name)
            count += 1
            del tensor
        bundle.close()
        kept = None
    else:
        kept = vm.load_torch_safetensors(path)
        count = len(kept)
    print(json.dumps({"tensors": count}), flush=True)
    sys.stdin.read()  # the tensors stay alive until the sampler has read the status
    del kept


def mib(value):
    return "%.1f MiB" % (value / MIB)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--reader":
        reader(sys.argv[2], sys.argv[3])
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mib", type=int, default=1024)
    args = parser.parse_args()
    build_dir = os.environ.get("BENCH_BUILD_DIR", os.path.join(ROOT, "build-bench"))
    module_dir = build_module(build_dir)
    with tempfile.TemporaryDirectory(prefix="orvex-module-bench-", dir="/tmp") as scratch:
        path = os.path.join(scratch, "model.safetensors")
        file_size, largest, count = write_checkpoint(path, args.size_mib)
        results = {mode: measure(mode, path, module_dir) for mode in ("stream", "load")}

    targets = {"stream": ("largest tensor + 64 MiB", largest + OVERHEAD),
               "load": ("2 × file + 64 MiB", 2 * file_size + OVERHEAD)}
    names = {"stream": "`TorchSafetensorsBundle.get_tensor`, one at a time",
             "load": "`load_torch_safetensors`"}
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print("### velmontVlmodelMemory: peak memory reading a %s safetensors file" % mib(file_size))
    print()
    print("%d tensors, largest %s; added memory is the reader's peak minus its level after "
          "importing torch and the module. Load average at the end: %s."
          % (count, mib(largest), load))
    print()
    print("| reader | time | added RssAnon | added RssFile | VmHWM | target (RssAnon) | holds |")
    print("|---|---|---|---|---|---|---|")
    for mode in ("stream", "load"):
        result = results[mode]
        added = {key: result["peak"][key] - result["baseline"][key]
                 for key in ("RssAnon", "RssFile")}
        label, limit = targets[mode]
        print("| %s | %.2f s | %s | %s | %s | below %s (%s) | %s |"
              % (names[mode], result["seconds"], mib(added["RssAnon"]), mib(added["RssFile"]),
                 mib(result["hwm"]), label, mib(limit),
                 "yes" if added["RssAnon"] < limit else "**no**"))


if __name__ == "__main__":
    main()
