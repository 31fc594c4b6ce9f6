"""Builds safetensors files for the tests: 8-byte little-endian header length, JSON, data."""

import ctypes
import json
import mmap
import struct

PAGE = mmap.PAGESIZE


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


def page_aligned_safetensors_bytes(tensors, metadata=None):
    """As safetensors_bytes, with the header padded by spaces so the data starts on a page."""
    content = safetensors_bytes(tensors, metadata)
    length = struct.unpack_from("<Q", content)[0]
    header, data = content[8:8 + length], content[8 + length:]
    header += b" " * (-(8 + len(header)) % PAGE)
    return with_header(header, data)


_libc = ctypes.CDLL(None, use_errno=True)
_PROT_NONE = 0


class Guarded:
    """`content` in anonymous memory between two inaccessible pages, flush against the
    one after it (`at_end`) or the one before it. hide() makes more of its pages inaccessible,
    so a read of them faults instead of passing unnoticed."""

    def __init__(self, content, at_end=False):
        pages = max(1, -(-len(content) // PAGE))
        self._region = mmap.mmap(-1, (pages + 2) * PAGE)
        anchor = ctypes.c_char.from_buffer(self._region)
        self._base = ctypes.addressof(anchor)
        del anchor
        self._start = PAGE + (pages * PAGE - len(content) if at_end else 0)
        for guard in (0, (pages + 1) * PAGE):
            self._protect(guard, PAGE)
        self._region[self._start:self._start + len(content)] = content
        self.view = memoryview(self._region)[self._start:self._start + len(content)].toreadonly()

    def _protect(self, offset, length):
        assert offset % PAGE == 0 and length % PAGE == 0, (offset, length)
        assert _libc.mprotect(ctypes.c_void_p(self._base + offset), length, _PROT_NONE) == 0

    def hide(self, offset, length):
        """Makes content[offset:offset + length] unreadable; both must fall on pages."""
        self._protect(self._start + offset, length)

    def __enter__(self):
        return self.view

    def __exit__(self, *exc):
        self.view.release()  # fails if a loader kept a view of the buffer
        self._region.close()
