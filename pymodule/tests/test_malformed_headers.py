"""Every header field is outside input: bad lengths, offsets and shapes must raise ValueError,
never read outside the payload or allocate what the file cannot hold."""

import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import velmontVlmodelMemory as vm
from safetensors_files import with_header, write


def tensor(code="F32", shape=(2,), offsets=(0, 8)):
    return {"dtype": code, "shape": list(shape), "data_offsets": list(offsets)}


DATA = bytes(range(16))
DEEP_LIST = b"[" * 100_000 + b"]" * 100_000

# (case, file bytes, text the ValueError must contain)
MALFORMED = [
    ("length past the end", with_header({"t": tensor()}, DATA, length=10_000), "runs past the end"),
    ("length of 2**64-1", with_header(b"{}", DATA, length=2**64 - 1), "runs past the end"),
    ("header is a list", with_header([1, 2], DATA), "not a JSON object"),
    ("header is cut JSON", with_header(b'{"t": {"dtype"', DATA), "Expecting"),
    ("header is not UTF-8", with_header(b'{"\xff": 1}', DATA), "utf-8"),
    ("header nests too deeply", with_header(b'{"t":%s}' % DEEP_LIST, DATA), "nests too deeply"),
    ("entry is a string", with_header({"t": "F32"}, DATA), "not a JSON object"),
    ("entry has no dtype", with_header({"t": {"shape": [2], "data_offsets": [0, 8]}}, DATA),
     "has no dtype"),
    ("end past the data", with_header({"t": tensor(offsets=(8, 24))}, DATA), "outside the 16 bytes"),
    ("negative begin", with_header({"t": tensor(offsets=(-8, 0))}, DATA), "outside the 16 bytes"),
    ("huge end", with_header({"t": tensor(offsets=(0, 2**70))}, DATA), "outside the 16 bytes"),
    ("reversed offsets", with_header({"t": tensor(offsets=(8, 0))}, DATA), "reversed"),
    ("one offset", with_header({"t": tensor(offsets=(8,))}, DATA), "two integers"),
    ("null offset", with_header({"t": tensor(offsets=(None, 8))}, DATA), "two integers"),
    ("infinite offset", with_header({"t": tensor(offsets=(float("inf"), 8))}, DATA),
     "two integers"),
    ("list offset", with_header({"t": tensor(offsets=([0], 8))}, DATA), "two integers"),
    ("no offsets", with_header({"t": {"dtype": "F32", "shape": [2]}}, DATA), "two integers"),
    ("span shorter than shape", with_header({"t": tensor(shape=(3,))}, DATA), "needs 12"),
    ("span longer than shape", with_header({"t": tensor(shape=(1,))}, DATA), "needs 4"),
    ("negative dimension", with_header({"t": tensor(shape=(-2,))}, DATA), "non-negative"),
    ("fractional dimension", with_header({"t": tensor(shape=(2.0,))}, DATA), "non-negative"),
    ("shape is a number", with_header({"t": {**tensor(), "shape": 2}}, DATA), "non-negative"),
    ("shape overflows", with_header({"t": tensor(shape=(2**40, 2**40))}, DATA), "too large"),
    ("shape past 64 bits", with_header({"t": tensor(shape=(2**64,))}, DATA), "non-negative"),
]


def torch_read_all(path):
    bundle = vm.TorchSafetensorsBundle(path)
    try:
        for name in bundle.keys():
            bundle.get_tensor(name)
    finally:
        bundle.close()


@pytest.mark.parametrize("content, text", [c[1:] for c in MALFORMED],
                         ids=[c[0] for c in MALFORMED])
def test_malformed_header_raises_value_error(tmp_path, content, text):
    with pytest.raises(ValueError, match=text):
        vm._mlx_from_safetensors_mapping(content)
    path = write(tmp_path / "bad.safetensors", content)
    with pytest.raises(ValueError, match=text):
        torch_read_all(path)
    with pytest.raises(ValueError, match=text):
        vm.load_torch_safetensors(path)


def test_load_torch_safetensors_checks_every_tensor_before_copying(tmp_path):
    # get_tensor converts offsets as int() does; the whole-file loader hands the payload to a
    # library that takes only what the format writes, so it wants integers.
    texts = with_header({"t": tensor(offsets=("0", "8"))}, DATA)
    path = write(tmp_path / "texts.safetensors", texts)
    bundle = vm.TorchSafetensorsBundle(path)
    assert bundle.get_tensor("t").numel() == 2
    bundle.close()
    with pytest.raises(ValueError, match="two integers"):
        vm.load_torch_safetensors(path)
    unsupported = with_header({"t": tensor(), "u": tensor("U16", (4,))}, DATA)
    with pytest.raises(ValueError, match="^unsupported Torch vlmodel dtype: U16$"):
        vm.load_torch_safetensors(write(tmp_path / "u16.safetensors", unsupported))


def test_a_type_name_utf8_cannot_hold_is_named_with_escapes(tmp_path):
    # JSON can spell a lone surrogate; the message shows it escaped instead of failing to.
    lone = with_header({"t": tensor("\ud800", (4,))}, DATA)
    with pytest.raises(ValueError, match=r"^unsupported Torch vlmodel dtype: \\ud800$"):
        vm.load_torch_safetensors(write(tmp_path / "lone.safetensors", lone))


def test_torch_bundle_reads_other_tensors_of_a_partly_bad_header(tmp_path):
    header = {"good": tensor(offsets=(0, 8)), "bad": tensor(offsets=(8, 20))}
    bundle = vm.TorchSafetensorsBundle(write(tmp_path / "m.safetensors", with_header(header, DATA)))
    assert bundle.get_tensor("good").numel() == 2
    with pytest.raises(ValueError, match="outside"):
        bundle.get_tensor("bad")
    bundle.close()


CODES = ["F32", "F16", "BF16", "I64", "I8", "BOOL", "U16"]
ITEM_SIZES = {"F32": 4, "F16": 2, "BF16": 2, "I64": 8, "I8": 1, "BOOL": 1, "U16": 2}


@pytest.fixture(scope="module")
def scratch(tmp_path_factory):
    return tmp_path_factory.mktemp("fuzz") / "t.safetensors"


@settings(max_examples=300, deadline=None)
@given(code=st.sampled_from(CODES),
       shape=st.lists(st.integers(-2, 6), max_size=3),
       begin=st.integers(-4, 40), end=st.integers(-4, 40),
       data_size=st.integers(0, 36), declared_extra=st.sampled_from([0, 0, 0, 1, -1, 1000]))
def test_random_layouts_load_exactly_or_raise_value_error(scratch, code, shape, begin, end,
                                                          data_size, declared_extra):
    header = json.dumps({"t": tensor(code, shape, (begin, end))}).encode()
    content = with_header(header, bytes(data_size), length=max(0, len(header) + declared_extra))
    count = 1
    for dim in shape:
        count *= dim
    fits = (declared_extra == 0 and all(d >= 0 for d in shape) and 0 <= begin <= end <= data_size
            and end - begin == count * ITEM_SIZES[code])
    try:
        weights = vm._mlx_from_safetensors_mapping(content)
    except ValueError:
        assert not fits
    else:
        assert fits and tuple(weights["t"].shape) == tuple(shape)
    write(scratch, content)
    try:
        torch_read_all(scratch)
    except ValueError:
        assert not fits or code == "U16"
    else:
        assert fits and code != "U16"
