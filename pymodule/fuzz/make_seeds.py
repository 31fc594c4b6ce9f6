#!/usr/bin/python3
"""Writes the seed corpora of the module's fuzz targets (pymodule/fuzz/corpus/*/seed-*):
safetensors payloads made with the tests' own writer, and bundle manifests.

  make_seeds.py
"""
import json
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "fuzz"))
import seed_files  # noqa: E402
from seed_files import save  # noqa: E402
from safetensors_files import safetensors_bytes, with_header  # noqa: E402

CORPUS = os.path.join(HERE, "corpus")


def clear(target):
    return seed_files.clear(os.path.join(CORPUS, target))


def raw(dtype, values):
    return np.asarray(values, dtype=dtype).tobytes()


def safetensors_seeds():
    folder = clear("safetensors")
    every_type = [
        ("f64", "F64", [2], raw("<f8", [1.5, -2.0])),
        ("f32", "F32", [2, 3], raw("<f4", range(6))),
        ("f16", "F16", [3], raw("<f2", [0.5, 1.0, -1.0])),
        ("bf16", "BF16", [2], struct.pack("<2H", 0x3F80, 0xC000)),
        ("i64", "I64", [1, 2], raw("<i8", [-1, 2**40])),
        ("i32", "I32", [2, 1], raw("<i4", [7, -7])),
        ("i16", "I16", [2], raw("<i2", [300, -300])),
        ("i8", "I8", [2], raw("i1", [-5, 5])),
        ("u8", "U8", [4], raw("u1", [0, 1, 254, 255])),
        ("bool", "BOOL", [3], bytes([1, 0, 1])),
        ("scalar", "F32", [], raw("<f4", [3.25])),
        ("empty", "F32", [0, 4], b""),
    ]
    save(folder, "every-type.safetensors",
         safetensors_bytes(every_type, metadata={"format": "pt"}))
    save(folder, "mlx-only-types.safetensors", safetensors_bytes(
        [("u16", "U16", [2], raw("<u2", [1, 65535])), ("u32", "U32", [1], raw("<u4", [7])),
         ("u64", "U64", [1], raw("<u8", [2**63]))],
        metadata={"format": "velmont-mlx-mixed-affine-v1"}))
    save(folder, "one-tensor.safetensors",
         safetensors_bytes([("weight", "F32", [4], raw("<f4", [1, 2, 3, 4]))]))
    save(folder, "no-tensors.safetensors", safetensors_bytes([]))
    # Two tensors over the same bytes, and a header padded with blanks as writers align it.
    header = {"a": {"dtype": "U8", "shape": [2], "data_offsets": [0, 2]},
              "b": {"dtype": "I16", "shape": [1], "data_offsets": [0, 2]}}
    text = json.dumps(header).encode()
    save(folder, "aliased-padded.safetensors", with_header(text + b" " * (-len(text) % 8), b"xy"))


def manifest_seeds():
    folder = clear("manifest")
    for name, manifest in {
        "payload": {"payload": "m.safetensors"},
        "payload-with-extras": {"payload": "m.safetensors", "format": 1, "notes": ["x"]},
        "outside": {"payload": "../outside.safetensors"},
        "folder": {"payload": "sub/m.safetensors"},
        "missing": {"payload": "missing.pt"},
        "not-a-text": {"payload": 3},
    }.items():
        save(folder, name + ".json", json.dumps(manifest).encode())
    save(folder, "list.json", b'["m.safetensors"]')


def main():
    safetensors_seeds()
    manifest_seeds()


if __name__ == "__main__":
    main()
