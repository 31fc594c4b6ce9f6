#!/usr/bin/env python3
"""The edges of an orvex-core run, through the real binary: command-line
arguments, running out of memory, and a reply that cannot be written.

usage: run_process_edges.py <orvex-core> [--sanitized]
Under a sanitizer build the out-of-memory sweep is left out: the sanitizer
reserves far more address space than any limit the sweep sets.
"""
import json
import re
import os
import resource
import subprocess
import sys
import tempfile

OUT_OF_MEMORY = (b'{"ok":false,"error":"out of memory: the request needs more memory than '
                 b'orvex-core may use"}\n')
READ_OUT_OF_MEMORY = b'{"ok":false,"error":"stdin read failed: Cannot allocate memory"}\n'
REPLY_LOST = 3

checks = []


def check(name, cond, detail=""):
    checks.append((name, bool(cond), detail))


def run(binary, args=(), data=b"", **kwargs):
    return subprocess.run([binary, *args], input=data, capture_output=True, **kwargs)


def error_of(proc):
    lines = proc.stdout.split(b"\n")
    if len(lines) != 2 or lines[1] != b"":
        return None
    return json.loads(lines[0]).get("error")


def check_arguments(binary):
    # The operation list of --help is the registry's: the same names, in the
    # same order, as the unknown-operation message gives.
    unknown = error_of(run(binary, data=b'{"op":"?"}'))
    listed = [part.strip(" `") for part in unknown.split("expected one of ")[1].split(" at line")[0].split(",")]
    p = run(binary, ["--help"])
    text = p.stdout.decode()
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Operations"))
    ops = lines[start + 1:]
    # A long summary goes on in lines indented to its column.
    ops = [line.split()[0] for line in ops[:ops.index("")] if re.match(r"  \S", line)]
    check("--help lists every operation in order", ops == listed, f"{ops} != {listed}")

    # The field reference comes from the declarations the requests are read by:
    # the first required member it names is the one a bare request misses.
    for op in listed:
        ref = run(binary, ["--help", op])
        ref_text = ref.stdout.decode()
        check(f"--help {op}: status 0, a field reference",
              ref.returncode == 0 and not ref.stderr and ref_text.startswith(f"orvex-core {op}: ")
              and ("Members:" in ref_text or "No members" in ref_text), ref_text[:200])
        required = re.findall(r"^  (\w+)[^\n]*\n      [^\n]*, required", ref_text, re.M)
        if required:
            missing = error_of(run(binary, data=json.dumps({"op": op}).encode()))
            check(f"--help {op} names the member a bare request misses",
                  missing == f"invalid request JSON: missing field `{required[0]}`", missing)
    unknown_help = run(binary, ["--help", "nope"])
    check("--help with an unknown operation: status 2, the operations listed",
          unknown_help.returncode == 2 and "unknown variant `nope`" in error_of(unknown_help),
          unknown_help.stdout[:200])
    check("--help tells how to send a request and the exit statuses",
          "standard input" in text and "Exit status:" in text and "  3  " in text, text[:200])
    check("--help: status 0, nothing on stderr", p.returncode == 0 and not p.stderr, p.stderr)

    version = json.loads(run(binary, data=b'{"op":"version"}').stdout)["result"]
    p = run(binary, ["--version"])
    check("--version prints the name and version",
          p.stdout == f"{version['name']} {version['version']}\n".encode() and p.returncode == 0
          and not p.stderr, p.stdout)

    for short, long in ((["-h"], ["--help"]), (["-h", "ping"], ["--help", "ping"]),
                        (["-V"], ["--version"])):
        a, b = run(binary, short), run(binary, long)
        check(f"{short!r} answers as {long!r}",
              (a.stdout, a.returncode, a.stderr) == (b.stdout, b.returncode, b.stderr), a.stdout[:200])

    for args, named in ((["-x"], "`-x`"), (["request.json"], "`request.json`"),
                        (["--help", "--version"], "`--version`"), (["--version", "x"], "`x`"),
                        ([""], "``"), (["a\"b"], '`a"b`'), ([b"\xff"], None)):
        p = run(binary, args, data=b'{"op":"ping"}')
        err = error_of(p)
        ok = (err is not None and err.startswith("invalid argument") and p.returncode == 2
              and not p.stderr and (named is None or named in err) and "\ufffd" not in err)
        check(f"argument {args!r} gives a failure envelope", ok, p.stdout[:200] + p.stderr[:200])


