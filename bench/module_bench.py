#!/usr/bin/env python3
"""Benchmarks velmontVlmodelMemory: time and peak memory reading a 1 GB safetensors file,
beside the floor of reading the same tensors with readinto into fresh tensors.

usage: module_bench.py [--size-mib N] [--rounds R] [--previous BUILD]
  BENCH_BUILD_DIR  release build folder (default: build-bench/ at the top of the checkout)
  --previous BUILD a build folder of an earlier commit whose module is already built: its
                   stream and fallback readers run beside this build's, in the same rounds

Builds the module (Release), writes a safetensors file of about N MiB (default 1024)
(128 tensors of 256 KiB to 32 MiB for 1 GiB) under /tmp, and reads it these ways, each in a
fresh Debian python3 that has imported torch and the module first:

  floor, dropped  readinto from the file into a fresh torch.empty per tensor, each dropped
                  before the next and its memory handed back to the system (malloc_trim),
                  in 4 KiB pages: what a plain program gets.
  huge floor, dropped
                  the same, each tensor's 2 MiB-aligned part marked MADV_HUGEPAGE before the
                  read: the least a streaming reader that holds about one tensor must do.
  floor, reused   the same, but the C library keeps the freed memory and serves the next
                  tensors from it (no fresh pages); it then holds several tensors' worth, more
                  than the stream's memory target allows. Shown for comparison.
  stream          TorchSafetensorsBundle.get_tensor, one tensor at a time, each dropped before
                  the next. Targets: within 1.25x the time of the huge floor that drops, and
                  at most a quarter of the previous build's; added anonymous memory below the
                  largest tensor + 64 MiB.
  stream, ORVEX_HUGE_PAGES=0
                  the same with huge pages turned off. Shown for comparison.
  floor, kept     as the first floor, keeping every tensor (4 KiB pages).
  huge floor, kept
                  as the huge floor that drops, keeping every tensor: the least a whole-file
                  loader must do.
  fallback        load_torch_safetensors where the safetensors package cannot be imported:
                  each tensor copied once, straight into its tensor. Targets: within 1.25x the
                  time of the huge floor that keeps, and at most a quarter of the previous
                  build's; added anonymous memory at most the tensors + 64 MiB.
  library         load_torch_safetensors with the safetensors package (here the tests'
                  stand-in, on the path only for this reader): one full copy of the file is
                  parsed by the library. Target: added anonymous memory below twice the file
                  + 64 MiB (that copy and the tensors, no third).
  checkpoint      load_torch_checkpoint of the same tensors saved with torch.save: torch.load
                  makes the tensors, so the module cannot mark their memory. Shown for what it
                  costs; same memory target as the library.

A huge floor that got no huge pages (AnonHugePages, sampled while it reads, stays below 2 MiB,
or its page faults are not fewer than half the 4 KiB floor's) is reported as such, and the
targets on it are not judged.

The readers run in rounds, in this order within each; the tables give the median time of
each. Every reader reports its minor page faults while it reads, and this process samples its
AnonHugePages (/proc/<pid>/smaps_rollup) every few milliseconds. Every reader reports 32 sampled bytes of each tensor (its first and last 16), which must
match the file's for every reader, floors included: they are shown to read what they set up.
This process samples the reader's /proc/<pid>/status (RssAnon and RssFile) about every
millisecond while it reads; RssFile counts the file's mapped pages that are resident, which the
kernel can drop at any time, so the memory targets are on RssAnon. The file is deleted at the
end. Prints Markdown tables.
"""
import argparse
import ctypes
import hashlib
import json
import os
import resource
import select
import statistics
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
TORCH_TYPES = {"F32": "float32", "F16": "float16", "BF16": "bfloat16", "I64": "int64",
               "I32": "int32", "U8": "uint8"}
MODES = ["floor-dropped", "huge-floor-dropped", "floor-reused", "stream", "stream-4k",
         "stream-previous", "floor-kept", "huge-floor-kept", "fallback", "fallback-previous",
         "library", "checkpoint"]
