#!/usr/bin/env python3
"""Runs orvex-core on the hostile requests (gen_hostile.py) and prints a Markdown table:
time, peak memory against its limit, growth per 4x of input, and the simdjson floor.

usage: hostile.py --core BIN --inputs DIR [--floor SIMDJSON_ECHO] [--sizes 1MB,4MB,16MB]
                  [--runs N] [--timeout SECONDS] [--only SUBSTR] [--json OUT]

Each run is capped at --timeout seconds (default 60) and recorded as a timeout when it
takes longer; once a case times out, its larger sizes are not run.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_hostile  # noqa: E402
import timing  # noqa: E402

MB = 1 << 20
GROWTH_TARGET = 4.4


def memory_limit(request_bytes, reply_bytes):
    """The memory a request may take: 4x the request, 2x the reply, 16 MiB."""
    return 4 * request_bytes + 2 * reply_bytes + 16 * MB


def measure_case(core, floor, request, runs, timeout):
    """Runs one request: returns a dict with the median time (None on timeout), peak memory,
    reply size and the floor's median (when a floor is given)."""
    with tempfile.TemporaryDirectory() as tmp:
        reply = os.path.join(tmp, "reply")
        first = timing.run((core,), request, reply, timeout, memory=True)
        result = {"bytes": os.path.getsize(request), "peak": first.peak_bytes, "timeout": first.timed_out}
        if first.timed_out:
            return result
        if first.exit_code != 0:
            raise RuntimeError(f"{core} < {request} exited with {first.exit_code}")
        result["reply_bytes"] = os.path.getsize(reply)
        with open(reply, "rb") as f:
            if not f.read(10).startswith(b'{"ok":true'):
                raise RuntimeError(f"{request}: not a success envelope")
    # A run of more than a few seconds is measured once; quicker ones alternate with the floor.
    # The first run's faults count GNU time's too: they stand only when it is the one run.
    times, faults, floors = [first.seconds], [first.minor_faults], []
    extra = 0 if first.seconds > 5 else runs - 1
    if extra:
        faults = []
    for _ in range(extra):
        r = timing.run((core,), request, "/dev/null", timeout)
        times.append(r.seconds or timeout)
        faults.append(r.minor_faults)
        if floor:
            floors.append(timing.spawn((floor,), request))
    if floor and not floors:
        floors.append(timing.spawn((floor,), request))
    result["median_s"] = statistics.median(times)
    result["faults"] = int(statistics.median(faults))
    if floors:
        result["floor_s"] = timing.median_time(floors)
        result["floor_faults"] = timing.median_faults(floors)
    return result


def fmt_time(seconds):
    return f"{seconds * 1e3:.1f} ms" if seconds < 1 else f"{seconds:.2f} s"


def fmt_bytes(n):
    return f"{n / MB:.1f} MiB" if n >= MB else f"{n / 1024:.1f} KiB"


def run_all(core, inputs, floor=None, sizes=tuple(gen_hostile.SIZES), runs=5, timeout=60, only=""):
    """Measures every hostile case at every size; returns {case: {size: result}}."""
    results = {}
    for case, (op, _) in gen_hostile.HOSTILE.items():
        if only not in case and only not in op:
            continue
        results[case] = {}
        for size in sizes:
            if any(r["timeout"] for r in results[case].values()):
                results[case][size] = {"skipped": True}
                continue
            request = os.path.join(inputs, f"{case}-{size}.json")
            results[case][size] = measure_case(core, floor, request, runs, timeout)
            print(f"  {case} {size}: {describe(results[case][size], timeout)}", file=sys.stderr,
                  flush=True)
    return results


def describe(r, timeout):
    if r.get("skipped"):
        return "not run (timed out at a smaller size)"
    if r["timeout"]:
        return f"timeout (> {timeout} s)"
    return f"{fmt_time(r['median_s'])}, {fmt_bytes(r['peak'])}"


def table(results, timeout):
    """Markdown rows: one per case and size, growth against the size before."""
    lines = ["| case | input | median wall | faults | peak RSS | RSS limit | reply "
             "| growth per 4× input | ÷ simdjson floor | floor faults | holds |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    ok_all = True
    for case, sizes in results.items():
        previous = None
        for size, r in sizes.items():
            if r.get("skipped") or r["timeout"]:
                lines.append(f"| {case} | {size} | {describe(r, timeout)} | | | | | | | | **no** |")
                ok_all = False
                previous = None
                continue
            limit = memory_limit(r["bytes"], r["reply_bytes"])
            growth = ""
            ok = r["peak"] <= limit
            if previous is not None:
                g = (r["median_s"] / previous["median_s"]) / (r["bytes"] / previous["bytes"] / 4)
                growth = f"{g:.2f}×"
                ok &= g <= GROWTH_TARGET
            ratio = f"{r['median_s'] / r['floor_s']:.2f}" if "floor_s" in r else ""
            floor_faults = f"{r['floor_faults']:,}" if "floor_faults" in r else ""
            ok_all &= ok
            lines.append(f"| {case} | {fmt_bytes(r['bytes'])} | {fmt_time(r['median_s'])} "
                         f"| {r['faults']:,} | {fmt_bytes(r['peak'])} | {fmt_bytes(limit)} "
                         f"| {fmt_bytes(r['reply_bytes'])} | {growth} | {ratio} | {floor_faults} "
                         f"| {'yes' if ok else '**no**'} |")
            previous = r
    return "\n".join(lines), ok_all


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--core", required=True)
    ap.add_argument("--inputs", required=True)
    ap.add_argument("--floor")
    ap.add_argument("--sizes", default=",".join(gen_hostile.SIZES))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--only", default="")
    ap.add_argument("--json")
    args = ap.parse_args()
    results = run_all(args.core, args.inputs, args.floor, args.sizes.split(","), args.runs,
                      args.timeout, args.only)
    text, _ = table(results, args.timeout)
    print(text)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