def check_unwritable_reply(binary, big):
    for name, data in (("a success", b'{"op":"ping"}'), ("a failure", b'{"op":"?"}'),
                       ("a long streamed", big)):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([binary], input=data, stdout=full, stderr=subprocess.PIPE)
        check(f"{name} reply to a full device exits {REPLY_LOST}", p.returncode == REPLY_LOST and not p.stderr,
              f"status {p.returncode} {p.stderr[:200]!r}")
        p = subprocess.run([binary], input=data, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           preexec_fn=lambda: os.close(1))
        check(f"{name} reply to a closed standard output exits {REPLY_LOST}",
              p.returncode == REPLY_LOST and not p.stderr, f"status {p.returncode} {p.stderr[:200]!r}")
        read_end, write_end = os.pipe()
        os.close(read_end)
        p = subprocess.run([binary], input=data, stdout=write_end, stderr=subprocess.PIPE)
        os.close(write_end)
        check(f"{name} reply to a pipe nobody reads exits {REPLY_LOST}",
              p.returncode == REPLY_LOST and not p.stderr, f"status {p.returncode} {p.stderr[:200]!r}")
    p = subprocess.run([binary, "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       preexec_fn=lambda: os.close(1))
    check(f"--version to a closed standard output exits {REPLY_LOST}", p.returncode == REPLY_LOST,
          f"status {p.returncode}")


def transcript_request(spans):
    span = ('{"id":"s%d","text":"We moved the whole pipeline to the new cluster and cut costs.",'
            '"startSec":%d.25,"endSec":%d.75}')
    return ('{"op":"apply_edit_plan","plan":{"operations":[{"op":"delete","spanIds":["s0"]}]},'
            '"project":{"sourceUri":"x","transcript":[' +
            ",".join(span % (j, j, j + 1) for j in range(spans)) + "]}}").encode()


def check_out_of_memory(binary):
    """Runs one request under address-space limits around the least it needs.

    Wherever memory runs out (reading, parsing, the operation, the reply) the
    answer is one failure line and status 2; with enough, the full reply.
    """
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "request.json")
        with open(path, "wb") as f:
            f.write(transcript_request(60_000))  # about 8 MB
        with open(path, "rb") as f:
            full = subprocess.run([binary], stdin=f, capture_output=True)
        check("full reply under no limit", full.returncode == 0 and full.stdout.startswith(b'{"ok":true'))
        outcomes = {}

        def outcome(limit):
            if limit not in outcomes:
                def cap():
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

                with open(path, "rb") as f:
                    p = subprocess.run([binary], stdin=f, capture_output=True, preexec_fn=cap)
                if p.stdout == full.stdout and p.returncode == 0:
                    seen = "answered"
                elif p.stdout in (OUT_OF_MEMORY, READ_OUT_OF_MEMORY) and p.returncode == 2:
                    seen = "out of memory" if p.stdout == OUT_OF_MEMORY else "read out of memory"
                else:
                    seen = f"status {p.returncode}, {p.stdout[:120]!r}"
                if p.stderr:
                    seen += f", stderr {p.stderr[:200]!r}"
                outcomes[limit] = seen
            return outcomes[limit]

        # The least limit that answers, to a MiB, then a sweep below it: each
        # step runs out at another point of the run.
        low, high = 8 << 20, 1 << 30
        check("1 GiB is enough", outcome(high) == "answered", outcome(high))
        while high - low > 1 << 20:
            mid = (low + high) // 2
            if outcome(mid) == "answered":
                high = mid
            else:
                low = mid
        for step in range(1, 16):
            outcome(high - step * (3 << 19))
        print("info out-of-memory outcomes: " + ", ".join(
            f"{limit / 2**20:.1f} MiB {o}" for limit, o in sorted(outcomes.items())))
        bad = [(limit, o) for limit, o in outcomes.items() if o not in (
            "answered", "out of memory", "read out of memory")]
        check("every limit gives the full reply or one out-of-memory line", not bad, bad)
        check("some limit runs out of memory past reading the request",
              "out of memory" in outcomes.values())


def main():
    binary = sys.argv[1]
    check_arguments(binary)
    big = transcript_request(5_000)
    reply = run(binary, data=big).stdout
    check("the long reply is written in more than one piece", len(reply) > 1 << 17, len(reply))
    check_unwritable_reply(binary, big)
    if "--sanitized" not in sys.argv:
        check_out_of_memory(binary)
    failed = [c for c in checks if not c[1]]
    for name, ok, detail in checks:
        print(("ok   " if ok else "FAIL ") + name + (f" ({detail})" if detail and not ok else ""))
    print(f"{len(checks) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
