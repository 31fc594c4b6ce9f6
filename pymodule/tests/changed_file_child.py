"""Run by test_changed_files.py in a child process, so a read that kills the process shows as a
failed test: reads checkpoints whose files are cut short while they are mapped and prints one
JSON line per read with what it raised.

Usage: changed_file_child.py SCENARIO JSON-ARGUMENTS
"""

import gc
import json
import os
import pathlib
import struct
import sys
import threading
import time

sys.path.append(str(pathlib.Path(__file__).parent / "standins"))

import velmontVlmodelMemory as vm  # noqa: E402
from safetensors_files import is_mapped  # noqa: E402

_pending_cut = []


def _cut_once_mapped(event, args):
    # The payload is mapped at its full size when this event is raised, before any read.
    if event == "velmontVlmodelMemory.map_payload" and _pending_cut:
        os.truncate(args[0], _pending_cut.pop())


sys.addaudithook(_cut_once_mapped)


def report(**fields):
    print(json.dumps(fields), flush=True)


def outcome(read):
    try:
        read()
    except Exception as error:  # noqa: BLE001 - the parent judges the type
        return {"raised": type(error).__name__, "errno": getattr(error, "errno", None),
                "filename": getattr(error, "filename", None), "text": str(error)}
    return {"raised": None}


def read_bundle(path):
    bundle = vm.TorchSafetensorsBundle(path)
    try:
        for name in bundle.keys():
            bundle.get_tensor(name)
    finally:
        bundle.close()


def load_without_library(path):
    # As where the safetensors package is not installed: each tensor is read from the file.
    sys.modules["safetensors.torch"] = None
    try:
        vm.load_torch_safetensors(path)
    finally:
        del sys.modules["safetensors.torch"]


def read_bundle_slices(path):
    with vm.TorchSafetensorsBundle(path) as bundle:
        for name in bundle:
            bundle.get_slice(name)[1:]


def parse_payload(path):
    with vm._open_payload(path) as payload:
        vm._mlx_from_safetensors_mapping(payload)


def slice_payload(path):
    with vm._open_payload(path) as payload:
        payload[:]


LOADERS = {
    "load_torch_safetensors": vm.load_torch_safetensors,
    "load_torch_checkpoint": vm.load_torch_checkpoint,
    "load_mlx_safetensors": vm.load_mlx_safetensors,
    "load_mlx_checkpoint": vm.load_mlx_checkpoint,
    "TorchSafetensorsBundle": read_bundle,
    "load_torch_safetensors without safetensors": load_without_library,
    "TorchSafetensorsBundle slices": read_bundle_slices,
    "_mlx_from_safetensors_mapping": parse_payload,
    "_Payload slice": slice_payload,
}


def cut_while_loading(loader, argument, payload, pristine, cuts):
    """Each cut: the payload file restored from `pristine`, then cut as soon as it is mapped."""
    content = pathlib.Path(pristine).read_bytes()
    for name, offset in cuts.items():
        pathlib.Path(payload).write_bytes(content)
        _pending_cut.append(offset)
        result = outcome(lambda: LOADERS[loader](argument))
        gc.collect()
        report(cut=name, mapped_after=is_mapped(pathlib.Path(payload)), **result)


def cut_open_bundle(path, cuts):
    """Each cut: a bundle opened on the whole file, then the file cut. Reads fail; keys and
    close still work."""
    content = pathlib.Path(path).read_bytes()
    for cut, offset in cuts.items():
        pathlib.Path(path).write_bytes(content)
        bundle = vm.TorchSafetensorsBundle(path)
        os.truncate(path, offset)
        for name in ("b", "a", "b"):
            report(cut=cut, read=name, **outcome(lambda: bundle.get_tensor(name)))
        report(cut=cut, read="keys", value=bundle.keys(), **outcome(bundle.keys))
        report(cut=cut, read="close", **outcome(bundle.close))
        gc.collect()
        report(cut=cut, read="after close", mapped_after=is_mapped(pathlib.Path(path)))


def cut_inside_numpy(path, offset):
    """The file is cut after the header is read, while NumPy and MLX copy the first tensor."""
    import mlx.core as mx
    real_array = mx.array

    def array_after_cut(*args, **kwargs):
        if os.path.getsize(path) > offset:
            os.truncate(path, offset)
        return real_array(*args, **kwargs)

    mx.array = array_after_cut
    report(**outcome(lambda: vm.load_mlx_safetensors(path)))


def unguarded_read(path, offset):
    """A read of the mapping by other code, not this module, faults as it always did."""
    payload = vm._open_payload(path)
    view = memoryview(payload)
    os.truncate(path, offset)
    report(step="reading")
    view[-1]
    report(step="survived")


def threads_while_cut(path, offset, seconds):
    """Threads read the same file over and over while it is cut: each read returns the file's
    bytes or raises OSError, and every thread ends with OSError."""
    content = pathlib.Path(path).read_bytes()
    (length,) = struct.unpack_from("<Q", content)
    header = json.loads(content[8:8 + length])
    expected = {name: content[8 + length + entry["data_offsets"][0]:
                              8 + length + entry["data_offsets"][1]]
                for name, entry in header.items()}
    torch_readers = [vm.TorchSafetensorsBundle(path) for _ in range(3)]
    mlx_readers = [vm._open_payload(path) for _ in range(3)]
    results = {}

    def torch_loop(index, bundle):
        results[f"torch{index}"] = loop(lambda: {n: bundle.get_tensor(n).numpy().tobytes()
                                                 for n in bundle.keys()})

    def mlx_loop(index, payload):
        import numpy as np
        results[f"mlx{index}"] = loop(lambda: {n: np.asarray(a).tobytes() for n, a in
                                               vm._mlx_from_safetensors_mapping(payload).items()})

    def loop(read):
        deadline = time.monotonic() + seconds
        rounds = 0
        while time.monotonic() < deadline:
            try:
                got = read()
            except OSError as error:
                return {"rounds": rounds, "raised": type(error).__name__, "text": str(error)}
            if got != expected:
                return {"rounds": rounds, "raised": None, "wrong": sorted(
                    name for name in expected if got.get(name) != expected[name])}
            rounds += 1
        return {"rounds": rounds, "raised": None}

    threads = [threading.Thread(target=torch_loop, args=(i, b)) for i, b in enumerate(torch_readers)]
    threads += [threading.Thread(target=mlx_loop, args=(i, p)) for i, p in enumerate(mlx_readers)]
    for thread in threads:
        thread.start()
    time.sleep(0.3)
    os.truncate(path, offset)
    for thread in threads:
        thread.join()
    for bundle in torch_readers:
        bundle.close()
    for payload in mlx_readers:
        payload.close()
    report(results=results)


SCENARIOS = {
    "cut_while_loading": cut_while_loading,
    "cut_open_bundle": cut_open_bundle,
    "cut_inside_numpy": cut_inside_numpy,
    "unguarded_read": unguarded_read,
    "threads_while_cut": threads_while_cut,
}

if __name__ == "__main__":
    SCENARIOS[sys.argv[1]](**json.loads(sys.argv[2]))
