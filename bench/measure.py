#!/usr/bin/env python3
"""Times orvex-core on the generated requests and prints Markdown tables.

usage: measure.py --core BIN --floors DIR --inputs DIR [--quick] [--only SUBSTR]
                  [--sizes 20MB,...] [--parts startup,throughput,hostile]
                  [--json OUT] [--readme README]

Wall time is taken from spawning the process (posix_spawn, standard input opened
on the request file, output to /dev/null) to reaping it, so it covers loading,
reading, the work and exit, as a caller sees it. Runs of a case and of its
floor alternate, so both see the same machine. Peak resident memory comes from
a separate run under GNU time (`%M`), whose own footprint is a small constant.

The floors (bench/floors/, built by floors/build.sh into --floors):
  static_exit    a statically linked program that only exits (for ping)
  startup_floor  a dynamically linked C++ program that reads stdin, writes a line
  static_echo    statically linked: parses the request fully and echoes it minified
                 (for the one-hour interview requests)
  simdjson_echo  simdjson: parses the request fully and echoes it minified (throughput)
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_inputs  # noqa: E402
import hostile  # noqa: E402
from timing import alternate, median_faults, median_time, run  # noqa: E402

MB = 1 << 20
PING_TARGET = 1.2         # ping ÷ static exit-only program
STARTUP_TARGET_OP = 2.0   # a typical request ÷ the dynamic start-up floor
HOUR_TARGET = 1.3         # a one-hour interview request ÷ static parse-and-echo
THROUGHPUT_TARGET = 3.0   # at 20 MiB ÷ the simdjson floor (the aim is 2)
THROUGHPUT_SIZE = "20MB"
GROWTH_TARGET = hostile.GROWTH_TARGET  # per 4× of input
GROWTH_SIZES = ["1MB", "4MB", "16MB", "64MB"]


def peak_and_reply(core, request):
    """Runs orvex-core once under GNU time; returns (peak bytes, reply bytes, reply head)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out")
        r = run((core,), request, out, memory=True)
        if r.exit_code != 0:
            raise RuntimeError(f"{core} < {request} exited with {r.exit_code}")
        with open(out, "rb") as f:
            head = f.read(200)
        return r.peak_bytes, os.path.getsize(out), head


def fmt_time(seconds):
    return f"{seconds * 1e3:.2f} ms" if seconds < 1 else f"{seconds:.3f} s"


def fmt_bytes(n):
    return f"{n / MB:.1f} MiB" if n >= MB else f"{n / 1024:.1f} KiB"


def fmt_count(n):
    return f"{n:,}"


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


def holds(ok):
    return "yes" if ok else "**no**"


def against_floor(args, rows, case, request, floor, target, runs, warmup):
    """Times `case` against `floor` alternately; appends a table row; returns whether it holds."""
    r_floor, r_case = alternate(((floor,), request), ((args.core,), request), runs, warmup)
    peak, reply_bytes, head = peak_and_reply(args.core, request)
    check_reply(case, head)
    m_floor, m_case = median_time(r_floor), median_time(r_case)
    ratio = m_case / m_floor
    ok = ratio <= target
    rows.append([case, fmt_bytes(os.path.getsize(request)), fmt_time(m_case),
                 fmt_count(median_faults(r_case)), fmt_bytes(peak), os.path.basename(floor),
                 fmt_time(m_floor), fmt_count(median_faults(r_floor)), f"{ratio:.2f}",
                 f"≤ {target}", holds(ok)])
    return ok


def startup(args):
    """Ping against the static exit-only program, typical requests against the start-up
    floor, one-hour interview requests against the static parse-and-echo floor."""
    runs, warmup = (40, 5) if args.quick else (300, 20)
    floors = args.floors
    rows, ok_all = [], True
    cases = [("ping", "typical", "static_exit", PING_TARGET)]
    cases += [(op, "typical", "startup_floor", STARTUP_TARGET_OP)
              for op in ["version"] + list(gen_inputs.BUILDERS)]
    cases += [(op, "hour", "static_echo", HOUR_TARGET) for op in gen_inputs.HOUR_OPS]
    for op, kind, floor, target in cases:
        if args.only and args.only not in op:
            continue
        request = os.path.join(args.inputs, f"{op}-{kind}.json")
        label = f"start-up {op}" if kind == "typical" else f"one hour {op}"
        ok_all &= against_floor(args, rows, label, request, os.path.join(floors, floor), target,
                                runs, warmup)
    return rows, ok_all