NAMES = {"floor-dropped": "floor: `readinto` fresh tensors, each dropped (4 KiB pages)",
         "huge-floor-dropped": "huge floor: `readinto` fresh tensors, each dropped",
         "floor-reused": "floor: `readinto` tensors, each dropped, freed memory reused",
         "stream": "`TorchSafetensorsBundle.get_tensor`, one at a time",
         "stream-4k": "`get_tensor`, one at a time, `ORVEX_HUGE_PAGES=0`",
         "stream-previous": "`get_tensor`, one at a time, previous build",
         "floor-kept": "floor: `readinto` fresh tensors, all kept (4 KiB pages)",
         "huge-floor-kept": "huge floor: `readinto` fresh tensors, all kept",
         "fallback": "`load_torch_safetensors` without the safetensors package",
         "fallback-previous": "`load_torch_safetensors` without the package, previous build",
         "library": "`load_torch_safetensors` with the safetensors package (stand-in)",
         "checkpoint": "`load_torch_checkpoint` of the same tensors (`torch.save` file)"}
# reader -> (its floor, time limit as a multiple of the floor's)
TIME_TARGETS = {"stream": ("huge-floor-dropped", 1.25), "fallback": ("huge-floor-kept", 1.25)}
# reader -> the previous build's reader it must take at most a quarter of the time of
SPEEDUP_TARGETS = {"stream": "stream-previous", "fallback": "fallback-previous"}
# huge floor -> the 4 KiB floor whose page faults it must halve at least
HUGE_FLOORS = {"huge-floor-dropped": "floor-dropped", "huge-floor-kept": "floor-kept"}
MADV_HUGEPAGE = 14
HUGE_PAGE = 2 * MIB
SAMPLE = 16


def build_module(build_dir):
    build_target(build_dir, "velmontVlmodelMemory")
    return os.path.join(build_dir, "pymodule", "python")


def write_checkpoint(path, size_mib):
    """Writes the benchmark file; returns (file size, tensor bytes, largest tensor, count)."""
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
    return os.path.getsize(path), sum(sizes), max(sizes), len(sizes)


def read_header(f):
    (length,) = struct.unpack("<Q", f.read(8))
    header = json.loads(f.read(length))
    header.pop("__metadata__", None)
    return header, 8 + length


