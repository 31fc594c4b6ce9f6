"""What help() and inspect show of the module: a docstring on everything, real signatures, the
version; and the typed usage example, which mypy checks against the stub, runs."""

import inspect
import pathlib
import pydoc
import re
import types

import numpy as np
import pytest
import torch

import typed_usage
import velmontVlmodelMemory as vm
from safetensors_files import safetensors_bytes, write

Bundle = vm.TorchSafetensorsBundle
SIGNATURES = [
    (vm.load_torch_safetensors, "(bundle_path, device='cpu')"),
    (Bundle, "(bundle_path, device='cpu')"),
    (Bundle.__init__, "(self, bundle_path, device='cpu')"),
    (Bundle.keys, "(self)"),
    (Bundle.metadata, "(self)"),
    (Bundle.get_slice, "(self, name)"),
    (Bundle.get_tensor, "(self, name)"),
    (Bundle.close, "(self)"),
    (Bundle.__exit__, "(self, exc_type, exc_value, traceback)"),
    (vm.load_torch_checkpoint, "(bundle_path, device='cpu')"),
    (vm.load_mlx_safetensors, "(bundle_path)"),
    (vm.load_mlx_checkpoint, "(path)"),
    (vm._mlx_from_safetensors_mapping, "(mapping)"),
    (vm._TensorSlice.__getitem__, "(self, index)"),
]


@pytest.mark.parametrize("callable_, text", SIGNATURES, ids=[str(s[1]) for s in SIGNATURES])
def test_signatures_name_arguments_and_defaults(callable_, text):
    assert str(inspect.signature(callable_)) == text


def native_members():
    """Every function, method and property the module defines, by name."""
    for name, value in vars(vm).items():
        if isinstance(value, types.BuiltinFunctionType):
            yield name, value
    for cls in (Bundle, vm._Payload, vm._TensorSlice):
        for name, value in vars(cls).items():
            # pybind11 keeps methods as instancemethod objects around builtin functions.
            if isinstance(value, property) or type(value).__name__ == "instancemethod":
                yield f"{cls.__name__}.{name}", value


def test_everything_has_a_docstring_and_a_signature():
    members = dict(native_members())
    assert {"load_torch_safetensors", "TorchSafetensorsBundle.__iter__", "_TensorSlice.get_dtype",
            "_Payload.__getitem__", "TorchSafetensorsBundle._mapping"} <= set(members)
    for name, member in members.items():
        assert member.__doc__ and member.__doc__.strip(), name
        if not isinstance(member, property):
            parameters = list(inspect.signature(member).parameters)
            assert ("." in name) == (parameters[:1] == ["self"]), (name, parameters)
    for documented in (vm, Bundle, vm._Payload, vm._TensorSlice):
        assert len(documented.__doc__) > 40, documented


def test_help_shows_the_public_api():
    text = pydoc.render_doc(vm, renderer=pydoc.plaintext)
    for line in ("load_torch_safetensors(bundle_path, device='cpu')",
                 "class TorchSafetensorsBundle(pybind11_builtins.pybind11_object)",
                 "get_slice(self, name)", "__contains__(self, name)",
                 "Returns tensor name as a new torch tensor", "VERSION"):
        assert line in text, line


def test_version_is_the_projects():
    cmake = (pathlib.Path(__file__).parents[2] / "CMakeLists.txt").read_text()
    assert vm.__version__ == re.search(r"project\(orvex VERSION ([0-9.]+)", cmake)[1]


def test_typed_usage_runs(tmp_path):
    tensors = [("a", "F32", [2, 2], np.arange(4, dtype="<f4").tobytes()),
               ("b", "I64", [], np.array(3, dtype="<i8").tobytes())]
    checkpoint = write(tmp_path / "m.safetensors", safetensors_bytes(tensors))
    torch.save({"w": torch.ones(2)}, tmp_path / "c.pt")
    streamed = typed_usage.read_checkpoint(checkpoint, str(tmp_path / "c.pt"))
    assert sorted(streamed) == ["a", "b"] and streamed["b"].item() == 3