def throughput(args):
    """Every operation at every size against the simdjson floor, memory against its limit;
    jq beside the floor at 20 MiB."""
    plan = {"1MB": (7, 1), "4MB": (7, 1), "16MB": (5, 1), "20MB": (5, 1), "64MB": (3, 0)}
    if args.quick:
        plan = {"1MB": (2, 0), "4MB": (1, 0)}
    if args.sizes:
        plan = {label: runs for label, runs in plan.items() if label in args.sizes.split(",")}
    floor = os.path.join(args.floors, "simdjson_echo")
    jq = shutil.which("jq")
    rows, medians, ok_all = [], {}, True
    for op in gen_inputs.BUILDERS:
        if args.only and args.only not in op:
            continue
        for label, (runs, warmup) in plan.items():
            request = os.path.join(args.inputs, f"{op}-{label}.json")
            size = os.path.getsize(request)
            r_case, r_floor = alternate(((args.core,), request), ((floor,), request), runs, warmup)
            jq_text = ""
            if label == THROUGHPUT_SIZE and jq:
                _, r_jq = alternate(((args.core,), request), ((jq, "-c", "-S", ".", request), "/dev/null"),
                                    3, 0)
                jq_text = fmt_time(median_time(r_jq))
            peak, reply_bytes, head = peak_and_reply(args.core, request)
            check_reply(f"{op}-{label}", head)
            m_case, m_floor = median_time(r_case), median_time(r_floor)
            medians[(op, label)] = (m_case, size)
            limit = hostile.memory_limit(size, reply_bytes)
            ratio = m_case / m_floor
            ok = peak <= limit and (label != THROUGHPUT_SIZE or ratio <= THROUGHPUT_TARGET)
            ok_all &= ok
            target = f"≤ {THROUGHPUT_TARGET}" if label == THROUGHPUT_SIZE else ""
            rows.append([f"{op} {label}", fmt_bytes(size), fmt_time(m_case),
                         fmt_count(median_faults(r_case)), fmt_bytes(peak), fmt_bytes(limit),
                         fmt_time(m_floor), fmt_count(median_faults(r_floor)), f"{ratio:.2f}",
                         target, jq_text, holds(ok)])
    return rows, medians, ok_all


def growth(medians):
    """Time growth per 4× of input, from each size to the next."""
    rows, ok_all = [], True
    for op in gen_inputs.BUILDERS:
        sizes = [s for s in GROWTH_SIZES if (op, s) in medians]
        for small, large in zip(sizes, sizes[1:]):
            (t0, s0), (t1, s1) = medians[(op, small)], medians[(op, large)]
            g = (t1 / t0) / (s1 / s0 / 4)
            ok = g <= GROWTH_TARGET
            ok_all &= ok
            rows.append([op, f"{small} → {large}", fmt_time(t0), fmt_time(t1), f"{g:.2f}×",
                         f"≤ {GROWTH_TARGET}×", holds(ok)])
    return rows, ok_all


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--core", required=True)
    ap.add_argument("--floors", required=True, help="folder of the floor programs")
    ap.add_argument("--inputs", required=True)
    ap.add_argument("--quick", action="store_true", help="few runs: a smoke test, not a measurement")
    ap.add_argument("--only", help="only the cases whose name contains this text")
    ap.add_argument("--sizes", help="only these request sizes for throughput, e.g. 20MB,64MB")
    ap.add_argument("--parts", default="startup,throughput,hostile",
                    help="which tables to measure (default: all three)")
    ap.add_argument("--json", help="write the raw medians here")
    ap.add_argument("--readme", help="replace the results section of this README")
    args = ap.parse_args()

    parts = args.parts.split(",")
    s_rows, s_ok = startup(args) if "startup" in parts else ([], True)
    t_rows, medians, t_ok = throughput(args) if "throughput" in parts else ([], {}, True)
    g_rows, g_ok = growth(medians)
    h_sizes = ["1MB"] if args.quick else list(hostile.gen_hostile.SIZES)
    h_results = (hostile.run_all(args.core, args.inputs,
                                 os.path.join(args.floors, "simdjson_echo"), h_sizes,
                                 2 if args.quick else 5, 10 if args.quick else 60, args.only or "")
                 if "hostile" in parts else {})
    h_text, h_ok = hostile.table(h_results, 10 if args.quick else 60)

    report = [f"Machine: {machine()}.", ""]
    if "startup" in parts:
        report += ["Start-up: ping against a statically linked program that only exits; typical "
                   "requests against a dynamically linked C++ program that reads standard input "
                   "and writes one line; one-hour interview requests (1,000 sentences) against a "
                   "statically linked program that parses the request fully and writes it back "
                   "minified. Ratio = median wall time of the case ÷ median of its floor, "
                   "measured alternately in the same run. Faults = the median count of minor page "
                   "faults of the same timed runs (the reaped child's rusage), the case's and its "
                   "floor's: a floor that faults far more than the case did not get the heap it "
                   "set up.", "",
                   table(["case", "input", "median wall", "faults", "peak RSS", "floor",
                          "floor median", "floor faults", "ratio", "target", "holds"], s_rows), ""]
    if "throughput" in parts:
        report += ["Throughput against simdjson parsing the request fully (UTF-8 checked) and "
                   f"writing it back minified; the ratio's target applies at {THROUGHPUT_SIZE}, "
                   "`jq -c -S .` is timed beside it there. RSS limit = 4 × request + 2 × reply + "
                   "16 MiB, at every size.", "",
                   table(["case", "input", "median wall", "faults", "peak RSS", "RSS limit",
                          "floor median", "floor faults", "ratio", "target", "jq median",
                          "holds"], t_rows), ""]
        if g_rows:
            report += ["Growth of the median wall time per 4× of input:", "",
                       table(["operation", "sizes", "smaller", "larger", "growth", "target",
                              "holds"], g_rows), ""]
    if "hostile" in parts:
        report += ["Hostile requests (each run capped at a timeout; growth per 4× of input; the "
                   "simdjson floor's ratio for information):", "", h_text, ""]
    measured = "" if len(parts) == 3 else f" (measured: {', '.join(parts)})"
    report.append(("All targets hold" if (s_ok and t_ok and g_ok and h_ok)
                   else "Some targets are missed (see **no**)") + measured + ".")
    text = "\n".join(report)
    print(text)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"throughput": {f"{op}-{label}": {"median_s": t, "bytes": s}
                                      for (op, label), (t, s) in medians.items()},
                       "hostile": h_results}, f, indent=1)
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
