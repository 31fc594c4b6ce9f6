#!/usr/bin/python3
"""Hostile image requests through the real worker: images too large to decode, truncated
and corrupt files, paths that are not regular files, memory after a large image, and a
reader that closes the worker's standard output."""
import io
import json
import os
import struct
import subprocess
import threading
import time
import zlib

import numpy as np
from PIL import Image

import cliptest
from cliptest import LOG, WorkerTestCase, write_png

PING = '{"op":"ping"}'
PONG = {"ok": True, "pong": True, "variant": "m2s2"}


def embed(path):
    return json.dumps({"op": "embed_image", "path": path})


def png_declaring(path, width, height):
    """A small PNG whose header declares width x height; its data is a little zlib stream."""
    rgb = np.zeros((1, 1, 3), np.uint8)
    write_png(path, rgb)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[16:24] = struct.pack(">II", width, height)
    data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(bytes(data[:33]))
        idat = zlib.compress(b"\0" * (4 << 20), 9)
        f.write(struct.pack(">I", len(idat)) + b"IDAT" + idat
                + struct.pack(">I", zlib.crc32(b"IDAT" + idat) & 0xFFFFFFFF))
    return path


def jpeg_bytes(rgb, quality=90):
    out = io.BytesIO()
    Image.fromarray(rgb).save(out, format="JPEG", quality=quality)
    return bytearray(out.getvalue())


