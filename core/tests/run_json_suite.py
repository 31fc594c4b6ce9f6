#!/usr/bin/env python3
"""Feeds every file of the JSON test suite to orvex-core.

n_* files must give a failure envelope with exit status 2; y_* files must get
past the syntax stage (whatever the operation says, no syntax message); no file
may crash the program or print anything but one line. Without the suite's
folder the test is skipped (exit status 77), saying why.
"""
import json
import os
import subprocess
import sys

SYNTAX_MARKERS = (" at line ",)
SKIPPED = 77


def main():
    binary, folder = sys.argv[1], sys.argv[2]
    if not os.path.isdir(folder):
        print(f"skipped: no JSON test suite at {os.path.abspath(folder)} (it sits beside the repository in CI)")
        return SKIPPED
    failures = 0
    names = sorted(n for n in os.listdir(folder) if n.endswith(".json"))
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        proc = subprocess.run([binary], input=data, capture_output=True)
        problems = []
        lines = proc.stdout.split(b"\n")
        if proc.returncode not in (0, 2):
            problems.append(f"exit status {proc.returncode}")
        if len(lines) != 2 or lines[1] != b"" or proc.stderr:
            problems.append(f"output {proc.stdout[:300]!r} stderr {proc.stderr[:300]!r}")
        else:
            reply = json.loads(lines[0])
            if name.startswith("n_"):
                if reply.get("ok") is not False or proc.returncode != 2:
                    problems.append(f"accepted: {lines[0][:300]!r}")
            elif name.startswith("y_"):
                err = reply.get("error", "")
                syntax = err.startswith("invalid request JSON: ") and any(
                    m in err for m in SYNTAX_MARKERS) and not any(
                    k in err for k in ("missing field `op`", "unknown variant", "invalid type", "duplicate field"))
                if syntax or err.startswith("stdin read failed"):
                    problems.append(f"syntax error on valid JSON: {err[:300]}")
        if problems:
            failures += 1
            print(f"FAIL {name}: " + "; ".join(problems))
    print(f"{len(names) - failures} passed, {failures} failed")
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
