#!/usr/bin/env python3
"""Compares two orvex-core binaries on the generated requests: median wall time
(runs alternate, so both see the same machine), peak resident memory, and
whether the replies are byte for byte the same.

usage: compare_builds.py --before OLD --after NEW [--inputs DIR] [--sizes 20MB,5MB]
                         [--runs N] [--only SUBSTR]
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_inputs  # noqa: E402
from measure import ENV, alternate  # noqa: E402


def peak_rss_and_reply(core, request):
    """Runs `core` once under GNU time; returns (peak KiB, reply bytes)."""
    with open(request, "rb") as fin:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", core], stdin=fin,
                              capture_output=True, env=ENV, check=True)
    return int(done.stderr.decode().strip().splitlines()[-1]), done.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--inputs", default=os.path.join(os.path.dirname(__file__), "out", "inputs"))
    ap.add_argument("--sizes", default="20MB")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--only", default="")
    args = ap.parse_args()

    print("| case | before: median, peak RSS | after: median, peak RSS | time after ÷ before "
          "| same reply |")
    print("|---|---|---|---|---|")
    differ = False
    for op in gen_inputs.BUILDERS:
        if args.only not in op:
            continue
        for size in args.sizes.split(","):
            request = os.path.join(args.inputs, f"{op}-{size}.json")
            t_before, t_after = alternate(((args.before,), request), ((args.after,), request),
                                          args.runs, 1)
            rss_before, reply_before = peak_rss_and_reply(args.before, request)
            rss_after, reply_after = peak_rss_and_reply(args.after, request)
            same = reply_before == reply_after
            differ |= not same
            mb, ma = statistics.median(t_before), statistics.median(t_after)
            print(f"| {op} {size} | {mb * 1000:.1f} ms, {rss_before / 1024:.1f} MiB "
                  f"| {ma * 1000:.1f} ms, {rss_after / 1024:.1f} MiB | {ma / mb:.2f} "
                  f"| {'yes' if same else '**no**'} |", flush=True)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
