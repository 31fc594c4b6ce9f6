#!/usr/bin/env python3
"""Limits of orvex-core's request handling, run against the real binary.

usage: run_limits.py <orvex-core> [--sanitized]
Under a sanitizer build the memory bound is not checked (the sanitizer's own
bookkeeping dominates) and the applied transcript is 50 MB; everything else is
the same.
"""
import json
import os
import subprocess
import sys
import tempfile

PING = b'{"ok":true,"result":{"pong":true,"version":"0.1.0"}}\n'


class Result:
    def __init__(self, returncode, stdout, stderr, lines, size):
        self.returncode, self.stdout, self.stderr, self.lines = returncode, stdout, stderr, lines
        self.size = size  # bytes written to standard output


def run_file(binary, in_path, keep=1 << 20):
    """Runs the binary with `in_path` as standard input.

    Returns its result (standard output cut to `keep` bytes, with its full line
    count and size) and the child's own peak resident bytes, read with wait4.
    """
    with tempfile.TemporaryDirectory() as tmp:
        out_path, err_path = os.path.join(tmp, "out"), os.path.join(tmp, "err")
        actions = [(os.POSIX_SPAWN_OPEN, fd, path, flags, 0o600) for fd, path, flags in (
            (0, in_path, os.O_RDONLY), (1, out_path, os.O_WRONLY | os.O_CREAT),
            (2, err_path, os.O_WRONLY | os.O_CREAT))]
        pid = os.posix_spawn(binary, [binary], os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        lines = 0
        with open(out_path, "rb") as o:
            head = o.read(keep)
            lines += head.count(b"\n")
            while chunk := o.read(1 << 20):
                lines += chunk.count(b"\n")
        with open(err_path, "rb") as e:
            err = e.read()
        size = os.path.getsize(out_path)
        return Result(os.waitstatus_to_exitcode(status), head, err, lines, size), usage.ru_maxrss * 1024


def run(binary, data):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        return run_file(binary, f.name)


def error_of(proc):
    assert proc.lines == 1 and proc.stdout.endswith(b"\n"), proc.stdout[:300]
    assert not proc.stderr, proc.stderr[:300]
    reply = json.loads(proc.stdout)
    return reply.get("error")


def write_big_transcript(path, target_bytes, op):
    """Writes a request holding a transcript of about `target_bytes`, a chunk at a time.

    This script's memory stays small: a spawned child's peak starts from it.
    """
    span = '{"id":"s%d","text":"We moved the whole pipeline to the new cluster and cut costs by forty percent, 然后我们把成本降低了百分之四十。","startSec":%d.25,"endSec":%d.75}'
    with open(path, "wb") as f:
        size = f.write(('{"op":"' + op + '","plan":{"operations":[{"op":"delete","spanIds":["s0"]}]},'
                        '"project":{"sourceUri":"file:///media/interview.mov","transcript":[').encode())
        i = 0
        while size < target_bytes:
            chunk = ",".join(span % (j, j, j + 1) for j in range(i, i + 1000))
            size += f.write(((',' if i else '') + chunk).encode())
            i += 1000
        size += f.write(b"]}}")
        return size


def write_joined(path, head, items, tail):
    """Writes head, the items joined by commas, and tail, a thousand items at a time."""
    with open(path, "wb") as f:
        size = f.write(head.encode())
        batch = []
        for i, item in enumerate(items):
            batch.append(item)
            if len(batch) == 1000:
                size += f.write(((',' if i >= 1000 else '') + ",".join(batch)).encode())
                batch = []
        if batch:
            size += f.write(((',' if size > len(head) else '') + ",".join(batch)).encode())
        return size + f.write(tail.encode())


def edit_plan_shapes(tmp, n):
    """The edit-plan requests that once took many times their size: (name, path) pairs."""
    ids = lambda: (f'"u{i}"' for i in range(n))
    shapes = []
    path = os.path.join(tmp, "validate_unknown.json")
    write_joined(path, '{"op":"validate_edit_plan","known_span_ids":["s0","s1"],'
                 '"plan":{"operations":[{"op":"keep","span_ids":[', ids(), ']}]}}')
    shapes.append((f"validating a keep of {n} unknown ids", path))
    path = os.path.join(tmp, "apply_unknown.json")
    write_joined(path, '{"op":"apply_edit_plan","project":{"transcript":['
                 '{"id":"s0","text":"a","startSec":0,"endSec":1},{"id":"s1","text":"b","startSec":1,"endSec":2}]},'
                 '"plan":{"operations":[{"op":"keep","span_ids":[', ids(), ']}]}}')
    shapes.append((f"applying a keep of {n} unknown ids", path))
    return shapes


def short_spans(n):
    return ('{"id":"s%d","startSec":%d,"endSec":%d}' % (i, i, i + 1) for i in range(n))


def main():
    binary = sys.argv[1]
    sanitized = "--sanitized" in sys.argv
    checks = []

    def check(name, cond, detail=""):
        checks.append((name, bool(cond), detail))

    p, _ = run(binary, b'{"op":"ping","x":' + b"[" * 1_000_000)
    check("a million nested brackets stop at the nesting limit",
          error_of(p) == "invalid request JSON: recursion limit exceeded at line 1 column 144" and p.returncode == 2,
          p.stdout[:200])

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "big.json")
        # Under a sanitizer the transcript that is applied is smaller: the
        # sanitizer makes it slow, and its memory bound is not checked there.
        apply_mb = 50 if sanitized else 200
        for op, mb, name in (("ping", 200, "a 200 MB request"),
                             ("apply_edit_plan", apply_mb, f"applying a {apply_mb} MB transcript")):
            size = write_big_transcript(path, mb * 1024 * 1024, op)
            p, rss = run_file(binary, path, keep=200)
            answered = p.returncode == 0 and p.lines == 1 and (
                p.stdout == PING if op == "ping" else p.stdout.startswith(b'{"ok":true,"result":{'))
            check(f"{name} is answered", answered, p.stdout[:200])
            if not sanitized:
                bound = 4 * size + 16 * 1024 * 1024
                check(f"{name} stays within 4x its size plus 16 MB", rss <= bound,
                      f"peak {rss / 2**20:.0f} MiB, bound {bound / 2**20:.0f} MiB")
            print(f"info {name}: peak {rss / 2**20:.0f} MiB for {size / 2**20:.0f} MiB")

    # Requests whose replies are large (a warning per unknown id) are bounded by
    # their reply too.
    n = 100_000 if sanitized else 1_000_000
    with tempfile.TemporaryDirectory() as tmp:
        for name, path in edit_plan_shapes(tmp, n):
            size = os.path.getsize(path)
            p, rss = run_file(binary, path, keep=200)
            check(f"{name} is answered", p.returncode == 0 and p.lines == 1 and
                  p.stdout.startswith(b'{"ok":true,"result":{'), p.stdout[:200])
            if not sanitized:
                bound = 4 * size + 2 * p.size + 16 * 1024 * 1024
                check(f"{name} stays within 4x its size, twice its reply and 16 MiB", rss <= bound,
                      f"peak {rss / 2**20:.0f} MiB, bound {bound / 2**20:.0f} MiB")
            print(f"info {name}: peak {rss / 2**20:.0f} MiB for {size / 2**20:.1f} MiB, "
                  f"reply {p.size / 2**20:.1f} MiB")

        # A million spans without text, read in place: the ordinary bound holds.
        path = os.path.join(tmp, "compress.json")
        size = write_joined(path, '{"op":"apply_edit_plan","plan":{"operations":[{"op":"compress",'
                            f'"span_id":"s{n // 2}","target_seconds":30}}]}},"project":{{"transcript":[',
                            short_spans(n), ']}}')
        p, rss = run_file(binary, path, keep=1 << 20)
        reply = json.loads(p.stdout) if p.lines == 1 else {}
        kept = reply.get("result", {}).get("keptSpanIds")
        check(f"one compression over {n} spans is answered",
              p.returncode == 0 and kept == [f"s{i}" for i in range(n // 2, n // 2 + 30)], p.stdout[:200])
        if not sanitized:
            bound = 4 * size + 2 * p.size + 16 * 1024 * 1024
            check(f"one compression over {n} spans stays within 4x its size, twice its reply "
                  "and 16 MiB", rss <= bound,
                  f"peak {rss / 2**20:.0f} MiB, bound {bound / 2**20:.0f} MiB")
        print(f"info one compression over {n} spans: peak {rss / 2**20:.0f} MiB for "
              f"{size / 2**20:.0f} MiB")

    for where, data in (("start", b'\xff{"op":"ping"}'), ("middle", b'{"op":"pi\xc3ng"}'),
                        ("end", b'{"op":"ping"}\xe5\x89')):
        p, _ = run(binary, data)
        check(f"invalid UTF-8 at the {where}",
              error_of(p) == "stdin read failed: stream did not contain valid UTF-8" and p.returncode == 2)

    p, _ = run(binary, b'{"op":"ping","x":"a\x00b"}')
    check("a raw NUL inside a string",
          error_of(p) == "invalid request JSON: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20")
    p, _ = run(binary, b'{"op":"ping","x":"a\\u0000b"}')
    check("an escaped NUL inside a string", p.stdout == PING)
    p, _ = run(binary, b'{"op":"ping"}\x00')
    check("a NUL after the request", error_of(p) == "invalid request JSON: trailing characters at line 1 column 14")
    p, _ = run(binary, b'\x00{"op":"ping"}')
    check("a NUL before the request", error_of(p) == "invalid request JSON: expected value at line 1 column 1")

    digits = b"7" * 10_000
    p, _ = run(binary, b'{"op":"ping","x":' + digits + b"}")
    check("an integer of 10,000 digits is out of range",
          error_of(p) == "invalid request JSON: number out of range at line 1 column 10017")
    p, _ = run(binary, b'{"op":"ping","x":0.' + digits + b"}")
    check("a fraction of 10,000 digits", p.stdout == PING)
    p, _ = run(binary, b'{"op":"ping","x":' + digits + b"e-10000}")
    check("10,000 digits scaled back by the exponent", p.stdout == PING)

    p, _ = run(binary, b'{"op":"ping","x":"\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u4e2d\\ud83d\\ude00"}')
    check("every escape", p.stdout == PING)
    for text, message in ((b'"\\ud800"', "unexpected end of hex escape at line 1 column 25"),
                          (b'"\\udc00"', "lone leading surrogate in hex escape at line 1 column 24"),
                          (b'"\\ud800\\ud800"', "lone leading surrogate in hex escape at line 1 column 30"),
                          (b'"\\ud800\\n"', "unexpected end of hex escape at line 1 column 26")):
        p, _ = run(binary, b'{"op":"ping","x":' + text + b"}")
        check(f"lone surrogate {text.decode()}", error_of(p) == "invalid request JSON: " + message, p.stdout[:200])

    failed = [c for c in checks if not c[1]]
    for name, ok, detail in checks:
        print(("ok   " if ok else "FAIL ") + name + (f" ({detail})" if detail and not ok else ""))
    print(f"{len(checks) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
