import gc
import pickle

import numpy as np
import pytest
import torch

import velmontVlmodelMemory as vm
from safetensors_files import is_mapped, safetensors_bytes, write

F32 = np.array([[1.5, -2.0, 3.25], [0.0, 1e-3, -7.5]], dtype="<f4")
F16 = np.array([0.5, -65504.0, 6.1e-5], dtype="<f2")
I64 = np.array([-(2**63), 2**63 - 1, 7], dtype="<i8")
BOOL = np.array([[True, False], [False, True]])
# Raw bfloat16 words: 1.0, -3.0, 0.15625, the largest finite value.
BF16_WORDS = np.array([0x3F80, 0xC040, 0x3E20, 0x7F7F], dtype="<u2")
BF16_VALUES = [1.0, -3.0, 0.15625, 3.3895313892515355e38]
METADATA = {"format": "pt", "note": "mixed"}

TENSORS = [
    ("f32", "F32", [2, 3], F32.tobytes()),
    ("f16", "F16", [3], F16.tobytes()),
    ("bf16", "BF16", [2, 2], BF16_WORDS.tobytes()),
    ("i64", "I64", [3], I64.tobytes()),
    ("flag", "BOOL", [2, 2], BOOL.tobytes()),
    ("u16", "U16", [2], np.array([1, 65535], dtype="<u2").tobytes()),
    ("odd", "Q4", [4], b"\x00\x01"),
    ("empty", "F32", [0, 3], b""),
]


@pytest.fixture
def checkpoint(tmp_path):
    return write(tmp_path / "model.safetensors", safetensors_bytes(TENSORS, METADATA))


def expected_tensors():
    return {
        "f32": torch.from_numpy(F32),
        "f16": torch.from_numpy(F16),
        "bf16": torch.tensor(BF16_VALUES, dtype=torch.bfloat16).reshape(2, 2),
        "i64": torch.from_numpy(I64),
        "flag": torch.from_numpy(BOOL),
        "empty": torch.empty(0, 3),
    }


def test_bundle_reads_each_tensor_exactly(checkpoint):
    bundle = vm.TorchSafetensorsBundle(checkpoint)
    assert bundle.keys() == [name for name, *_ in TENSORS]
    assert bundle.metadata() == METADATA
    for name, expected in expected_tensors().items():
        tensor = bundle.get_tensor(name)
        assert tensor.dtype == expected.dtype and tensor.shape == expected.shape, name
        assert torch.equal(tensor, expected), name
    assert bundle.get_tensor("bf16").float()[0, 0].item() == 1.0
    bundle.close()


def test_bundle_state_follows_the_header(checkpoint):
    header_length = int.from_bytes(checkpoint.read_bytes()[:8], "little")
    bundle = vm.TorchSafetensorsBundle(checkpoint, device="cpu")
    assert bundle._torch is torch and bundle.device == "cpu"
    assert bundle._data_start == 8 + header_length
    assert "__metadata__" not in bundle._header and list(bundle._header) == bundle.keys()
    assert bundle._metadata == METADATA and bundle._context is bundle._mapping
    assert vm.TorchSafetensorsBundle._DTYPES == {
        "F64": "float64", "F32": "float32", "F16": "float16", "BF16": "bfloat16",
        "I64": "int64", "I32": "int32", "I16": "int16", "I8": "int8", "U8": "uint8",
        "BOOL": "bool"}
    methods = [name for name, value in vars(vm.TorchSafetensorsBundle).items() if callable(value)]
    # The view's own methods in their order, then the protocols Python users expect of it.
    assert methods == ["__init__", "keys", "metadata", "get_slice", "get_tensor", "close",
                       "__del__", "__enter__", "__exit__", "__len__", "__contains__", "__iter__"]
    bundle.close()


@pytest.mark.parametrize("name, code, shape", [("u16", "U16", [2]), ("odd", "Q4", [4])])
def test_unsupported_types_have_a_shape_but_no_tensor(checkpoint, name, code, shape):
    bundle = vm.TorchSafetensorsBundle(checkpoint)
    assert bundle.get_slice(name).get_shape() == shape
    with pytest.raises(ValueError) as raised:
        bundle.get_tensor(name)
    assert str(raised.value) == "unsupported Torch vlmodel dtype: " + code
    with pytest.raises(KeyError):
        bundle.get_tensor("absent")
    with pytest.raises(KeyError):
        bundle.get_slice("__metadata__")
    bundle.close()


