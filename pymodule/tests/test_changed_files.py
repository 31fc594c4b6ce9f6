"""A checkpoint file cut short while it is mapped: every read of the mapping raises OSError
naming the file instead of killing the interpreter. Each case runs in a child process, so a
read that still kills it fails the test rather than the test run."""

import errno
import json
import mmap
import signal
import struct
import subprocess
import sys
from pathlib import Path

import pytest
import torch

import velmontVlmodelMemory as vm
from safetensors_files import safetensors_bytes, write

CHILD = Path(__file__).parent / "changed_file_child.py"
PAGE = mmap.PAGESIZE
LOST_TEXT = "checkpoint file was truncated or could not be read while mapped"

# Tensors of several pages each, so a cut inside one leaves whole pages of it past the end:
# those fault, where the rest of the page that holds the new end reads as zeros.
TENSORS = [(name, "U8", [4 * PAGE], bytes([value]) * (4 * PAGE))
           for name, value in (("a", 1), ("b", 2), ("c", 3))]
CONTENT = safetensors_bytes(TENSORS, {"format": "pt"})
DATA_START = 8 + struct.unpack_from("<Q", CONTENT)[0]
CUTS = {"to zero": 0, "inside the header": 8 + (DATA_START - 8) // 2,
        "inside one tensor": DATA_START + 4 * PAGE + 2 * PAGE}

# Tensors of 4 MiB: large enough to be read from the file with pread, not through the mapping.
BIG = 4 << 20
BIG_CONTENT = safetensors_bytes([(name, "U8", [BIG], bytes([value]) * BIG)
                                 for name, value in (("a", 1), ("b", 2), ("c", 3))])
BIG_DATA_START = 8 + struct.unpack_from("<Q", BIG_CONTENT)[0]
BIG_CUTS = {"inside one tensor": BIG_DATA_START + BIG + BIG // 2,
            "at a tensor's start": BIG_DATA_START + BIG, "to zero": 0}


def run_child(scenario, **arguments):
    result = subprocess.run([sys.executable, str(CHILD), scenario, json.dumps(arguments)],
                            capture_output=True, text=True, timeout=300)
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    return result, lines


def assert_lived(result):
    assert result.returncode == 0, (
        f"child ended with {result.returncode}\n{result.stdout}\n{result.stderr[-3000:]}")


def assert_lost(line, path):
    assert line["raised"] == "OSError", line
    assert line["errno"] == errno.EIO and line["filename"] == str(path), line
    assert LOST_TEXT in line["text"] and str(path) in line["text"], line


def assert_every_cut_is_lost(tmp_path, loader, content, cuts, payload, argument):
    """`loader` reads `argument` once per cut of `payload` (restored to `content` before
    each): every read raises the lost-mapping OSError and leaves nothing mapped."""
    pristine = write(tmp_path / "pristine", content)
    result, lines = run_child("cut_while_loading", loader=loader, argument=str(argument),
                              payload=str(payload), pristine=str(pristine), cuts=cuts)
    assert_lived(result)
    assert [line["cut"] for line in lines] == list(cuts)
    for line in lines:
        assert_lost(line, payload)
        assert not line["mapped_after"], line


def torch_checkpoint_bytes(tmp_path):
    torch.save({"w": torch.arange(4 * PAGE, dtype=torch.int32)}, tmp_path / "c.pt")
    return (tmp_path / "c.pt").read_bytes()


@pytest.mark.parametrize("loader", ["load_torch_safetensors", "TorchSafetensorsBundle",
                                    "load_torch_safetensors without safetensors",
                                    "TorchSafetensorsBundle slices", "load_mlx_safetensors", "load_mlx_checkpoint",
                                    "_mlx_from_safetensors_mapping", "_Payload slice",
                                    "load_torch_checkpoint"])
