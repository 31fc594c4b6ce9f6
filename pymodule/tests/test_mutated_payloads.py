"""Random and mutated safetensors payloads through every safetensors loader.

Each payload starts from a valid file (or is random bytes) and has its header length,
header JSON, dtypes, shapes and offsets changed, bytes flipped, or its end cut off or
extended. Every loader must then either return tensors holding exactly the bytes that the
header names inside the payload, or raise ValueError or KeyError (JSON decoding errors are
ValueErrors). The parsers that read any buffer also get the payload placed against an
inaccessible page, so a read before or past it faults instead of passing unnoticed.
"""

import copy
import json
import struct

import numpy as np
import pytest
import torch
from hypothesis import HealthCheck, event, given, settings
from hypothesis import strategies as st

import mlx.core as mx
import velmontVlmodelMemory as vm
from safetensors_files import Guarded, write

ALLOWED = (ValueError, KeyError)
EXAMPLES = settings(max_examples=250, deadline=None,
                    suppress_health_check=[HealthCheck.function_scoped_fixture,
                                           HealthCheck.too_slow])

_rng = np.random.default_rng(17)


def _tensor(code, shape, item_size, values=None):
    count = int(np.prod(shape, dtype=np.int64))
    raw = values if values is not None else _rng.integers(0, 256, count * item_size,
                                                          dtype=np.uint8).tobytes()
    return code, list(shape), raw


def _base(tensors, metadata=None):
    """(header dict, data bytes) of a valid file with `tensors` laid out in order."""
    header, data = {}, b""
    if metadata is not None:
        header["__metadata__"] = metadata
    for index, (code, shape, raw) in enumerate(tensors):
        header["t%d" % index] = {"dtype": code, "shape": shape,
                                 "data_offsets": [len(data), len(data) + len(raw)]}
        data += raw
    return header, data


BASES = [
    _base([_tensor("F32", [2, 3], 4), _tensor("F16", [3], 2), _tensor("BF16", [2, 2], 2),
           _tensor("I64", [2], 8), _tensor("BOOL", [4], 1, bytes([1, 0, 0, 1])),
           _tensor("U8", [5], 1), _tensor("I8", [1, 1], 1), _tensor("I32", [2, 1], 4),
           _tensor("I16", [0, 3], 2), _tensor("F64", [], 8)], {"format": "pt"}),
    _base([_tensor("U16", [2], 2), _tensor("U32", [1], 4), _tensor("U64", [1], 8),
           _tensor("F32", [1], 4)], {"format": "velmont-mlx-mixed-affine-v1"}),
    _base([_tensor("F32", [4], 4)]),
    _base([]),
]

CODES = ["F64", "F32", "F16", "BF16", "I64", "I32", "I16", "I8", "U8", "BOOL", "U16", "U32",
         "U64", "Q4", "f32", ""]
json_scalars = st.one_of(st.none(), st.booleans(), st.integers(-2**66, 2**66), st.floats(),
                         st.text(max_size=4))
json_values = st.recursive(
    json_scalars,
    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(st.text(max_size=3), inner,
                                                                max_size=3),
    max_leaves=6)
offsets = st.one_of(st.integers(-3, 64), st.integers(-2**64, 2**65), st.floats(),
                    st.sampled_from(["8", "x", None, True]), json_values)
FIELD_VALUES = {
    "dtype": st.one_of(st.sampled_from(CODES), json_values),
    "shape": st.one_of(st.lists(st.integers(-2, 6), max_size=4),
                       st.lists(st.sampled_from([0, 1, 2**31, 2**63 - 1, 2**63, 2**64 + 1]),
                                max_size=3),
                       st.lists(st.just(1), min_size=30, max_size=40), json_values),
    "data_offsets": st.one_of(st.lists(offsets, max_size=3), json_values),
}


@st.composite
def header_mutation(draw, header):
    names = [name for name in header if name != "__metadata__"] + ["new"]
    name = draw(st.sampled_from(names))
    kind = draw(st.sampled_from(["set", "set", "set", "drop", "entry", "metadata", "alias"]))
    entry = header.setdefault(name, {"dtype": "F32", "shape": [1], "data_offsets": [0, 4]})
    if kind == "set" and isinstance(entry, dict):
        field = draw(st.sampled_from(sorted(FIELD_VALUES)))
        entry[field] = draw(FIELD_VALUES[field])
    elif kind == "drop" and isinstance(entry, dict) and entry:
        del entry[draw(st.sampled_from(sorted(entry)))]
    elif kind == "entry":
        header[name] = draw(json_values)
    elif kind == "metadata":
        header["__metadata__"] = draw(json_values)
    elif kind == "alias":
        # Another tensor's bytes, or a neighbour's: overlapping spans are legal.
        other = header[draw(st.sampled_from([key for key in header if key != "__metadata__"]))]
        if isinstance(other, dict):
            header[name] = copy.deepcopy(other)


