"""Uses velmontVlmodelMemory as typed code would. The pymodule.typing test checks it with
`mypy --strict` against the module's stub; test_api_surface.py runs it."""

import os
import pathlib
from collections.abc import Callable
from typing import Any, assert_type

import torch

import velmontVlmodelMemory as vm


def read_checkpoint(checkpoint: pathlib.Path, pickle: str) -> dict[str, torch.Tensor]:
    """Reads `checkpoint` (a safetensors file) every way the module offers; returns its tensors."""
    assert_type(vm.__version__, str)
    weights = vm.load_torch_safetensors(checkpoint, device="cpu")
    assert_type(weights, dict[str, torch.Tensor])

    with vm.TorchSafetensorsBundle(os.fspath(checkpoint), torch.device("cpu")) as bundle:
        assert_type(bundle, vm.TorchSafetensorsBundle)
        assert_type(bundle.keys(), list[str])
        assert_type(bundle.metadata(), dict[str, Any])
        assert len(bundle) == len(weights) and all(name in bundle for name in weights)
        streamed: dict[str, torch.Tensor] = {}
        for name in bundle:
            piece = bundle.get_slice(name)
            assert_type(piece.get_shape(), list[int])
            assert_type(piece.get_dtype(), str)
            if piece.get_shape():
                assert_type(piece[0:1], torch.Tensor)
            streamed[name] = bundle.get_tensor(name)
    bundle.close()

    state: object = vm.load_torch_checkpoint(pickle, device="cpu")
    assert isinstance(state, dict)
    mlx_loaders: list[Callable[[str], Any]] = [vm.load_mlx_safetensors, vm.load_mlx_checkpoint]
    assert all(callable(loader) for loader in mlx_loaders)
    return streamed
