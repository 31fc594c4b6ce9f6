#!/usr/bin/env python3
"""Checks that every examples/<op>.json request gives the reply in examples/<op>.reply."""
import os
import subprocess
import sys


def main():
    binary, folder = sys.argv[1], sys.argv[2]
    failures = 0
    names = sorted(n for n in os.listdir(folder) if n.endswith(".json"))
    for name in names:
        reply_path = os.path.join(folder, name[: -len(".json")] + ".reply")
        if not os.path.exists(reply_path):
            failures += 1
            print(f"FAIL {name}: no {os.path.basename(reply_path)}")
            continue
        with open(os.path.join(folder, name), "rb") as f:
            request = f.read()
        with open(reply_path, "rb") as f:
            want = f.read()
        proc = subprocess.run([binary], input=request, capture_output=True)
        if proc.stdout != want or proc.returncode != 0:
            failures += 1
            print(f"FAIL {name}: status {proc.returncode}\n  got  {proc.stdout[:400]!r}\n  want {want[:400]!r}")
    print(f"{len(names) - failures} passed, {failures} failed")
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
