#!/usr/bin/python3
"""One worker process through 10,000 mixed lines: valid embeddings, garbage, blank
lines, a 50 MB line, non-object JSON, binary bytes, missing, unreadable and corrupt
images. Every non-blank line gets exactly one reply of the expected kind, the worker
lives until shutdown, its resident memory stays flat and its log lines keep their
prefix."""
import json
import math
import os
import random
import subprocess
import threading
import time

import numpy as np

import cliptest
from cliptest import LOG, WorkerTestCase, worker_error, write_png

LINES = 10_000
FIRST_SAMPLE = 1_000  # resident memory is read after this many lines and after all of them
BIG_LINE_AT = 5_000  # between the two samples, so a buffer kept after it shows up
BIG_LINE_BYTES = 50 * 1024 * 1024
# Allocator noise and lazily touched library pages, far below the big line's 50 MB.
RSS_MARGIN_KB = 16 * 1024
WAIT_SECONDS = 240

PING = {"ok": True, "pong": True, "variant": "m2s2"}
EMBED_TEXT = {"ok": False, "textBackend": "node",
              "error": "Core ML worker is image-only. Use Node OpenCLIP ORT (MobileCLIP2) or "
                       "Xenova (legacy) for text."}


def failure(code, description):
    return {"ok": False, "error": worker_error(code, description)}


def embed(path):
    return json.dumps({"op": "embed_image", "path": path}).encode()


