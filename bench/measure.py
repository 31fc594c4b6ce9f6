#!/usr/bin/env python3
"""Times orvex-core on the generated requests and prints Markdown tables.

usage: measure.py --core BIN --floor BIN --inputs DIR [--quick] [--only SUBSTR]
                  [--json OUT] [--readme README]

Wall time is taken from spawning the process (posix_spawn, standard input opened
on the request file, output to /dev/null) to reaping it, so it covers loading,
reading, the work and exit, as a caller sees it. Runs of a case and of its
baseline alternate, so both see the same machine. Peak resident memory comes from
a separate run under GNU time (`%M`), whose own footprint is a small constant.
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_inputs  # noqa: E402

MB = 1 << 20
OPS = ["ping", "version"] + list(gen_inputs.BUILDERS)
STARTUP_TARGET_PING = 1.5
STARTUP_TARGET_OP = 2.0
THROUGHPUT_TARGET = 0.2  # at least 5x faster than the baseline
SCALING_TARGET = 4.4
ENV = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}


def spawn_time(argv, stdin_path):
    """Seconds from spawn to reap; raises when the program fails."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, ENV, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    elapsed = (time.perf_counter_ns() - start) / 1e9
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{argv} < {stdin_path} exited with {status}")
    return elapsed


def alternate(a, b, runs, warmup):
    """Runs the two (argv, stdin) pairs alternately; returns both lists of times."""
    ta, tb = [], []
    for i in range(warmup + runs):
        x, y = spawn_time(*a), spawn_time(*b)
        if i >= warmup:
            ta.append(x)
            tb.append(y)
    return ta, tb


def peak_rss_and_reply(core, request):
    """Runs orvex-core once under GNU time; returns (peak bytes, first bytes of the reply)."""
    with tempfile.TemporaryDirectory() as tmp:
        out, mem = os.path.join(tmp, "out"), os.path.join(tmp, "mem")
        with open(request, "rb") as fin, open(out, "wb") as fout:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", mem, core], stdin=fin, stdout=fout,
                           env=ENV, check=True)
        with open(mem) as f:
            kib = int(f.read().strip().splitlines()[-1])
        with open(out, "rb") as f:
            head = f.read(200)
    return kib * 1024, head


def fmt_time(seconds):
    return f"{seconds * 1e3:.2f} ms" if seconds < 1 else f"{seconds:.3f} s"


def fmt_bytes(n):
    return f"{n / MB:.1f} MiB" if n >= MB else f"{n / 1024:.1f} KiB"


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    load = os.getloadavg()
    return (f"{model}, {os.cpu_count()} cores, Linux {platform.release()}, "
            f"{datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}, "
            f"load average {load[0]:.2f} at the start")


def check_reply(case, head):
    if not head.startswith(b'{"ok":true'):
        raise RuntimeError(f"{case}: unexpected reply {head[:120]!r}")


def startup(args, inputs):
    runs, warmup = (40, 5) if args.quick else (300, 20)
    rows, ok_all = [], True
    for op in OPS:
        if args.only and args.only not in op:
            continue
        request = os.path.join(inputs, f"{op}-typical.json")
        t_floor, t_case = alternate(((args.floor,), request), ((args.core,), request), runs, warmup)
        rss, head = peak_rss_and_reply(args.core, request)
        check_reply(op, head)
        m_floor, m_case = statistics.median(t_floor), statistics.median(t_case)
        ratio = m_case / m_floor
        target = STARTUP_TARGET_PING if op == "ping" else STARTUP_TARGET_OP
        ok = ratio <= target
        ok_all &= ok
        rows.append([f"start-up {op}", fmt_bytes(os.path.getsize(request)), fmt_time(m_case),
                     fmt_bytes(rss), "", fmt_time(m_floor), f"{ratio:.2f}", f"≤ {target}",
                     "yes" if ok else "**no**"])
    return rows, ok_all


