"""Test stand-in for safetensors.torch: `load` parses safetensors bytes into torch tensors."""

import json
import struct

import torch

_DTYPES = {
    "F64": torch.float64, "F32": torch.float32, "F16": torch.float16, "BF16": torch.bfloat16,
    "I64": torch.int64, "I32": torch.int32, "I16": torch.int16, "I8": torch.int8,
    "U8": torch.uint8, "BOOL": torch.bool,
}


def load(data: bytes) -> dict:
    """Returns name -> tensor for safetensors bytes; tensors own their memory."""
    if not isinstance(data, bytes):
        raise TypeError("load expects bytes")
    (length,) = struct.unpack_from("<Q", data, 0)
    header = json.loads(data[8:8 + length])
    header.pop("__metadata__", None)
    start = 8 + length
    tensors = {}
    for name, entry in header.items():
        begin, end = entry["data_offsets"]
        dtype = _DTYPES[entry["dtype"]]
        flat = torch.empty(0, dtype=dtype)
        if end > begin:
            flat = torch.frombuffer(bytearray(data[start + begin:start + end]), dtype=dtype)
        tensors[name] = flat.reshape(entry["shape"])
    return tensors