def file_samples(path):
    """The digest every reader must report: the first and last bytes of each tensor."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        header, data_start = read_header(f)
        for entry in header.values():
            begin, end = entry["data_offsets"]
            for at in (begin, end - SAMPLE):
                f.seek(data_start + at)
                digest.update(f.read(SAMPLE))
    return digest.hexdigest()


def write_torch_checkpoint(path, target):
    """Saves the tensors of the safetensors file `path` with torch.save to `target`."""
    import torch
    tensors = {name: tensor for name, tensor in floor_read(path, huge=False)}
    torch.save(tensors, target)


def anon_huge_pages(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                if line.startswith("AnonHugePages:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def read_status(pid):
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("RssAnon", "RssFile", "VmHWM"):
                values[key] = int(rest.split()[0]) * 1024
    return values


def measure(mode, path, module_dirs):
    """Runs one reader; returns its time, baseline and peak RssAnon and RssFile, and digest."""
    path_entries = [module_dirs["previous" if mode.endswith("-previous") else "current"]]
    if mode == "library":
        # The tests' stand-in for the safetensors package goes last: an installed one wins.
        path_entries.append(os.path.join(ROOT, "pymodule", "tests", "standins"))
    env = {"PATH": "/usr/bin:/bin", "PYTHONPATH": os.pathsep.join(path_entries),
           "PYTHONDONTWRITEBYTECODE": "1", "OMP_NUM_THREADS": "1"}
    if mode == "stream-4k":
        env["ORVEX_HUGE_PAGES"] = "0"
    child = subprocess.Popen([DEBIAN_PYTHON, os.path.abspath(__file__), "--reader", mode, path],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    try:
        if child.stdout.readline() != b"ready\n":
            raise RuntimeError("the %s reader did not start" % mode)
        baseline = read_status(child.pid)
        peak = dict(baseline)
        huge_before = anon_huge_pages(child.pid)
        huge_peak, turn = huge_before, 0
        child.stdin.write(b"go\n")
        child.stdin.flush()
        while True:
            status = read_status(child.pid)
            for key in ("RssAnon", "RssFile"):
                peak[key] = max(peak[key], status[key])
            turn += 1
            if turn % 4 == 0:  # walking the mappings costs more than reading the status
                huge_peak = max(huge_peak, anon_huge_pages(child.pid))
            readable, _, _ = select.select([child.stdout], [], [], 0.001)
            if readable:
                break
        report = json.loads(child.stdout.readline())
        final = read_status(child.pid)
        huge_peak = max(huge_peak, anon_huge_pages(child.pid))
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
    added = {key: peak[key] - baseline[key] for key in ("RssAnon", "RssFile")}
    return {"seconds": report["seconds"], "added": added, "hwm": final["VmHWM"],
            "tensors": report["tensors"], "samples": report["samples"],
            "faults": report["faults"], "huge": huge_peak - huge_before}


def mark_huge_pages(tensor):
    """madvise(MADV_HUGEPAGE) on the 2 MiB-aligned part of a tensor of at least 2 MiB."""
    length = tensor.numel() * tensor.element_size()
    if length < HUGE_PAGE:
        return
    start = tensor.data_ptr()
    first = (start + HUGE_PAGE - 1) // HUGE_PAGE * HUGE_PAGE
    last = (start + length) // HUGE_PAGE * HUGE_PAGE
    if last > first:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.madvise(ctypes.c_void_p(first), ctypes.c_size_t(last - first), MADV_HUGEPAGE)


def floor_read(path, huge):
    """readinto from the file into a fresh tensor per tensor, marked for huge pages first when
    `huge`; yields (name, tensor)."""
    import torch
    with open(path, "rb", buffering=0) as f:
        header, data_start = read_header(f)
        for name, entry in header.items():
            begin, end = entry["data_offsets"]
            flat = torch.empty(end - begin, dtype=torch.uint8)
            if huge:
                mark_huge_pages(flat)
            target = memoryview(flat.numpy())
            f.seek(data_start + begin)
            done = 0
            while done < len(target):
                done += f.readinto(target[done:])
            del target
            yield name, flat.view(getattr(torch, TORCH_TYPES[entry["dtype"]])).reshape(
                entry["shape"])


def reader(mode, path):
    """The measured process: imports first, then reads the file when told to."""
    import gc

    import torch
    import velmontVlmodelMemory as vm
    if mode.startswith("fallback"):
        sys.modules["safetensors.torch"] = None  # as where the package is not installed
    gc.collect()
    print("ready", flush=True)
    sys.stdin.readline()
    digest = hashlib.sha256()

    def sample(tensor):
        raw = tensor.reshape(-1).view(torch.uint8)
        digest.update(raw[:SAMPLE].numpy().tobytes() + raw[-SAMPLE:].numpy().tobytes())

    count, kept = 0, None
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    started = time.perf_counter()
    if mode.startswith("stream"):
        bundle = vm.TorchSafetensorsBundle(path)
        for name in bundle.keys():
            tensor = bundle.get_tensor(name)
            sample(tensor)
            count += 1
            del tensor
        bundle.close()
    elif mode in ("floor-dropped", "huge-floor-dropped", "floor-reused"):
        trim = ctypes.CDLL(None).malloc_trim if mode != "floor-reused" else None
        for _, tensor in floor_read(path, huge=mode.startswith("huge")):
            sample(tensor)
            count += 1
            del tensor
            if trim:
                trim(0)
    else:
        if mode in ("floor-kept", "huge-floor-kept"):
            kept = dict(floor_read(path, huge=mode.startswith("huge")))
        elif mode == "checkpoint":
            kept = vm.load_torch_checkpoint(path[:-len(".safetensors")] + ".pt")
        else:
            kept = vm.load_torch_safetensors(path)
        for tensor in kept.values():
            sample(tensor)
        count = len(kept)
    seconds = time.perf_counter() - started
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    print(json.dumps({"tensors": count, "seconds": seconds, "samples": digest.hexdigest(),
                      "faults": faults}), flush=True)
    sys.stdin.read()  # the tensors stay alive until the sampler has read the status
    del kept


def mib(value):
    return "%.1f MiB" % (value / MIB)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--reader":
        reader(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) == 4 and sys.argv[1] == "--write-checkpoint":
        write_torch_checkpoint(sys.argv[2], sys.argv[3])
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--previous", help="build folder of an earlier commit, module built")
    args = parser.parse_args()
    build_dir = os.environ.get("BENCH_BUILD_DIR", os.path.join(ROOT, "build-bench"))
    module_dirs = {"current": build_module(build_dir)}
    modes = list(MODES)
    if args.previous:
        module_dirs["previous"] = os.path.join(os.path.abspath(args.previous), "pymodule",
                                               "python")
    else:
        modes = [mode for mode in modes if not mode.endswith("-previous")]
    runs = {mode: [] for mode in modes}
    with tempfile.TemporaryDirectory(prefix="orvex-module-bench-", dir="/tmp") as scratch:
        path = os.path.join(scratch, "model.safetensors")
        file_size, tensor_bytes, largest, count = write_checkpoint(path, args.size_mib)
        subprocess.run([DEBIAN_PYTHON, os.path.abspath(__file__), "--write-checkpoint", path,
                        path[:-len(".safetensors")] + ".pt"], check=True,
                       env={"PATH": "/usr/bin:/bin", "OMP_NUM_THREADS": "1"})
        expected = file_samples(path)
        for _ in range(args.rounds):
            for mode in modes:
                runs[mode].append(measure(mode, path, module_dirs))
    for mode, results in runs.items():
        for result in results:
            if result["tensors"] != count or result["samples"] != expected:
                raise RuntimeError("the %s reader did not read the file's tensors" % mode)

    seconds = {mode: statistics.median(r["seconds"] for r in runs[mode]) for mode in modes}
    faults = {mode: statistics.median(r["faults"] for r in runs[mode]) for mode in modes}
    huge = {mode: min(r["huge"] for r in runs[mode]) for mode in modes}
    # A huge floor that did not get its huge pages in every round is no floor.
    floors_got_huge = {floor: huge[floor] >= HUGE_PAGE and faults[floor] * 2 <= faults[plain]
                       for floor, plain in HUGE_FLOORS.items()}
    memory_targets = {"stream": ("largest tensor + 64 MiB", largest + OVERHEAD),
                      "stream-4k": ("largest tensor + 64 MiB", largest + OVERHEAD),
                      "fallback": ("tensors + 64 MiB", tensor_bytes + OVERHEAD),
                      "library": ("2 × file + 64 MiB", 2 * file_size + OVERHEAD),
                      "checkpoint": ("2 × file + 64 MiB", 2 * file_size + OVERHEAD)}
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
        thp = f.read().strip()
    print("### velmontVlmodelMemory: reading a %s safetensors file" % mib(file_size))
    print()
    print("%d tensors, largest %s; median of %d rounds, the readers alternating within each. "
          "Every reader, floors included, returned the file's bytes (32 sampled of each tensor). "
          "Transparent huge pages: `%s`. Load average at the end: %s."
          % (count, mib(largest), args.rounds, thp, load))
    print()
    print("Page faults are the reader's minor faults while it reads (median); huge pages the "
          "most AnonHugePages seen while it read, above its level before (least of the rounds).")
    print()
    print("| reader | time (median) | GB/s | runs | page faults | huge pages | time / floor "
          "| target | holds | previous / this |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for mode in modes:
        times = ", ".join("%.2f" % r["seconds"] for r in runs[mode])
        ratio = target = holds = speedup = ""
        if mode in TIME_TARGETS:
            floor, limit = TIME_TARGETS[mode]
            value = seconds[mode] / seconds[floor]
            ratio, target = "%.2f" % value, "≤ %.2f × %s" % (limit, floor)
            if floors_got_huge[floor]:
                holds = "yes" if value <= limit else "**no**"
            else:
                holds = "not judged: the floor got no huge pages"
            previous = SPEEDUP_TARGETS[mode]
            if previous in seconds:
                value = seconds[previous] / seconds[mode]
                speedup = "%.1f× (target ≥ 4×: %s)" % (value, "yes" if value >= 4 else "**no**")
        huge_text = mib(huge[mode])
        if mode in floors_got_huge and not floors_got_huge[mode]:
            huge_text += " (**did not get its huge pages: not a floor**)"
        print("| %s | %.2f s | %.2f | %s | %d | %s | %s | %s | %s | %s |"
              % (NAMES[mode], seconds[mode], tensor_bytes / seconds[mode] / 1e9, times,
                 faults[mode], huge_text, ratio, target, holds, speedup))
    print()
    print("Added memory is the reader's peak minus its level after importing torch and the "
          "module; the largest of the rounds.")
    print()
    print("| reader | added RssAnon | added RssFile | VmHWM | target (RssAnon) | holds |")
    print("|---|---|---|---|---|---|")
    for mode in modes:
        anon = max(r["added"]["RssAnon"] for r in runs[mode])
        file_pages = max(r["added"]["RssFile"] for r in runs[mode])
        hwm = max(r["hwm"] for r in runs[mode])
        label, limit = memory_targets.get(mode, ("", None))
        target = "at most %s (%s)" % (label, mib(limit)) if limit else ""
        holds = "" if limit is None else ("yes" if anon <= limit else "**no**")
        print("| %s | %s | %s | %s | %s | %s |"
              % (NAMES[mode], mib(anon), mib(file_pages), mib(hwm), target, holds))


if __name__ == "__main__":
    main()