def throughput(args, inputs):
    # Fresh memory costs this machine a lot and unevenly (a virtual machine whose
    # host backs pages on first touch), so even the large cases take five runs.
    plan = {"1MB": (7, 1), "5MB": (7, 1), "20MB": (5, 1)}
    if args.quick:
        plan = {"1MB": (2, 0), "5MB": (1, 0), "20MB": (1, 0)}
    jq = shutil.which("jq")
    rows, medians, ok_all = [], {}, True
    for op in gen_inputs.BUILDERS:
        if args.only and args.only not in op:
            continue
        for label, (runs, warmup) in plan.items():
            request = os.path.join(inputs, f"{op}-{label}.json")
            size = os.path.getsize(request)
            t_case, t_jq = alternate(((args.core,), request),
                                     ((jq, "-c", "-S", ".", request), "/dev/null"), runs, warmup)
            rss, head = peak_rss_and_reply(args.core, request)
            check_reply(f"{op}-{label}", head)
            m_case, m_jq = statistics.median(t_case), statistics.median(t_jq)
            medians[(op, label)] = (m_case, size)
            limit = 4 * size + 16 * MB
            ratio = m_case / m_jq
            ok = ratio <= THROUGHPUT_TARGET and rss <= limit
            ok_all &= ok
            rows.append([f"{op} {label}", fmt_bytes(size), fmt_time(m_case), fmt_bytes(rss),
                         fmt_bytes(limit), fmt_time(m_jq), f"{ratio:.3f} ({m_jq / m_case:.0f}× faster)",
                         f"≤ {THROUGHPUT_TARGET}", "yes" if ok else "**no**"])
    return rows, medians, ok_all


def scaling(medians):
    rows, ok_all = [], True
    for op in gen_inputs.BUILDERS:
        if (op, "5MB") not in medians or (op, "20MB") not in medians:
            continue
        (t5, s5), (t20, s20) = medians[(op, "5MB")], medians[(op, "20MB")]
        growth = t20 / t5
        ok = growth <= SCALING_TARGET
        ok_all &= ok
        rows.append([op, f"{s20 / s5:.2f}×", fmt_time(t5), fmt_time(t20), f"{growth:.2f}×",
                     f"≤ {SCALING_TARGET}×", "yes" if ok else "**no**"])
    return rows, ok_all


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--core", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--inputs", required=True)
    ap.add_argument("--quick", action="store_true", help="few runs: a smoke test, not a measurement")
    ap.add_argument("--only", help="only the cases whose operation name contains this text")
    ap.add_argument("--json", help="write the raw medians here")
    ap.add_argument("--readme", help="replace the results section of this README")
    args = ap.parse_args()

    header = ["case", "input", "median wall", "peak RSS", "RSS limit", "baseline median", "ratio",
              "target", "holds"]
    s_rows, s_ok = startup(args, args.inputs)
    t_rows, medians, t_ok = throughput(args, args.inputs)
    c_rows, c_ok = scaling(medians)

    report = [f"Machine: {machine()}.", "",
              "Start-up (baseline: a minimal C++ program that reads standard input and writes one "
              "line) and throughput (baseline: `jq -c -S .` on the same request file); ratio = "
              "median wall time of the case ÷ median of its baseline, measured alternately in the "
              "same run.", "",
              table(header, s_rows + t_rows), "",
              "Scaling from 5 MB to 20 MB (median wall time):", "",
              table(["operation", "size growth", "5 MB", "20 MB", "time growth", "target", "holds"],
                    c_rows), "",
              "All targets hold." if (s_ok and t_ok and c_ok) else "Some targets are missed (see **no**)."]
    text = "\n".join(report)
    print(text)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({f"{op}-{label}": {"median_s": t, "bytes": s}
                       for (op, label), (t, s) in medians.items()}, f, indent=1)
    if args.readme:
        with open(args.readme) as f:
            readme = f.read()
        begin, end = "<!-- results:begin -->", "<!-- results:end -->"
        readme = re.sub(re.escape(begin) + ".*?" + re.escape(end),
                        lambda _: begin + "\n" + text + "\n" + end, readme, flags=re.S)
        with open(args.readme, "w") as f:
            f.write(readme)


if __name__ == "__main__":
    main()
