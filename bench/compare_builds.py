#!/usr/bin/env python3
"""Compares two orvex-core binaries on the generated requests: median wall time
(runs alternate, so both see the same machine), peak resident memory, and
whether the replies are byte for byte the same.

usage: compare_builds.py --before OLD --after NEW [--inputs DIR] [--sizes 20MB,4MB]
                         [--hostile-sizes 1MB,4MB] [--runs N] [--timeout S] [--only SUBSTR]

The generated requests of every operation at --sizes, then the hostile requests
(gen_hostile.py) at --hostile-sizes ("" skips them). A run longer than --timeout
seconds is killed and shown as a timeout; its reply cannot be compared then.
"""
import argparse
import hashlib
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_hostile  # noqa: E402
import gen_inputs  # noqa: E402
from timing import run  # noqa: E402


def once(core, request, timeout):
    """One run under GNU time: (seconds or None on timeout, peak KiB, sha256 of the reply)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out")
        r = run((core,), request, out, timeout, memory=True)
        if r.timed_out:
            return None, None, None
        if r.exit_code != 0:
            raise RuntimeError(f"{core} < {request} exited with {r.exit_code}")
        with open(out, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        return r.seconds, r.peak_bytes // 1024, digest


def compare(args, case, request):
    """Prints one table row; returns False when the replies differ."""
    t_b, rss_b, reply_b = once(args.before, request, args.timeout)
    t_a, rss_a, reply_a = once(args.after, request, args.timeout)
    times_b, times_a = [t_b], [t_a]
    # Then runs without GNU time, alternating; a side that timed out, or runs of several
    # seconds, are not repeated (the first run's time stands).
    repeat = args.runs if t_b is not None and t_a is not None and max(t_b, t_a) < 5 else 0
    if repeat:
        times_b, times_a = [], []
    for _ in range(repeat):
        times_b.append(run((args.before,), request, timeout=args.timeout).seconds)
        times_a.append(run((args.after,), request, timeout=args.timeout).seconds)

    def cell(times, rss):
        if times[0] is None:
            return f"timeout (> {args.timeout:g} s)"
        return f"{statistics.median(times) * 1000:.1f} ms, {rss / 1024:.1f} MiB"

    ratio = ""
    if t_b is not None and t_a is not None:
        ratio = f"{statistics.median(times_a) / statistics.median(times_b):.2f}"
    if reply_b is None or reply_a is None:
        same = "not compared"
    else:
        same = "yes" if reply_b == reply_a else "**no**"
    print(f"| {case} | {cell(times_b, rss_b)} | {cell(times_a, rss_a)} | {ratio} | {same} |",
          flush=True)
    return same != "**no**"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--inputs", default=os.path.join(os.path.dirname(__file__), "out", "inputs"))
    ap.add_argument("--sizes", default="20MB")
    ap.add_argument("--hostile-sizes", default="1MB,4MB")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--only", default="")
    args = ap.parse_args()

    print("| case | before: median, peak RSS | after: median, peak RSS | time after ÷ before "
          "| same reply |")
    print("|---|---|---|---|---|")
    same = True
    for op in gen_inputs.BUILDERS:
        if args.only not in op:
            continue
        for size in filter(None, args.sizes.split(",")):
            request = os.path.join(args.inputs, f"{op}-{size}.json")
            if os.path.exists(request):  # one-hour requests exist for some operations only
                same &= compare(args, f"{op} {size}", request)
    for case, (op, _) in gen_hostile.HOSTILE.items():
        if args.only not in case and args.only not in op:
            continue
        for size in filter(None, args.hostile_sizes.split(",")):
            same &= compare(args, f"hostile {case} {size}",
                            os.path.join(args.inputs, f"{case}-{size}.json"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
