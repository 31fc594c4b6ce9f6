"""Builds safetensors files for the tests: 8-byte little-endian header length, JSON, data."""

import json
import struct


def safetensors_bytes(tensors, metadata=None):
    """tensors: (name, dtype code, shape, raw bytes) in file order."""
    header, data = {}, b""
    if metadata is not None:
        header["__metadata__"] = metadata
    for name, code, shape, raw in tensors:
        header[name] = {"dtype": code, "shape": shape,
                        "data_offsets": [len(data), len(data) + len(raw)]}
        data += raw
    return with_header(json.dumps(header).encode(), data)


def with_header(header, data=b"", length=None):
    """Raw layout from header bytes (or a JSON-able object); length overrides N."""
    if not isinstance(header, bytes):
        header = json.dumps(header).encode()
    n = len(header) if length is None else length
    return struct.pack("<Q", n) + header + data


def write(path, content):
    path.write_bytes(content)
    return path


def is_mapped(path):
    """Whether this process still maps the file (Linux /proc/self/maps)."""
    target = str(path.resolve())
    with open("/proc/self/maps") as maps:
        return any(line.rstrip("\n").endswith(" " + target) for line in maps)