class ImageSafety(WorkerTestCase):
    def setUp(self):
        super().setUp()
        self.pack = self.tiny_pack()
        self.env = {"ORVEX_COREML_PACK_DIR": self.pack}
        rng = np.random.default_rng(4)
        self.good = write_png(self.path("good.png"),
                              rng.integers(0, 256, size=(8, 12, 3), dtype=np.uint8))

    def test_huge_images_are_refused_from_their_header(self):
        huge = png_declaring(self.path("huge.png"), 30000, 30000)
        self.assertLess(os.path.getsize(huge), 200_000)
        started = time.monotonic()
        run = self.run_worker([embed(huge), embed(self.good)], self.env)
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(run.replies[0], {
            "ok": False, "error": "image %s is too large: 30000x30000 pixels, more than the "
                                  "limit of 100000000 (ORVEX_IMAGE_MAX_PIXELS)" % huge})
        self.assertIs(run.replies[1]["ok"], True)

    def test_pixel_limit_is_settable(self):
        small = write_png(self.path("small.png"), np.zeros((5, 8, 3), np.uint8))  # 40 pixels
        big_file = self.path("big.bin")
        with open(big_file, "wb") as f:
            f.write(b"\0" * ((1 << 20) + 4 * 50 + 1))
        run = self.run_worker([embed(self.good), embed(small), embed(big_file)],
                              dict(self.env, ORVEX_IMAGE_MAX_PIXELS=" 50 "))
        self.assertEqual(run.replies[0]["error"],
                         "image %s is too large: 12x8 pixels, more than the limit of 50 "
                         "(ORVEX_IMAGE_MAX_PIXELS)" % self.good)
        self.assertIs(run.replies[1]["ok"], True)
        self.assertEqual(run.replies[2]["error"], "cannot read image %s: the file is larger "
                                                  "than 1048776 bytes" % big_file)
        for setting in ("0", "-5", "lots", "2000000000"):
            with self.subTest(setting=setting):
                run = self.run_worker([embed(self.good)],
                                      dict(self.env, ORVEX_IMAGE_MAX_PIXELS=setting))
                self.assertIn(LOG + "ignoring ORVEX_IMAGE_MAX_PIXELS=%s: not a whole number "
                              "from 1 to 1073741824" % setting, run.log)
                self.assertIs(run.replies[0]["ok"], True)

    def test_truncated_and_corrupt_images_fail(self):
        rng = np.random.default_rng(8)
        whole = jpeg_bytes(rng.integers(0, 256, size=(64, 64, 3), dtype=np.uint8))
        sof = whole.index(b"\xff\xc0")  # baseline frame header: marker, length, precision
        patched = bytearray(whole)
        patched[sof + 5:sof + 9] = (640).to_bytes(2, "big") * 2  # declares 640 x 640
        damaged = bytearray(whole)
        scan = damaged.index(b"\xff\xda")
        for at in range(scan + 40, len(damaged) - 40, 7):
            damaged[at] = 0xFF if damaged[at] != 0xFF else 0x00  # markers inside the scan
        with open(self.good, "rb") as f:
            png = f.read()
        files = {
            "whole.jpg": (bytes(whole), True),
            "cut.jpg": (bytes(whole[:len(whole) * 2 // 3]), False),
            "patched-and-cut.jpg": (bytes(patched[:len(patched) * 2 // 3]), False),
            "patched.jpg": (bytes(patched), False),
            "damaged.jpg": (bytes(damaged), False),
            "cut.png": (png[:len(png) - 20], False),
            "garbage.png": (png[:33] + bytes(rng.integers(0, 256, 400, dtype=np.uint8)), False),
        }
        for name, (content, _) in files.items():
            with open(self.path(name), "wb") as f:
                f.write(content)
        run = self.run_worker([embed(self.path(name)) for name in files] + [PING], self.env)
        for (name, (_, ok)), reply in zip(files.items(), run.replies):
            with self.subTest(name):
                self.assertIs(reply["ok"], ok, reply)
                if not ok:
                    self.assertTrue(reply["error"].startswith("cannot decode image "
                                                              + self.path(name) + ": "), reply)
        self.assertEqual(run.replies[-1], PONG)
        for line in run.log:
            self.assertTrue(line.startswith(LOG), line)

    def test_only_regular_files_are_read(self):
        fifo = self.path("pipe.png")
        os.mkfifo(fifo)
        # /dev/stdin is the worker's own request stream: it must not eat the next requests.
        run = self.run_worker([embed(fifo), embed("/dev/stdin"), embed("/dev/zero"), PING,
                               embed(self.good)], self.env)
        self.assertEqual(run.replies[:3], [
            {"ok": False, "error": "cannot open image %s: not a regular file" % path}
            for path in (fifo, "/dev/stdin", "/dev/zero")])
        self.assertEqual(run.replies[3], PONG)
        self.assertIs(run.replies[4]["ok"], True)

    def test_memory_is_given_back_after_a_large_image(self):
        large = write_png(self.path("large.png"), np.full((4000, 4000, 3), 77, np.uint8))
        medium = write_png(self.path("medium.png"), np.full((2000, 3000, 3), 99, np.uint8))
        worker = subprocess.Popen([cliptest.WORKER], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  env=dict(self.env, PATH="/usr/bin:/bin", HOME=self.home,
                                           XDG_CACHE_HOME=self.cache))
        try:
            def ask(line):
                worker.stdin.write(line.encode() + b"\n")
                worker.stdin.flush()
                return json.loads(worker.stdout.readline())

            def resident_kb():
                with open("/proc/%d/status" % worker.pid) as status:
                    return next(int(line.split()[1]) for line in status
                                if line.startswith("VmRSS:"))

            for _ in range(3):
                self.assertIs(ask(embed(self.good))["ok"], True)
            before = resident_kb()
            # 48 MB decoded, then 18 MB twice: blocks smaller than the first large one must
            # be given back too.
            self.assertIs(ask(embed(large))["ok"], True)
            self.assertIs(ask(embed(medium))["ok"], True)
            self.assertIs(ask(embed(medium))["ok"], True)
            self.assertIs(ask(embed(self.good))["ok"], True)
            after = resident_kb()
            with open("/proc/%d/maps" % worker.pid) as maps:
                sanitized = "libasan" in maps.read()
            self.assertEqual(ask('{"op":"shutdown"}'), {"ok": True})
            self.assertEqual(worker.wait(timeout=60), 0)
        finally:
            if worker.poll() is None:
                worker.kill()
                worker.wait()
            worker.stdin.close()
            worker.stdout.close()
        if sanitized:
            self.skipTest("the sanitizer allocator quarantines freed memory")
        self.assertLess(after, before * 1.1, "VmRSS %d kB before, %d kB after" % (before, after))

    def test_closed_standard_output_ends_the_worker_with_status_zero(self):
        read_end, write_end = os.pipe()
        worker = subprocess.Popen([cliptest.WORKER], stdin=subprocess.PIPE, stdout=write_end,
                                  stderr=subprocess.PIPE,
                                  env=dict(self.env, PATH="/usr/bin:/bin", HOME=self.home,
                                           XDG_CACHE_HOME=self.cache))
        os.close(write_end)
        os.close(read_end)
        log = []
        reader = threading.Thread(target=lambda: log.extend(worker.stderr.read().splitlines()))
        reader.start()
        try:
            worker.stdin.write(b'{"op":"ping"}\n' * 3)
            worker.stdin.flush()
            status = worker.wait(timeout=60)
        finally:
            if worker.poll() is None:
                worker.kill()
                worker.wait()
            reader.join()
            try:
                worker.stdin.close()
            except BrokenPipeError:
                pass
            worker.stderr.close()
        self.assertEqual(status, 0)
        self.assertEqual(log[-1].decode(),
                         LOG + "cannot write to standard output (Broken pipe); stopping")


if __name__ == "__main__":
    cliptest.main()