def test_every_loader_raises_os_error_when_the_file_is_cut_while_mapped(tmp_path, loader):
    content, cuts, payload = CONTENT, CUTS, tmp_path / "m.safetensors"
    argument = payload
    if loader == "load_torch_checkpoint":
        content, payload = torch_checkpoint_bytes(tmp_path), tmp_path / "c.pt"
        argument = payload
        cuts = {"to zero": 0, "inside the archive": len(content) // 2}
    elif loader == "load_mlx_checkpoint":
        argument = tmp_path / "m.vlmodel"
        argument.write_text('{"payload": "m.safetensors"}')
    assert_every_cut_is_lost(tmp_path, loader, content, cuts, payload, argument)


# Small tensors are read through the mapping, large ones from the file with pread.
@pytest.mark.parametrize("size", ["small tensors", "large tensors"])
def test_an_open_bundle_survives_its_file_being_cut(tmp_path, size):
    content, cuts = (CONTENT, CUTS) if size == "small tensors" else (BIG_CONTENT, BIG_CUTS)
    path = write(tmp_path / "m.safetensors", content)
    result, lines = run_child("cut_open_bundle", path=str(path), cuts=cuts)
    assert_lived(result)
    for cut in cuts:
        reads = [line for line in lines if line["cut"] == cut]
        assert [line["read"] for line in reads] == ["b", "a", "b", "keys", "close", "after close"]
        # "b" is cut (or gone) and faults; "a" may still be whole, but its file is not.
        for line in reads[:3]:
            assert_lost(line, path)
        assert reads[3]["raised"] is None and reads[3]["value"] == ["a", "b", "c"], reads[3]
        assert reads[4]["raised"] is None, reads[4]
        assert reads[5]["mapped_after"] is False, reads[5]


def test_a_cut_while_numpy_and_mlx_copy_raises_os_error(tmp_path):
    path = write(tmp_path / "m.safetensors", CONTENT)
    # Inside the first tensor, so the copy of the first tensor faults.
    result, lines = run_child("cut_inside_numpy", path=str(path), offset=DATA_START + PAGE)
    assert_lived(result)
    assert_lost(lines[0], path)


def test_threads_reading_while_the_file_is_cut_get_exact_bytes_or_os_error(tmp_path):
    tensors = [(f"t{i}", "U8", [16 * PAGE], bytes([i + 1]) * (16 * PAGE)) for i in range(8)]
    content = safetensors_bytes(tensors)
    path = write(tmp_path / "m.safetensors", content)
    result, lines = run_child("threads_while_cut", path=str(path), offset=len(content) // 2,
                              seconds=30)
    assert_lived(result)
    results = lines[0]["results"]
    assert len(results) == 6
    for name, outcome in results.items():
        assert outcome["raised"] == "OSError" and LOST_TEXT in outcome["text"], (name, outcome)
        assert outcome["rounds"] > 0, (name, outcome)


def test_a_fault_outside_the_module_reads_is_not_caught(tmp_path):
    path = write(tmp_path / "m.safetensors", CONTENT)
    result, lines = run_child("unguarded_read", path=str(path), offset=0)
    assert [line["step"] for line in lines] == ["reading"]
    # Without a sanitizer the default action ends the process; with one, its report does.
    assert result.returncode == -signal.SIGBUS or (
        result.returncode > 0 and "Sanitizer" in result.stderr), (result.returncode, result.stderr)


def test_a_file_rewritten_in_place_gives_its_new_bytes(tmp_path):
    # Not a fault: a mapping shows the file as it is when a page is read.
    path = write(tmp_path / "m.safetensors", CONTENT)
    bundle = vm.TorchSafetensorsBundle(path)
    assert set(bundle.get_tensor("b").tolist()) == {2}
    with open(path, "r+b") as file:
        file.seek(DATA_START + 4 * PAGE)
        file.write(bytes([9]) * (4 * PAGE))
    assert set(bundle.get_tensor("b").tolist()) == {9}
    bundle.close()


@pytest.mark.parametrize("loader", ["TorchSafetensorsBundle", "load_torch_safetensors",
                                    "load_torch_safetensors without safetensors"])
def test_a_large_tensor_read_from_a_cut_file_raises_the_same_os_error(tmp_path, loader):
    payload = tmp_path / "m.safetensors"
    assert_every_cut_is_lost(tmp_path, loader, BIG_CONTENT, BIG_CUTS, payload, payload)
