"""load_torch_safetensors where the safetensors package cannot be imported (it is not in Debian):
the module's own parser builds the same dict, copying each tensor once and never the whole
file."""

import sys
import tracemalloc

import numpy as np
import pytest
import torch

import velmontVlmodelMemory as vm
from safetensors_files import is_mapped, safetensors_bytes, write

# One tensor of every type torch reads, in an order the names do not sort to.
TENSORS = [
    ("z.f64", "F64", [2], np.array([1 / 3, -1e300]).tobytes()),
    ("f32", "F32", [2, 2], np.array([[1.5, -2.0], [0.25, 8.0]], dtype="<f4").tobytes()),
    ("f16", "F16", [3], np.array([0.5, -65504.0, 6.1e-5], dtype="<f2").tobytes()),
    ("bf16", "BF16", [2], np.array([0x3F80, 0xC040], dtype="<u2").tobytes()),
    ("i64", "I64", [2], np.array([-(2**63), 2**63 - 1], dtype="<i8").tobytes()),
    ("i32", "I32", [1, 2], np.array([[-5, 7]], dtype="<i4").tobytes()),
    ("i16", "I16", [2], np.array([-32768, 1], dtype="<i2").tobytes()),
    ("i8", "I8", [2], np.array([-128, 127], dtype="i1").tobytes()),
    ("u8", "U8", [2], bytes([0, 255])),
    ("flag", "BOOL", [3], bytes([1, 0, 1])),
    ("scalar", "F32", [], np.array(4.0, dtype="<f4").tobytes()),
    ("empty", "F32", [0, 3], b""),
]


@pytest.fixture
def without_library(monkeypatch):
    # None in sys.modules makes the import fail as a missing package does.
    monkeypatch.setitem(sys.modules, "safetensors.torch", None)


def assert_same(got, expected):
    assert list(got) == list(expected)
    for name, tensor in expected.items():
        assert got[name].dtype == tensor.dtype and got[name].shape == tensor.shape, name
        assert torch.equal(got[name], tensor), name


def test_fallback_gives_what_the_library_and_get_tensor_give(tmp_path, monkeypatch):
    path = write(tmp_path / "m.safetensors", safetensors_bytes(TENSORS, {"format": "pt"}))
    with vm.TorchSafetensorsBundle(path) as bundle:
        streamed = {name: bundle.get_tensor(name) for name in bundle}
    from_library = vm.load_torch_safetensors(path)
    monkeypatch.setitem(sys.modules, "safetensors.torch", None)
    fallback = vm.load_torch_safetensors(path)
    assert_same(fallback, streamed)  # in header order, as keys() lists them
    assert_same(fallback, {name: from_library[name] for name in streamed})
    assert not is_mapped(path)
    moved = vm.load_torch_safetensors(path, device="meta")
    assert {tensor.device.type for tensor in moved.values()} == {"meta"}


def test_fallback_copies_tensors_but_never_the_whole_file(tmp_path, monkeypatch):
    # Tensor memory comes from torch's allocator, which tracemalloc does not see; a copy of the
    # file as a bytes object it does.
    size = 4 << 20
    path = write(tmp_path / "m.safetensors",
                 safetensors_bytes([("a", "U8", [size // 2], bytes(size // 2)),
                                    ("b", "U8", [size // 2], bytes(size // 2))]))
    peaks = {}
    for path_taken in ("library", "fallback"):
        if path_taken == "fallback":
            monkeypatch.setitem(sys.modules, "safetensors.torch", None)
        tracemalloc.start()
        tensors = vm.load_torch_safetensors(path)
        peaks[path_taken] = tracemalloc.get_traced_memory()[1]
        tracemalloc.stop()
        assert sorted(tensors) == ["a", "b"] and tensors["b"].numel() == size // 2
    assert peaks["library"] >= size, peaks  # the measure sees the library's whole copy
    assert peaks["fallback"] < size // 8, peaks


def test_fallback_checks_every_tensor_before_copying(tmp_path, without_library):
    content = safetensors_bytes([("a", "F32", [1], bytes(4)), ("b", "U16", [1], bytes(2))])
    with pytest.raises(ValueError, match="^unsupported Torch vlmodel dtype: U16$"):
        vm.load_torch_safetensors(write(tmp_path / "m.safetensors", content))
