import mlx.core as mx
import mlx_mixed_affine
import numpy as np
import pytest

import velmontVlmodelMemory as vm
from safetensors_files import is_mapped, safetensors_bytes, write

# One tensor per code of the MLX table, plus BF16 given as raw words (0x3F80 is 1.0).
ARRAYS = {
    "f64": ("F64", np.array([1.0 / 3, -1e300])),
    "f32": ("F32", np.array([[1.5, -2.0], [0.25, 8.0]], dtype="<f4")),
    "f16": ("F16", np.array([0.5, -65504.0], dtype="<f2")),
    "i64": ("I64", np.array([-(2**63), 2**63 - 1], dtype="<i8")),
    "i32": ("I32", np.array([-5, 7], dtype="<i4")),
    "i16": ("I16", np.array([-32768, 1], dtype="<i2")),
    "i8": ("I8", np.array([[-128], [127]], dtype="i1")),
    "u8": ("U8", np.array([0, 255], dtype="u1")),
    "u16": ("U16", np.array([1, 65535], dtype="<u2")),
    "u32": ("U32", np.array([2**32 - 1], dtype="<u4")),
    "u64": ("U64", np.array([2**64 - 1], dtype="<u8")),
    "flag": ("BOOL", np.array([True, False, True])),
    "empty": ("F32", np.zeros((2, 0), dtype="<f4")),
}
BF16_WORDS = np.array([[0x3F80, 0xC040, 0x0000], [0x8000, 0x3E20, 0x7F80]], dtype="<u2")
BF16_VALUES = np.array([[1.0, -3.0, 0.0], [-0.0, 0.15625, np.inf]], dtype=np.float32)


def entries(extra=()):
    listed = [(name, code, list(a.shape), a.tobytes()) for name, (code, a) in ARRAYS.items()]
    return listed + [("bf16", "BF16", [2, 3], BF16_WORDS.tobytes())] + list(extra)


def as_numpy(array):
    if array.dtype == mx.bfloat16:
        array = array.astype(mx.float32)
    return np.array(array)


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview])
def test_parser_reads_every_type_from_any_buffer(wrap):
    weights = vm._mlx_from_safetensors_mapping(wrap(safetensors_bytes(entries(), {"k": "v"})))
    assert list(weights) == list(ARRAYS) + ["bf16"]
    for name, (code, expected) in ARRAYS.items():
        got = as_numpy(weights[name])
        assert got.dtype == expected.dtype and got.shape == expected.shape, name
        assert np.array_equal(got, expected), name
    assert weights["bf16"].dtype == mx.bfloat16 and tuple(weights["bf16"].shape) == (2, 3)
    assert np.array_equal(as_numpy(weights["bf16"]), BF16_VALUES)
    assert np.signbit(as_numpy(weights["bf16"])[1, 0])


def test_parser_copies_so_the_payload_can_go(tmp_path):
    path = write(tmp_path / "m.safetensors", safetensors_bytes(entries()))
    payload = vm._open_payload(path)
    weights = vm._mlx_from_safetensors_mapping(payload)
    payload.close()
    assert not is_mapped(path)
    assert np.array_equal(as_numpy(weights["f32"]), ARRAYS["f32"][1])


def test_short_payload_is_an_invalid_header():
    for size in (0, 7):
        with pytest.raises(ValueError) as raised:
            vm._mlx_from_safetensors_mapping(b"\x00" * size)
        assert str(raised.value) == "invalid safetensors header"


@pytest.mark.parametrize("code", ["Q4", "F8_E4M3", "bf16", 7])
def test_unknown_type_fails_before_any_array_is_made(monkeypatch, code):
    made = []
    real_array = mx.array
    monkeypatch.setattr(mx, "array", lambda *a, **k: made.append(1) or real_array(*a, **k))
    content = safetensors_bytes(entries([("bad", code, [2], b"\x00\x00"), ("after", "F32", [], b"\x00" * 4)]))
    with pytest.raises(ValueError) as raised:
        vm._mlx_from_safetensors_mapping(content)
    assert str(raised.value) == f"unsupported in-memory MLX safetensors dtype: {code}"
    assert made == []


def test_load_mlx_safetensors_plain_and_mixed_affine(tmp_path, monkeypatch):
    plain = write(tmp_path / "p.safetensors", safetensors_bytes(entries(), {"format": "mlx"}))
    weights = vm.load_mlx_safetensors(plain)
    assert isinstance(weights, dict) and list(weights)[-1] == "bf16"
    assert not is_mapped(plain)

    metadata = {"format": "velmont-mlx-mixed-affine-v1", "bits": "4"}
    mixed = write(tmp_path / "q.safetensors", safetensors_bytes(entries(), metadata))
    calls = []
    monkeypatch.setattr(mlx_mixed_affine, "wrap_weights_metadata",
                        lambda w, m: calls.append((w, m)) or "wrapped")
    assert vm.load_mlx_safetensors(mixed) == "wrapped"
    (wrapped_weights, wrapped_metadata), = calls
    assert wrapped_metadata == metadata and list(wrapped_weights) == list(weights)
    assert not is_mapped(mixed)


@pytest.mark.parametrize("name", ["m.SAFETENSORS", "m.pt", "m.safetensors.bak"])
def test_mlx_loader_requires_a_safetensors_payload(tmp_path, name):
    path = write(tmp_path / name, safetensors_bytes(entries()))
    with pytest.raises(ValueError) as raised:
        vm.load_mlx_safetensors(path)
    assert str(raised.value) == "MLX memory loader requires a safetensors payload"
    assert not is_mapped(path)


@pytest.mark.parametrize("bundle_name", ["model.vlmodel", "model.VLMODEL", "dir"])
def test_load_mlx_checkpoint_parses_bundles_itself(tmp_path, monkeypatch, bundle_name):
    monkeypatch.setattr(mx, "load", lambda path: pytest.fail(f"handed to MLX: {path}"))
    write(tmp_path / "w.safetensors", safetensors_bytes(entries()))
    bundle = tmp_path / bundle_name
    manifest = '{"payload": "w.safetensors"}'
    if bundle_name == "dir":
        bundle.mkdir()
        write(bundle / "w.safetensors", safetensors_bytes(entries()))
        (bundle / "manifest.json").write_text(manifest)
    else:
        bundle.write_text(manifest)
    weights = vm.load_mlx_checkpoint(str(bundle))
    assert np.array_equal(as_numpy(weights["u64"]), ARRAYS["u64"][1])


def test_load_mlx_checkpoint_hands_plain_files_to_mlx(tmp_path, monkeypatch):
    seen = []
    monkeypatch.setattr(mx, "load", lambda path: seen.append(path) or "from mlx")
    for name in ("dev.safetensors", "dev.npz"):
        path = write(tmp_path / name, b"not parsed here")
        assert vm.load_mlx_checkpoint(path) == "from mlx"
    assert seen == [str(tmp_path / "dev.safetensors"), str(tmp_path / "dev.npz")]