@st.composite
def mutated_payloads(draw):
    header, data = copy.deepcopy(draw(st.sampled_from(BASES)))
    for _ in range(draw(st.sampled_from([0, 1, 1, 1, 2, 3]))):
        draw(header_mutation(header))
    text = json.dumps(header).encode()
    if draw(st.integers(0, 19)) == 0:
        depth = draw(st.sampled_from([50, 5_000, 200_000]))
        text = b'{"t":' + b"[" * depth + b"]" * depth + b"}"
    payload = bytearray(struct.pack("<Q", len(text)) + text + data)
    for _ in range(draw(st.sampled_from([0, 0, 0, 1, 1, 2]))):
        kind = draw(st.sampled_from(["length", "flip", "truncate", "extend"]))
        if kind == "length" and len(payload) >= 8:
            length = draw(st.one_of(st.integers(0, len(payload) + 8), st.just(2**64 - 1),
                                    st.integers(0, 2**64 - 1)))
            payload[:8] = struct.pack("<Q", length)
        elif kind == "flip" and payload:
            position = draw(st.integers(0, min(len(payload), 8 + len(text) + 8) - 1))
            payload[position] = draw(st.integers(0, 255))
        elif kind == "truncate":
            del payload[draw(st.integers(0, len(payload))):]
        elif kind == "extend":
            payload += draw(st.binary(min_size=1, max_size=16))
    return bytes(payload)


# Mostly mutated files, so that many still load and their tensors are checked; some noise.
payloads = st.one_of(
    mutated_payloads(), mutated_payloads(), mutated_payloads(), mutated_payloads(),
    st.binary(max_size=64),
    st.builds(lambda n, rest: struct.pack("<Q", n) + rest, st.integers(0, 80),
              st.binary(max_size=80)),
)


# -- what a successful load must hold ---------------------------------------------------

def header_of(payload):
    (length,) = struct.unpack_from("<Q", payload)
    header = json.loads(payload[8:8 + length].decode("utf-8"))
    return header, 8 + length


def torch_bytes(tensor):
    flat = tensor.detach().reshape(-1)
    if flat.dtype == torch.bfloat16:
        flat = flat.view(torch.int16)
    elif flat.dtype == torch.bool:
        flat = flat.view(torch.uint8)
    return flat.numpy().tobytes()


def mlx_bytes(array, code):
    if code == "BF16":
        floats = np.asarray(array.astype(mx.float32), dtype=np.float32)
        return (floats.view(np.uint32) >> 16).astype("<u2").tobytes()
    return np.asarray(array).tobytes()


def assert_exact(payload, name, shape, raw):
    """The tensor `name` holds the bytes its header entry names, all inside the payload."""
    header, data_start = header_of(payload)
    entry = header[name]
    begin, end = (int(offset) for offset in entry["data_offsets"])
    assert 0 <= begin <= end and data_start + end <= len(payload), (name, entry)
    assert list(shape) == entry["shape"], (name, entry)
    assert raw == payload[data_start + begin:data_start + end], (name, entry)


def attempt(load):
    """Returns what `load()` returns, or None when it raises an allowed error; records which."""
    try:
        result = load()
    except ALLOWED as error:
        event("raised " + type(error).__name__)
        return None
    event("loaded")
    return result


def check_mlx(payload, weights):
    if not isinstance(weights, dict):  # the mixed-affine wrapper's result
        weights = weights.weights
    header, _ = header_of(payload)
    assert sorted(weights) == sorted(name for name in header if name != "__metadata__")
    for name, array in weights.items():
        assert_exact(payload, name, array.shape, mlx_bytes(array, header[name]["dtype"]))


# -- the properties ---------------------------------------------------------------------

@pytest.fixture(scope="module")
def scratch(tmp_path_factory):
    folder = tmp_path_factory.mktemp("mutated")
    (folder / "m.vlmodel").write_text('{"payload": "m.safetensors"}')
    return folder


@EXAMPLES
@given(payload=payloads, at_end=st.booleans())
def test_mlx_parser_reads_only_inside_the_buffer(payload, at_end):
    with Guarded(payload, at_end) as view:
        weights = attempt(lambda: vm._mlx_from_safetensors_mapping(view))
    if weights is not None:
        check_mlx(payload, weights)


@EXAMPLES
@given(payload=payloads)
def test_mlx_file_loaders(scratch, payload):
    path = write(scratch / "m.safetensors", payload)
    for load in (lambda: vm.load_mlx_safetensors(path),
                 lambda: vm.load_mlx_checkpoint(scratch / "m.vlmodel")):
        weights = attempt(load)
        if weights is not None:
            check_mlx(payload, weights)


@EXAMPLES
@given(payload=payloads)
def test_load_torch_safetensors(scratch, payload):
    path = write(scratch / "m.safetensors", payload)
    tensors = attempt(lambda: vm.load_torch_safetensors(path))
    if tensors is None:
        return
    header, _ = header_of(payload)
    assert sorted(tensors) == sorted(name for name in header if name != "__metadata__")
    for name, tensor in tensors.items():
        assert_exact(payload, name, tensor.shape, torch_bytes(tensor))


@EXAMPLES
@given(payload=payloads, at_end=st.booleans())
def test_torch_bundle_reads_only_inside_the_payload(scratch, payload, at_end):
    path = write(scratch / "m.safetensors", payload)
    bundle = attempt(lambda: vm.TorchSafetensorsBundle(path))
    if bundle is None:
        return
    with Guarded(payload, at_end) as view:
        # The view reads tensor bytes through its mapping only; a guarded copy shows any
        # read outside it.
        bundle._mapping = view
        try:
            assert isinstance(bundle.metadata(), object)
            for name in bundle.keys():
                for read in (lambda: bundle.get_slice(name).get_shape(),
                             lambda: bundle.get_tensor(name)):
                    result = attempt(read)
                    if result is None:
                        continue
                    if isinstance(result, torch.Tensor):
                        assert_exact(payload, name, result.shape, torch_bytes(result))
                    else:
                        assert result == header_of(payload)[0][name]["shape"]
        finally:
            bundle._mapping = None
            bundle.close()
