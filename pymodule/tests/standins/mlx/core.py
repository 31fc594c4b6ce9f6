"""Test stand-in for mlx.core: arrays that copy what they are made from, as MLX does.

Only what the loaders and the tests use: array (from a NumPy array), astype, dtypes with
bfloat16, eval and load (of .npy files).
"""

import numpy as np


class Dtype:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return f"mlx.core.{self.name}"


bfloat16 = Dtype("bfloat16")
float16 = Dtype("float16")
float32 = Dtype("float32")
float64 = Dtype("float64")
_NUMPY_DTYPES = {"float16": np.float16, "float32": np.float32, "float64": np.float64}


def _round_to_bfloat16(values):
    """Rounds float32 values to the nearest bfloat16 (ties to even), kept as float32."""
    bits = np.array(values, dtype=np.float32).view(np.uint32).astype(np.uint64)
    one, sixteen = np.uint64(1), np.uint64(16)
    bits = (bits + np.uint64(0x7FFF) + ((bits >> sixteen) & one)) & np.uint64(0xFFFF0000)
    return np.array(bits, dtype=np.uint32).view(np.float32)


class array:
    def __init__(self, value, dtype=None):
        self._values = np.array(value, copy=True)
        self.dtype = dtype if dtype is not None else Dtype(self._values.dtype.name)
        self.evaluated = False

    @property
    def shape(self):
        return tuple(self._values.shape)

    def astype(self, dtype):
        if dtype is bfloat16:
            return array(_round_to_bfloat16(self._values), dtype=bfloat16)
        return array(self._values.astype(_NUMPY_DTYPES[dtype.name]))

    def __array__(self, dtype=None):
        if self.dtype is bfloat16:
            raise TypeError("bfloat16 arrays have no NumPy type; convert with astype first")
        return self._values if dtype is None else self._values.astype(dtype)


def eval(*arrays):
    for item in arrays:
        for leaf in item if isinstance(item, (list, tuple)) else [item]:
            leaf.evaluated = True


def load(path):
    if not str(path).endswith(".npy"):
        raise ValueError(f"stand-in mlx.core.load reads .npy files only: {path}")
    return array(np.load(path))