def test_tensors_outlive_the_bundle_and_its_mapping(checkpoint):
    bundle = vm.TorchSafetensorsBundle(checkpoint)
    tensor = bundle.get_tensor("f32")
    bundle.close()
    bundle.close()
    assert bundle._context is None and not is_mapped(checkpoint)
    del bundle
    gc.collect()
    assert torch.equal(tensor, torch.from_numpy(F32))


def test_no_metadata_gives_an_empty_dict(tmp_path):
    path = write(tmp_path / "m.safetensors", safetensors_bytes(TENSORS[:1]))
    bundle = vm.TorchSafetensorsBundle(path)
    assert bundle.metadata() == {} and bundle.keys() == ["f32"]
    bundle.close()


def test_device_argument_moves_every_tensor(checkpoint):
    # "meta" is a device every torch build has; it keeps shape and dtype, not values.
    bundle = vm.TorchSafetensorsBundle(checkpoint, device="meta")
    tensor = bundle.get_tensor("f32")
    assert tensor.device.type == "meta" and tensor.shape == (2, 3)
    bundle.close()
    supported = safetensors_bytes([t for t in TENSORS if t[1] not in ("U16", "Q4")])
    path = write(checkpoint.parent / "supported.safetensors", supported)
    loaded = vm.load_torch_safetensors(path, device="meta")
    assert {t.device.type for t in loaded.values()} == {"meta"}
    torch.save({"w": torch.ones(2)}, checkpoint.parent / "c.pt")
    assert vm.load_torch_checkpoint(checkpoint.parent / "c.pt", "meta")["w"].device.type == "meta"


def test_load_torch_safetensors_returns_every_tensor(tmp_path):
    supported = [t for t in TENSORS if t[1] not in ("U16", "Q4")]
    path = write(tmp_path / "m.safetensors", safetensors_bytes(supported, METADATA))
    loaded = vm.load_torch_safetensors(path)
    expected = expected_tensors()
    assert sorted(loaded) == sorted(expected)
    for name, tensor in expected.items():
        assert torch.equal(loaded[name], tensor), name
    assert not is_mapped(path)


def test_load_torch_checkpoint_reads_weights_only(tmp_path):
    state = {"w": torch.arange(6.0).reshape(2, 3), "step": 3, "names": ["a", "b"]}
    for name in ("c.pt", "c.pth"):
        torch.save(state, tmp_path / name)
        loaded = vm.load_torch_checkpoint(tmp_path / name)
        assert torch.equal(loaded["w"], state["w"]) and loaded["names"] == ["a", "b"]
        assert not is_mapped(tmp_path / name)
    bundle = tmp_path / "ckpt"
    bundle.mkdir()
    torch.save(state, bundle / "state.pth")
    (bundle / "manifest.json").write_text('{"payload": "state.pth"}')
    assert vm.load_torch_checkpoint(bundle)["step"] == 3
    # A pickle that would build an arbitrary object is refused by weights-only loading.
    torch.save({"w": torch.ones(1), "x": pickle.PicklingError("x")}, tmp_path / "unsafe.pt")
    with pytest.raises(pickle.UnpicklingError):
        vm.load_torch_checkpoint(tmp_path / "unsafe.pt")
    assert not is_mapped(tmp_path / "unsafe.pt")


TORCH_SUFFIX_ERRORS = [
    (vm.load_torch_safetensors, "Torch memory loader requires a safetensors payload"),
    (vm.TorchSafetensorsBundle, "Torch bundle requires a safetensors payload"),
    (vm.load_torch_checkpoint, "Torch checkpoint bundle requires a .pt or .pth payload"),
]


@pytest.mark.parametrize("loader, message", TORCH_SUFFIX_ERRORS)
@pytest.mark.parametrize("name", ["m.SAFETENSORS", "m.Safetensors", "m.PT", "m.pth.bak",
                                  "m.bin", "m.safetensors.pt.txt"])
def test_suffix_tests_are_exact_and_release_the_payload(tmp_path, loader, message, name):
    path = write(tmp_path / name, safetensors_bytes(TENSORS[:1]))
    with pytest.raises(ValueError) as raised:
        loader(path)
    assert str(raised.value) == message
    gc.collect()
    assert not is_mapped(path)
