#!/usr/bin/env python3
"""Peak memory of orvex-core on requests of a million ids the transcript does not have,
and on a transcript of empty span objects, against 4 × request + 2 × reply + 16 MiB.

usage: million_ids.py --core BIN [--core BIN ...] [--out DIR] [--ids 1000000] [--spans 1400000]

The shapes: an apply_edit_plan keep list and delete list, and a validate_edit_plan keep
list, each of `--ids` ids unknown to a two-span transcript; and an apply_edit_plan whose
transcript holds `--spans` empty objects (`{}`), for the bytes a span costs: (peak − the
peak of a two-span request) ÷ spans. Prints a Markdown table, one row per shape and binary.
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import run  # noqa: E402

MB = 1 << 20
TWO_SPANS = [{"id": "s0", "startSec": 0, "endSec": 2, "text": "Hello there."},
             {"id": "s1", "startSec": 2, "endSec": 4, "text": "We shipped late."}]


def requests(n_ids, n_spans):
    unknown = [f"u{i}" for i in range(n_ids)]
    project = {"sourceUri": "file:///talk.mov", "transcript": TWO_SPANS}
    yield "apply keep of unknown ids", {
        "op": "apply_edit_plan", "project": project,
        "plan": {"operations": [{"op": "keep", "span_ids": unknown}]}}
    yield "apply delete of unknown ids", {
        "op": "apply_edit_plan", "project": project,
        "plan": {"operations": [{"op": "delete", "span_ids": unknown}]}}
    yield "validate keep of unknown ids", {
        "op": "validate_edit_plan", "known_span_ids": ["s0", "s1"],
        "plan": {"operations": [{"op": "keep", "span_ids": unknown}]}}
    yield "two spans", {
        "op": "apply_edit_plan", "project": project,
        "plan": {"operations": [{"op": "keep", "span_ids": ["s0"]}]}}
    yield "empty spans", {
        "op": "apply_edit_plan",
        "project": {"sourceUri": "file:///talk.mov", "transcript": [{}] * n_spans},
        "plan": {"operations": [{"op": "keep", "span_ids": ["s0"]}]}}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--core", action="append", required=True)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "out", "million"))
    ap.add_argument("--ids", type=int, default=1_000_000)
    ap.add_argument("--spans", type=int, default=1_400_000)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    print("| shape | binary | request | reply | peak RSS | limit | peak ÷ limit | bytes per span |")
    print("|---|---|---|---|---|---|---|---|")
    for name, request in requests(args.ids, args.spans):
        path = os.path.join(args.out, name.replace(" ", "_") + ".json")
        if not os.path.exists(path):
            with open(path, "w", encoding="utf-8") as f:
                json.dump(request, f, ensure_ascii=False, separators=(",", ":"))
        size = os.path.getsize(path)
        for core in args.core:
            reply = os.path.join(args.out, "reply")
            r = run((core,), path, reply, memory=True)
            if r.exit_code != 0:
                raise RuntimeError(f"{core} < {path} exited with {r.exit_code}")
            reply_size = os.path.getsize(reply)
            limit = 4 * size + 2 * reply_size + 16 * MB
            per_span = ""
            if name == "empty spans":
                floor = run((core,), os.path.join(args.out, "two_spans.json"), memory=True)
                per_span = f"{(r.peak_bytes - floor.peak_bytes) / args.spans:.1f}"
            print(f"| {name} | {core} | {size / MB:.1f} MiB | {reply_size / MB:.1f} MiB "
                  f"| {r.peak_bytes / MB:.1f} MiB | {limit / MB:.1f} MiB "
                  f"| {r.peak_bytes / limit:.2f} | {per_span} |")


if __name__ == "__main__":
    main()
