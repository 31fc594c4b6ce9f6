"""Shared helpers for the end-to-end tests of orvex-coreml-clip.

Each test script runs as `test_x.py PATH_TO_WORKER`; the helpers build tiny models
and packs with the tools in ../tools and run the real worker process with a
controlled environment and working directory.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy as np
import onnx
from onnx import numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "tools")
PYTHON = sys.executable
WORKER = None  # set by main()

LOG = "[coreml-clip-native] "
PACKAGE = "MobileCLIP2-S2-Image.mlpackage"
COMPILED = "MobileCLIP2-S2-Image.mlmodelc"
COMPILED_MODEL = "model.ort"
# What the worker says it computes with when ORVEX_COREML_CLIP_THREADS is unset.
THREADS_LINE = (LOG + "threads: %d (the cores this process may use; ORVEX_COREML_CLIP_THREADS "
                "sets another number)" % len(os.sched_getaffinity(0)))




def system_huge_pages():
    """Whether this system gives transparent huge pages to a program that asks for them."""
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            return "[never]" not in f.read()
    except OSError:
        return False


def sanitized():
    """Whether the worker is an AddressSanitizer build, whose allocator is the sanitizer's own
    and takes no C library tunable."""
    with open(WORKER, "rb") as f:
        return b"__asan_init" in f.read()


# What the worker says about its memory when ORVEX_HUGE_PAGES is unset.
HUGE_PAGES_LINE = LOG + ("huge pages: on (ORVEX_HUGE_PAGES=0 turns them off)" if system_huge_pages()
                         else "huge pages: off (transparent huge pages are not enabled on this "
                              "system)")


def ready_log(pack, variant="m2s2"):
    """The last three log lines of a start that loaded the model of `pack`."""
    return [HUGE_PAGES_LINE, THREADS_LINE, LOG + "ready variant=%s %s text=node" % (variant, pack)]


def worker_error(code, description):
    return ('Error Domain=orvex-coreml-clip Code=%d "%s" UserInfo={NSLocalizedDescription=%s}'
            % (code, description, description))


def make_model(path, **options):
    command = [PYTHON, os.path.join(TOOLS, "make_tiny_model.py"), path]
    for key, value in options.items():
        command += ["--" + key, str(value)]
    subprocess.run(command, check=True)
    return path


def describe_tool():
    """The orvex-onnx-describe program built beside the worker."""
    return os.path.join(os.path.dirname(WORKER), "orvex-onnx-describe")


def make_pack(model, pack_dir, *extra):
    subprocess.run([PYTHON, os.path.join(TOOLS, "make_pack.py"), model, pack_dir,
                    "--describe", describe_tool(), *extra],
                   check=True, stdout=subprocess.DEVNULL)
    return pack_dir


def write_png(path, rgb):
    """Writes an 8-bit RGB PNG (rgb: uint8 array of shape [H, W, 3])."""
    rgb = np.ascontiguousarray(rgb, dtype=np.uint8)
    height, width, _ = rgb.shape
    raw = b"".join(b"\x00" + rgb[y].tobytes() for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    return path


def reference_embedding(model_path, rgb):
    """The tiny model's normalized embedding of an image already at its input size,
    computed with numpy from the model's own weights."""
    model = onnx.load(model_path)
    weights = {init.name: numpy_helper.to_array(init).astype(np.float64)
               for init in model.graph.initializer}
    kernel, bias = weights["conv_w"], weights["conv_b"]
    x = rgb.astype(np.float64).transpose(2, 0, 1) / 255.0  # [3, H, W]
    _, height, width = x.shape
    padded = np.pad(x, ((0, 0), (1, 1), (1, 1)))
    conv = np.zeros((kernel.shape[0], height, width))
    for c in range(kernel.shape[0]):
        conv[c] = bias[c]
        for k in range(3):
            for i in range(3):
                for j in range(3):
                    conv[c] += kernel[c, k, i, j] * padded[k, i:i + height, j:j + width]
    pooled = np.maximum(conv, 0.0).mean(axis=(1, 2))
    norm = np.sqrt((pooled ** 2).sum())
    return pooled / norm if norm > 0 else pooled


class Run:
    """The outcome of one worker process."""

    def __init__(self, completed):
        self.returncode = completed.returncode
        self.stdout = completed.stdout.decode("utf-8")
        self.stderr = completed.stderr.decode("utf-8")
        self.lines = self.stdout.splitlines()
        self.replies = [json.loads(line) for line in self.lines]
        self.log = self.stderr.splitlines()


def run_worker(requests, env=None, cwd=None, home=None):
    """Runs the worker with `requests` (a list of lines, or raw bytes) on standard input.
    Only the given variables (and a private HOME and PATH) are in its environment."""
    if isinstance(requests, list):
        requests = "".join(line + "\n" for line in requests).encode("utf-8")
    environment = {"PATH": "/usr/bin:/bin", "HOME": home or tempfile.gettempdir()}
    environment.update(env or {})
    completed = subprocess.run([WORKER], input=requests, capture_output=True, env=environment,
                               cwd=cwd, timeout=120)
    return Run(completed)


class WorkerTestCase(unittest.TestCase):
    """Gives each test a scratch directory with a private HOME and cache directory."""

    def setUp(self):
        self._scratch = tempfile.TemporaryDirectory(prefix="orvex-clip-test-")
        self.dir = self._scratch.name
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.cache = os.path.join(self.dir, "cache")

    def tearDown(self):
        self._scratch.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def run_worker(self, requests, env=None, cwd=None):
        environment = {"XDG_CACHE_HOME": self.cache}
        environment.update(env or {})
        return run_worker(requests, environment, cwd or self.dir, self.home)

    def tiny_pack(self, name="pack", *pack_options, **model_options):
        model = make_model(self.path(name.replace(os.sep, "_") + ".onnx"), **model_options)
        return make_pack(model, self.path(name), *pack_options)


def main():
    global WORKER
    WORKER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
