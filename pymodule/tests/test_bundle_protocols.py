"""TorchSafetensorsBundle as Python code uses a lazy checkpoint view: a context manager with
len(), `in` and iteration over its names, and slices that read only the rows they return."""

import numpy as np
import pytest
import torch

import velmontVlmodelMemory as vm
from safetensors_files import (PAGE, Guarded, is_mapped, page_aligned_safetensors_bytes,
                               safetensors_bytes, write)

ROWS = np.arange(6 * 3, dtype="<f4").reshape(6, 3)
BF16_WORDS = np.array([[0x3F80, 0xC040], [0x3E20, 0x0000], [0x8000, 0x7F7F]], dtype="<u2")
TENSORS = [
    ("rows", "F32", [6, 3], ROWS.tobytes()),
    ("bf16", "BF16", [3, 2], BF16_WORDS.tobytes()),
    ("scalar", "F64", [], np.array(2.5).tobytes()),
    ("empty", "I32", [0, 4], b""),
    ("u16", "U16", [2], np.array([1, 2], dtype="<u2").tobytes()),
]


@pytest.fixture
def checkpoint(tmp_path):
    return write(tmp_path / "m.safetensors", safetensors_bytes(TENSORS, {"k": "v"}))


def test_with_len_in_and_iteration(checkpoint):
    with vm.TorchSafetensorsBundle(checkpoint) as bundle:
        names = [name for name, *_ in TENSORS]
        assert len(bundle) == len(names) and list(bundle) == bundle.keys() == names
        assert "rows" in bundle and "__metadata__" not in bundle and "absent" not in bundle
        assert 7 not in bundle
        with pytest.raises(TypeError):
            [] in bundle
        tensor = bundle.get_tensor("rows")
    assert bundle._context is None and not is_mapped(checkpoint)
    assert torch.equal(tensor, torch.from_numpy(ROWS))
    # Names stay readable after closing; tensors do not.
    assert list(bundle) == names
    with pytest.raises(ValueError, match="payload is closed"):
        bundle.get_slice("rows")[0:1]


def test_with_closes_when_the_block_raises(checkpoint):
    with pytest.raises(RuntimeError, match="inside"):
        with vm.TorchSafetensorsBundle(checkpoint) as bundle:
            raise RuntimeError("inside")
    assert bundle._context is None and not is_mapped(checkpoint)


@pytest.mark.parametrize("name", ["rows", "bf16", "empty"])
@pytest.mark.parametrize("index", [slice(1, 4), slice(None), slice(-2, None), slice(0, 6, 2),
                                   slice(1, None, 4), slice(5, 1), slice(4, 100), slice(3, 3)])
def test_slices_pick_rows_as_tensor_indexing_does(checkpoint, name, index):
    with vm.TorchSafetensorsBundle(checkpoint) as bundle:
        expected = bundle.get_tensor(name)[index]
        got = bundle.get_slice(name)[index]
    assert got.dtype == expected.dtype and got.shape == expected.shape
    assert torch.equal(got, expected)


@pytest.mark.parametrize("index", [0, 2, -1, -6, np.int64(5)])
def test_an_integer_picks_one_row(checkpoint, index):
    with vm.TorchSafetensorsBundle(checkpoint) as bundle:
        got = bundle.get_slice("rows")[index]
    assert got.shape == (3,) and torch.equal(got, torch.from_numpy(ROWS[int(index)]))


@pytest.mark.parametrize("name, index, error, text", [
    ("rows", 6, IndexError, "out of bounds"),
    ("rows", -7, IndexError, "out of bounds"),
    ("empty", 0, IndexError, "out of bounds"),
    ("scalar", 0, IndexError, "0-dim"),
    ("scalar", slice(None), IndexError, "0-dim"),
    ("rows", slice(None, None, -1), ValueError, "positive"),
    ("rows", slice(0, 2, 0), ValueError, "zero"),
    ("rows", (0, 1), TypeError, "first dimension"),
    ("rows", 1.0, TypeError, "first dimension"),
    ("rows", "0", TypeError, "first dimension"),
    ("u16", slice(0, 1), ValueError, "^unsupported Torch vlmodel dtype: U16$"),
])
def test_bad_indexes_raise(checkpoint, name, index, error, text):
    with vm.TorchSafetensorsBundle(checkpoint) as bundle:
        with pytest.raises(error, match=text):
            bundle.get_slice(name)[index]


def test_slices_describe_their_tensor_without_reading_it(checkpoint):
    with vm.TorchSafetensorsBundle(checkpoint) as bundle:
        for name, code, shape, _ in TENSORS:
            piece = bundle.get_slice(name)
            assert piece.get_shape() == shape and piece.get_dtype() == code
        with pytest.raises(KeyError):
            bundle.get_slice("absent")


@pytest.mark.parametrize("index, rows", [(slice(2, 5), [2, 3, 4]), (slice(1, 8, 3), [1, 4, 7]),
                                         (6, [6]), (slice(7, None), [7])])
def test_a_slice_reads_only_the_rows_it_returns(tmp_path, index, rows):
    # One page per row and the data on a page boundary: every page but the picked rows' is
    # made unreadable, so reading any other byte faults.
    tensors = [("t", "U8", [8, PAGE], b"".join(bytes([r + 1]) * PAGE for r in range(8)))]
    content = page_aligned_safetensors_bytes(tensors)
    data_start = len(content) - 8 * PAGE
    bundle = vm.TorchSafetensorsBundle(write(tmp_path / "m.safetensors", content))
    guarded = Guarded(content)
    hidden_from = 0
    for row in rows:
        guarded.hide(hidden_from, data_start + row * PAGE - hidden_from)
        hidden_from = data_start + (row + 1) * PAGE
    guarded.hide(hidden_from, len(content) - hidden_from)
    with guarded as view:
        bundle._mapping = view
        try:
            got = bundle.get_slice("t")[index]
        finally:
            bundle._mapping = None
            bundle.close()
    expected = torch.tensor([[r + 1] * PAGE for r in rows], dtype=torch.uint8)
    assert torch.equal(got, expected[0] if isinstance(index, int) else expected)
