"""Fuzz driver: each input is a safetensors payload, read by every loader of the module.

The parsers that take any buffer read the input itself (exactly its bytes, so that a read past
either end is a sanitizer report in the fuzz build); the file loaders read it from a file.
Each loader must either return tensors holding exactly the bytes that the header names inside
the payload, or raise ValueError or KeyError.
"""

import os
import sys

import fuzz_support
from fuzz_support import attempt

import torch  # noqa: E402
import velmontVlmodelMemory as vm  # noqa: E402
from test_mutated_payloads import assert_exact, check_mlx, header_of, torch_bytes  # noqa: E402

SCRATCH = fuzz_support.scratch_folder()
PAYLOAD = os.path.join(SCRATCH, "m.safetensors")
BUNDLE = os.path.join(SCRATCH, "m.vlmodel")
with open(BUNDLE, "w") as manifest:
    manifest.write('{"payload": "m.safetensors"}')


def check_torch(payload, tensors):
    header, _ = header_of(payload)
    assert sorted(tensors) == sorted(name for name in header if name != "__metadata__")
    for name, tensor in tensors.items():
        assert_exact(payload, name, tensor.shape, torch_bytes(tensor))


def read_bundle(payload, data):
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
            if shape is not None:
                assert shape == header_of(payload)[0][name]["shape"], name
            tensor = attempt(lambda: bundle.get_tensor(name))
            if tensor is not None:
                assert_exact(payload, name, tensor.shape, torch_bytes(tensor))
    finally:
        bundle._mapping = None
        bundle.close()


def one_input(data):
    payload = bytes(data)
    weights = attempt(lambda: vm._mlx_from_safetensors_mapping(data))
    if weights is not None:
        check_mlx(payload, weights)
    with open(PAYLOAD, "wb") as f:
        f.write(payload)
    for load in (lambda: vm.load_mlx_safetensors(PAYLOAD),
                 lambda: vm.load_mlx_checkpoint(BUNDLE)):
        weights = attempt(load)
        if weights is not None:
            check_mlx(payload, weights)
    tensors = attempt(lambda: vm.load_torch_safetensors(PAYLOAD))
    if tensors is not None:
        check_torch(payload, tensors)
    read_bundle(payload, data)


if __name__ == "__main__":
    fuzz_support.replay(one_input, sys.argv[1:])