class LiveWorker:
    """A worker kept running across many lines: replies and log lines are collected by
    reader threads, so neither pipe fills up while lines are being written."""

    def __init__(self, test, env):
        environment = {"PATH": "/usr/bin:/bin", "HOME": test.home, "XDG_CACHE_HOME": test.cache}
        environment.update({name: os.environ[name] for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS")
                            if name in os.environ})
        environment.update(env)
        self.process = subprocess.Popen([cliptest.WORKER], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment, cwd=test.dir)
        self.replies = []  # raw reply lines; None once standard output has ended
        self.log = []
        self._arrived = threading.Condition()
        self._readers = [threading.Thread(target=self._read_replies),
                         threading.Thread(target=self._read_log)]
        for reader in self._readers:
            reader.start()

    def _read_replies(self):
        for raw in self.process.stdout:
            with self._arrived:
                self.replies.append(raw)
                self._arrived.notify_all()
        with self._arrived:
            self.replies.append(None)
            self._arrived.notify_all()

    def _read_log(self):
        self.log.extend(self.process.stderr.read().decode("utf-8", "replace").splitlines())

    def send(self, lines):
        self.process.stdin.write(b"".join(line + b"\n" for line in lines))
        self.process.stdin.flush()

    def wait_for(self, count):
        """Waits until `count` replies have arrived; returns False if the worker stopped
        answering (exited, or went quiet for WAIT_SECONDS)."""
        deadline = time.monotonic() + WAIT_SECONDS
        with self._arrived:
            while len(self.replies) < count and None not in self.replies[-1:]:
                if not self._arrived.wait(timeout=deadline - time.monotonic()):
                    break
            return len(self.replies) == count and self.process.poll() is None

    def resident_kb(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS line")

    def open_descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def sanitized(self):
        with open("/proc/%d/maps" % self.process.pid) as maps:
            return "libasan" in maps.read()

    def finish(self, last_lines):
        """Writes the last lines, closes standard input and returns the exit status."""
        try:
            self.send(last_lines)
            self.process.stdin.close()
            return self.process.wait(timeout=WAIT_SECONDS)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            for reader in self._readers:
                reader.join()
            self.process.stdout.close()
            self.process.stderr.close()


# The sanitizer's allocator holds freed blocks in quarantine (up to 256 MB by default),
# so resident memory grows by design there and says nothing about the worker.
SANITIZER_SKIP = "memory check skipped: the sanitizer allocator quarantines freed memory"


class Fixtures:
    """Files the mixed lines point at, and the checks of the replies they must get."""

    def __init__(self, test):
        rng = np.random.default_rng(11)
        self.images = [write_png(test.path("img%d.png" % i),
                                 rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8))
                       for i, (h, w) in enumerate([(8, 12), (30, 17), (3, 5)])]
        with open(self.images[0], "rb") as f:
            png = f.read()
        self.truncated = test.path("truncated.png")
        with open(self.truncated, "wb") as f:
            f.write(png[:len(png) // 2])
        self.text = test.path("notes.png")
        with open(self.text, "w") as f:
            f.write("plain text, not an image\n")
        self.folder = test.path("folder.png")
        os.makedirs(self.folder)
        self.locked = write_png(test.path("locked.png"), np.zeros((8, 12, 3), np.uint8))
        os.chmod(self.locked, 0)
        self.missing = test.path("gone.png")
        self.nul_path = self.images[0] + "\0.txt"  # names no file, though its start does
        self.vectors = {}  # image -> the first vector it got; every later one must match

    def check_embedding(self, image):
        def check(test, reply):
            test.assertIs(reply["ok"], True, reply)
            test.assertEqual(reply["dim"], 4)
            test.assertAlmostEqual(math.fsum(x * x for x in reply["vector"]), 1.0, places=9)
            test.assertEqual(reply["vector"], self.vectors.setdefault(image, reply["vector"]))
        return check

    def check_locked(self, test, reply):
        if os.geteuid() == 0:  # root reads a file whatever its mode
            self.check_embedding(self.locked)(test, reply)
        else:
            test.assertEqual(reply, {"ok": False, "error": "cannot open image %s: Permission "
                                                          "denied" % self.locked})


def exactly(expected):
    def check(test, reply):
        test.assertEqual(reply, expected)
    return check


def failing_with(*fragments):
    def check(test, reply):
        test.assertEqual(set(reply), {"ok", "error"}, reply)
        test.assertIs(reply["ok"], False)
        for fragment in fragments:
            test.assertIn(fragment, reply["error"])
    return check


def mixed_lines(fixtures, rng):
    """Returns (line bytes, check of its reply or None for a blank line), LINES of them."""
    bad_json = exactly(failure(10, "bad json"))
    garbage = [b"this is not json", b'{"op":"ping"', b"{op:ping}", b"}{", b'{"op":"ping"}}',
               b'{"a":1,}', b"NaN", b'{"op":"\\ud800"}', b"\x00{}"]
    non_objects = [b"[1,2]", b"42", b'"ping"', b"null", b"true", b"[]", b'[{"op":"ping"}]']
    blanks = [b"", b"   ", b"\t", b"\r", b" \r", b"\xe3\x80\x80"]

    def binary():
        # Not UTF-8 from its first byte, and never a line feed.
        return b"\xff" + bytes(b for b in rng.randbytes(rng.randrange(1, 200)) if b != 0x0A)

    kinds = [
        (30, lambda: (embed(img := rng.choice(fixtures.images)), fixtures.check_embedding(img))),
        (8, lambda: (rng.choice(garbage), bad_json)),
        (8, lambda: (rng.choice(non_objects), bad_json)),
        (8, lambda: (binary(), bad_json)),
        (8, lambda: (rng.choice(blanks), None)),
        (5, lambda: (embed(fixtures.missing), failing_with(fixtures.missing,
                                                           "No such file or directory"))),
        (5, lambda: (embed(fixtures.folder), failing_with(fixtures.folder, "Is a directory"))),
        (5, lambda: (embed(fixtures.locked), fixtures.check_locked)),
        (5, lambda: (embed(fixtures.truncated), failing_with(fixtures.truncated))),
        (5, lambda: (embed(fixtures.text), failing_with(fixtures.text))),
        (2, lambda: (embed(fixtures.nul_path),
                     exactly({"ok": False, "error": "cannot open image %s: Invalid argument"
                                                    % fixtures.nul_path}))),
        (4, lambda: (b'{"op":"ping"}', exactly(PING))),
        (3, lambda: (b'{"op":"embed_image","path":"  "}', exactly(failure(11, "path required")))),
        (3, lambda: (b'{"op":"Ping"}', exactly(failure(12, "unknown op: Ping")))),
        (3, lambda: (b'{"op":"embed_text","text":"hi"}', exactly(EMBED_TEXT))),
    ]
    weights = [weight for weight, _ in kinds]
    makers = [maker for _, maker in kinds]
    lines = [rng.choices(makers, weights)[0]() for _ in range(LINES)]
    big = b'{"op":"ping","pad":"' + b"x" * (BIG_LINE_BYTES - 32) + b'"}'
    lines[BIG_LINE_AT] = (big, exactly(PING))
    return lines


class Soak(WorkerTestCase):
    def test_ten_thousand_mixed_lines_through_one_worker(self):
        fixtures = Fixtures(self)
        lines = mixed_lines(fixtures, random.Random(20240611))
        expected = [check for _, check in lines if check is not None]
        worker = LiveWorker(self, {"ORVEX_COREML_PACK_DIR": self.tiny_pack()})
        try:
            worker.send([line for line, _ in lines[:FIRST_SAMPLE]])
            first = sum(check is not None for _, check in lines[:FIRST_SAMPLE])
            self.assertTrue(worker.wait_for(first), "the worker stopped answering")
            early_kb, early_fds = worker.resident_kb(), worker.open_descriptors()
            for start in range(FIRST_SAMPLE, LINES, 500):
                worker.send([line for line, _ in lines[start:start + 500]])
            self.assertTrue(worker.wait_for(len(expected)), "the worker stopped answering")
            late_kb, late_fds = worker.resident_kb(), worker.open_descriptors()
            sanitized = worker.sanitized()
        finally:
            status = worker.finish([b'{"op":"shutdown"}', b'{"op":"ping"}'])
        self.assertEqual(status, 0)

        print("\nsoak: %d lines, %d replies; VmRSS %d kB after %d lines, %d kB after %d"
              % (LINES, len(expected), early_kb, FIRST_SAMPLE, late_kb, LINES))
        answers = worker.replies[:-1]
        self.assertEqual(worker.replies[-1], None)
        self.assertEqual(answers[len(expected):], [b'{"ok":true}\n'], "shutdown ends the run")
        for index, (raw, check) in enumerate(zip(answers, expected)):
            with self.subTest(reply=index):
                check(self, json.loads(raw))
        self.assertEqual(len(fixtures.vectors), len(fixtures.images) + (os.geteuid() == 0))
        for line in worker.log:
            self.assertTrue(line.startswith(LOG), line)
        self.assertEqual(late_fds, early_fds)
        if sanitized:
            self.skipTest(SANITIZER_SKIP)
        self.assertLess(late_kb, early_kb + RSS_MARGIN_KB,
                        "resident memory grew from %d kB to %d kB" % (early_kb, late_kb))


class LongLine(WorkerTestCase):
    def test_a_long_line_does_not_keep_its_memory(self):
        worker = LiveWorker(self, {"ORVEX_COREML_PACK_DIR": self.tiny_pack()})
        try:
            worker.send([b'{"op":"ping"}'])
            self.assertTrue(worker.wait_for(1))
            before_kb = worker.resident_kb()
            worker.send([b'{"op":"ping","pad":"' + b"x" * BIG_LINE_BYTES + b'"}', b"not json"])
            self.assertTrue(worker.wait_for(3))
            after_kb = worker.resident_kb()
            sanitized = worker.sanitized()
        finally:
            status = worker.finish([])
        self.assertEqual(status, 0)
        self.assertEqual([json.loads(raw) for raw in worker.replies[:-1]],
                         [PING, PING, failure(10, "bad json")])
        if sanitized:
            self.skipTest(SANITIZER_SKIP)
        self.assertLess(after_kb, before_kb + RSS_MARGIN_KB,
                        "resident memory grew from %d kB to %d kB" % (before_kb, after_kb))


if __name__ == "__main__":
    cliptest.main()
