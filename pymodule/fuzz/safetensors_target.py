"""Fuzz driver: each input is a safetensors payload, read by every safetensors loader of the
module.

The parsers that take any buffer read the input itself (exactly its bytes, so that a read past
either end is a sanitizer report in the fuzz build); the file loaders read it from a file.
Each loader must either return tensors holding exactly the bytes that the header names inside
the payload, with the header's shapes, or raise ValueError or KeyError.
"""

import json
import os
import struct
import sys

import fuzz_support
from fuzz_support import attempt

import velmontVlmodelMemory as vm  # noqa: E402
from test_mutated_payloads import mlx_bytes, torch_bytes  # noqa: E402

SCRATCH = fuzz_support.scratch_folder()
PAYLOAD = os.path.join(SCRATCH, "m.safetensors")


class Expected:
    """The header of a payload that a loader accepted, parsed once, and what it names."""

    def __init__(self, payload):
        (length,) = struct.unpack_from("<Q", payload)
        self.header = json.loads(payload[8:8 + length].decode("utf-8"))
        self.start = 8 + length
        self.payload = payload

    def check(self, name, shape, raw):
        """The tensor `name` has its header's shape and the bytes it names inside the payload."""
        entry = self.header[name]
        begin, end = (int(offset) for offset in entry["data_offsets"])
        assert 0 <= begin <= end and self.start + end <= len(self.payload), (name, entry)
        assert list(shape) == entry["shape"], (name, shape, entry)
        assert raw == self.payload[self.start + begin:self.start + end], name

    def check_all(self, loaded, to_bytes):
        names = sorted(name for name in self.header if name != "__metadata__")
        assert sorted(loaded) == names, (sorted(loaded), names)
        for name, tensor in loaded.items():
            self.check(name, tensor.shape, to_bytes(name, tensor))


def check_mlx(expected, weights):
    if not isinstance(weights, dict):  # the mixed-affine wrapper's result
        weights = weights.weights
    expected.check_all(weights,
                       lambda name, array: mlx_bytes(array, expected.header[name]["dtype"]))


def read_bundle(expected, data):
    """The lazy view; `expected()` gives the Expected of the payload."""
    bundle = attempt(lambda: vm.TorchSafetensorsBundle(PAYLOAD))
    if bundle is None:
        return
    # Tensors are read through the bundle's mapping: the input itself, so that any read
    # outside it is seen.
    bundle._mapping = data
    try:
        assert isinstance(bundle.metadata(), dict)
        for name in bundle.keys():
            shape = attempt(lambda: bundle.get_slice(name).get_shape())
            tensor = attempt(lambda: bundle.get_tensor(name))
            if shape is not None:
                assert shape == expected().header[name]["shape"], name
            if tensor is not None:
                expected().check(name, tensor.shape, torch_bytes(tensor))
    finally:
        bundle._mapping = None
        bundle.close()


def one_input(data):
    payload = bytes(data)
    known = []

    def expected():
        # Parsed once, and only when a loader has accepted the header.
        if not known:
            known.append(Expected(payload))
        return known[0]

    weights = attempt(lambda: vm._mlx_from_safetensors_mapping(data))
    if weights is not None:
        check_mlx(expected(), weights)
    with open(PAYLOAD, "wb") as f:
        f.write(payload)
    weights = attempt(lambda: vm.load_mlx_safetensors(PAYLOAD))
    if weights is not None:
        check_mlx(expected(), weights)
    tensors = attempt(lambda: vm.load_torch_safetensors(PAYLOAD))
    if tensors is not None:
        expected().check_all(tensors, lambda name, tensor: torch_bytes(tensor))
    read_bundle(expected, data)


if __name__ == "__main__":
    fuzz_support.replay(one_input, sys.argv[1:])
