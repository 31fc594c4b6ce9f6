#!/usr/bin/env python3
"""Runs JSON Lines conformance cases against the orvex-core binary.

Each non-blank line is an object:
  name     case name, shown on failure
  request  the request as a JSON value (written compactly), or
  stdin    the exact request text, or
  stdin_hex  the exact request bytes in hex (for invalid UTF-8)
  reply    the exact reply line expected (without the final line feed)
  status   the expected exit status (default 0)
Lines starting with // are comments.
"""
import json
import subprocess
import sys


def request_bytes(case):
    if "stdin_hex" in case:
        return bytes.fromhex(case["stdin_hex"])
    if "stdin" in case:
        return case["stdin"].encode("utf-8")
    return json.dumps(case["request"], ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def main():
    binary, path = sys.argv[1], sys.argv[2]
    failures = 0
    count = 0
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            case = json.loads(line)
            count += 1
            name = case.get("name", f"line {lineno}")
            proc = subprocess.run([binary], input=request_bytes(case), capture_output=True)
            want = case["reply"].encode("utf-8") + b"\n"
            want_status = case.get("status", 0)
            problems = []
            if proc.stdout != want:
                problems.append(f"  reply: {proc.stdout!r}\n   want: {want!r}")
            if proc.returncode != want_status:
                problems.append(f"  status {proc.returncode}, want {want_status}")
            if proc.stderr:
                problems.append(f"  stderr: {proc.stderr[:500]!r}")
            if problems:
                failures += 1
                print(f"FAIL {path}:{lineno} {name}")
                print("\n".join(problems))
    print(f"{count - failures} passed, {failures} failed")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
