"""Errors about a file's contents name the file, and whether it was the safetensors header, the
bundle manifest or a PyTorch checkpoint, as a note and a `filename` attribute: their type and
text stay exactly what they were."""

import json

import pytest

import velmontVlmodelMemory as vm
from safetensors_files import safetensors_bytes, with_header, write

GOOD = safetensors_bytes([("w", "F32", [1], bytes(4)), ("u", "U16", [1], bytes(2))])
NOT_JSON = with_header(b"not json", bytes(4))
BAD_OFFSETS = with_header({"w": {"dtype": "F32", "shape": [1], "data_offsets": [0, 40]}}, bytes(4))
UNKNOWN_TYPE = safetensors_bytes([("w", "Q4", [1], bytes(1))])


def read_all(path):
    with vm.TorchSafetensorsBundle(path) as bundle:
        for name in bundle:
            bundle.get_tensor(name)


def slice_of_u16(path):
    with vm.TorchSafetensorsBundle(path) as bundle:
        bundle.get_slice("u")[0:1]


def mlx_from_payload(path):
    with vm._open_payload(path) as payload:
        vm._mlx_from_safetensors_mapping(payload)


# (case, file content, reader, exception type, its exact text, or None where JSON words it)
HEADER_ERRORS = [
    ("bundle, not JSON", NOT_JSON, vm.TorchSafetensorsBundle, json.JSONDecodeError, None),
    ("bundle, 7 bytes", bytes(7), vm.TorchSafetensorsBundle, ValueError,
     "invalid safetensors header"),
    ("get_tensor, U16", GOOD, read_all, ValueError, "unsupported Torch vlmodel dtype: U16"),
    ("slice, U16", GOOD, slice_of_u16, ValueError, "unsupported Torch vlmodel dtype: U16"),
    ("get_tensor, offsets", BAD_OFFSETS, read_all, ValueError, None),
    ("whole file, not JSON", NOT_JSON, vm.load_torch_safetensors, json.JSONDecodeError, None),
    ("whole file, offsets", BAD_OFFSETS, vm.load_torch_safetensors, ValueError, None),
    ("MLX, type", UNKNOWN_TYPE, vm.load_mlx_safetensors, ValueError,
     "unsupported in-memory MLX safetensors dtype: Q4"),
    ("MLX payload, 7 bytes", bytes(7), mlx_from_payload, ValueError,
     "invalid safetensors header"),
]


@pytest.mark.parametrize("content, read, error, text", [case[1:] for case in HEADER_ERRORS],
                         ids=[case[0] for case in HEADER_ERRORS])
def test_header_errors_name_the_file(tmp_path, content, read, error, text):
    path = write(tmp_path / "m.safetensors", content)
    with pytest.raises(error) as raised:
        read(path)
    assert type(raised.value) is error
    if text is not None:
        assert str(raised.value) == text
    assert raised.value.__notes__ == [f"in the safetensors header of {path}"]
    assert raised.value.filename == str(path)


def test_a_buffer_without_a_file_gets_no_note():
    with pytest.raises(ValueError) as raised:
        vm._mlx_from_safetensors_mapping(bytes(7))
    assert str(raised.value) == "invalid safetensors header"
    assert not hasattr(raised.value, "__notes__") and not hasattr(raised.value, "filename")


@pytest.mark.parametrize("manifest, error", [(b"{payload", json.JSONDecodeError),
                                             (b'{"payload": "\xff"}', UnicodeDecodeError),
                                             (b'{"payload": 1}', ValueError)])
def test_manifest_errors_name_the_manifest(tmp_path, manifest, error):
    bundle = tmp_path / "model"
    bundle.mkdir()
    (bundle / "manifest.json").write_bytes(manifest)
    with pytest.raises(error) as raised:
        vm.load_torch_safetensors(bundle)
    assert raised.value.__notes__ == [f"in the model bundle manifest {bundle / 'manifest.json'}"]
    assert raised.value.filename == str(bundle / "manifest.json")


def test_torch_checkpoint_errors_name_the_checkpoint(tmp_path):
    path = write(tmp_path / "c.pt", b"not a pickle or a zip archive")
    with pytest.raises(Exception) as raised:
        vm.load_torch_checkpoint(path)
    assert raised.value.__notes__ == [f"in the PyTorch checkpoint {path}"]


def test_errors_not_about_contents_are_left_alone(tmp_path):
    path = write(tmp_path / "m.safetensors", GOOD)
    with vm.TorchSafetensorsBundle(path) as bundle:
        with pytest.raises(KeyError) as missing:
            bundle.get_tensor("absent")
    assert not hasattr(missing.value, "__notes__")
    with pytest.raises(FileNotFoundError) as absent:
        vm.TorchSafetensorsBundle(tmp_path / "absent.safetensors")
    assert absent.value.filename == str(tmp_path / "absent.safetensors")
    assert not hasattr(absent.value, "__notes__")
