"""Memory the loaders copy tensors into is marked for transparent huge pages unless
ORVEX_HUGE_PAGES is 0 or off: the tensors are the same either way, and the setting decides
whether a large tensor's memory gets huge pages."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest
import torch

import velmontVlmodelMemory as vm
from safetensors_files import safetensors_bytes, write

MIB = 1 << 20
HUGE = 2 * MIB


def pattern(size, seed):
    return np.random.default_rng(seed).integers(0, 256, size, dtype=np.uint8).tobytes()


# Sizes around the 2 MiB and 1 MiB thresholds, and lengths that leave an unaligned tail.
TENSORS = [
    ("big", "F32", [3 * MIB // 4 + 5], pattern(3 * MIB + 20, 1)),
    ("exact", "U8", [HUGE], pattern(HUGE, 2)),
    ("under", "I16", [HUGE // 2 - 1], pattern(HUGE - 2, 3)),
    ("middle", "U8", [3 * MIB // 2], pattern(3 * MIB // 2, 4)),
    ("small", "F64", [3], pattern(24, 5)),
    ("rows", "F32", [1024, 1024], pattern(4 * MIB, 6)),
]
SETTINGS = [None, "1", "0", "off", "OFF"]


def reads(path):
    """Every way the module copies a tensor into memory it allocates."""
    with vm.TorchSafetensorsBundle(path) as bundle:
        result = {name: bundle.get_tensor(name) for name in bundle}
        result["rows[3:700:3]"] = bundle.get_slice("rows")[3:700:3]
        result["rows[1:]"] = bundle.get_slice("rows")[1:]
    saved = sys.modules.get("safetensors.torch")
    sys.modules["safetensors.torch"] = None  # as where the package is not installed
    try:
        for name, tensor in vm.load_torch_safetensors(path).items():
            result["fallback " + name] = tensor
    finally:
        if saved is None:
            del sys.modules["safetensors.torch"]
        else:
            sys.modules["safetensors.torch"] = saved
    return result


def expected():
    result = {}
    for name, code, shape, raw in TENSORS:
        dtype = {"F32": "<f4", "U8": "u1", "I16": "<i2", "F64": "<f8"}[code]
        result[name] = torch.from_numpy(np.frombuffer(raw, dtype=dtype).reshape(shape).copy())
    result["rows[3:700:3]"] = result["rows"][3:700:3]
    result["rows[1:]"] = result["rows"][1:]
    for name, *_ in TENSORS:
        result["fallback " + name] = result[name]
    return result


@pytest.mark.parametrize("setting", SETTINGS, ids=[str(s) for s in SETTINGS])
def test_every_setting_gives_the_same_tensors(tmp_path, monkeypatch, setting):
    path = write(tmp_path / "m.safetensors", safetensors_bytes(TENSORS))
    if setting is None:
        monkeypatch.delenv("ORVEX_HUGE_PAGES", raising=False)
    else:
        monkeypatch.setenv("ORVEX_HUGE_PAGES", setting)
    got, want = reads(path), expected()
    assert list(got) == list(want)
    for name, tensor in want.items():
        assert got[name].dtype == tensor.dtype and got[name].shape == tensor.shape, name
        # Compared as bytes, so NaN patterns count too.
        assert torch.equal(got[name].view(torch.uint8), tensor.view(torch.uint8)), name


CHILD = """
import json, sys
import velmontVlmodelMemory as vm

def huge_kib_at(address):
    # AnonHugePages of the mapping that holds `address`.
    inside = False
    with open("/proc/self/smaps") as smaps:
        for line in smaps:
            head = line.split()[0]
            if "-" in head and not head.endswith(":"):
                begin, end = (int(part, 16) for part in head.split("-"))
                inside = begin <= address < end
            elif inside and head == "AnonHugePages:":
                return int(line.split()[1])
    return 0

with vm.TorchSafetensorsBundle(sys.argv[1]) as bundle:
    tensor = bundle.get_tensor("t")
start = tensor.data_ptr()
aligned = (start + (2 << 20) - 1) // (2 << 20) * (2 << 20)
print(json.dumps({"huge_kib": huge_kib_at(aligned), "first": int(tensor[0]),
                  "last": int(tensor[-1])}))
"""


def system_setting():
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            text = f.read()
    except OSError:
        return "never"
    return text[text.index("[") + 1:text.index("]")]


@pytest.mark.parametrize("setting, gets_huge_pages",
                         [(None, True), ("1", True), ("0", False), ("off", False)],
                         ids=["unset", "1", "0", "off"])
def test_the_setting_decides_whether_a_large_tensor_gets_huge_pages(tmp_path, setting,
                                                                     gets_huge_pages):
    mode = system_setting()
    if mode == "never":
        pytest.skip("this system gives no transparent huge pages")
    if mode == "always" and not gets_huge_pages:
        pytest.skip("this system gives huge pages to every large range, marked or not")
    raw = bytes(range(256)) * (32 * MIB // 256)
    path = write(tmp_path / "m.safetensors", safetensors_bytes([("t", "U8", [len(raw)], raw)]))
    env = dict(os.environ)
    env.pop("ORVEX_HUGE_PAGES", None)
    if setting is not None:
        env["ORVEX_HUGE_PAGES"] = setting
    result = subprocess.run([sys.executable, "-c", CHILD, str(path)], env=env,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr[-3000:]
    report = json.loads(result.stdout)
    assert (report["first"], report["last"]) == (0, 255)
    if gets_huge_pages:
        assert report["huge_kib"] >= 2048, report
    else:
        assert report["huge_kib"] == 0, report
