#!/usr/bin/python3
"""Writes the seed corpora of the worker's fuzz targets (worker/fuzz/corpus/*/seed-*).

  make_seeds.py WORKER    (WORKER: a built orvex-coreml-clip, with orvex-onnx-describe beside it)

Images come from Pillow and the end-to-end tests' own PNG writer, a few hand-made where
Pillow writes no such file; request lines are the ones the protocol tests send; the pack's
files are made by the pack tools from the tests' tiny model, and its compiled description
by the worker itself on first start (with the runtime and processor it names replaced by the
fuzz target's own, so that the target reads past that check).
"""
import io
import json
import os
import shutil
import struct
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "fuzz"))
import cliptest  # noqa: E402
import seed_files  # noqa: E402
from seed_files import save  # noqa: E402

CORPUS = os.path.join(HERE, "corpus")
FUZZ_ORIGIN = {"runtime": "ONNX Runtime fuzz", "processor": "fuzz-processor"}


def clear(target):
    return seed_files.clear(os.path.join(CORPUS, target))


def pillow(image, kind, **options):
    out = io.BytesIO()
    image.save(out, format=kind, **options)
    return out.getvalue()


def image_seeds(scratch):
    folder = clear("image_header")
    rng = np.random.default_rng(23)
    rgb = rng.integers(0, 256, size=(5, 7, 3), dtype=np.uint8)
    picture = Image.fromarray(rgb)
    gray = picture.convert("L")

    with open(cliptest.write_png(os.path.join(scratch, "rgb.png"), rgb), "rb") as f:
        save(folder, "rgb.png", f.read())
    save(folder, "gray.png", pillow(gray, "PNG"))
    save(folder, "palette.png", pillow(picture.convert("P"), "PNG"))
    save(folder, "rgba.png", pillow(picture.convert("RGBA"), "PNG"))
    save(folder, "gray16.png", pillow(gray.convert("I;16"), "PNG"))

    save(folder, "baseline.jpg", pillow(picture, "JPEG", quality=90))
    save(folder, "progressive.jpg", pillow(picture, "JPEG", progressive=True))
    save(folder, "gray.jpg", pillow(gray, "JPEG"))
    exif = Image.Exif()
    exif[0x0112] = 6  # orientation: turned a quarter
    save(folder, "rotated.jpg", pillow(picture, "JPEG", exif=exif.tobytes()))

    save(folder, "lossy.webp", pillow(picture, "WEBP", quality=80))
    save(folder, "lossless.webp", pillow(picture, "WEBP", lossless=True))
    save(folder, "alpha.webp", pillow(picture.convert("RGBA"), "WEBP"))

    save(folder, "rgb.bmp", pillow(picture, "BMP"))
    save(folder, "palette.bmp", pillow(picture.convert("P"), "BMP"))
    save(folder, "rgba.bmp", pillow(picture.convert("RGBA"), "BMP"))
    # Rows top down: a negative height and the rows in reverse order.
    bottom_up = bytearray(pillow(picture, "BMP"))
    width, height = struct.unpack_from("<ii", bottom_up, 18)
    offset = struct.unpack_from("<I", bottom_up, 10)[0]
    stride = (width * 3 + 3) // 4 * 4
    rows = [bottom_up[offset + r * stride:offset + (r + 1) * stride] for r in range(height)]
    struct.pack_into("<i", bottom_up, 22, -height)
    save(folder, "top-down.bmp", bytes(bottom_up[:offset]) + b"".join(reversed(rows)))

    save(folder, "raw.tif", pillow(picture, "TIFF"))
    save(folder, "lzw.tif", pillow(picture, "TIFF", compression="tiff_lzw"))
    save(folder, "gray-deflate.tif", pillow(gray, "TIFF", compression="tiff_adobe_deflate"))
    save(folder, "big-endian.tif", big_endian_tiff(gray))
    save(folder, "bigtiff.tif", bigtiff(gray))
    save(folder, "tiled.tif", tiled_tiff(gray))

    save(folder, "rgb.ppm", pillow(picture, "PPM"))
    save(folder, "gray.pgm", pillow(gray, "PPM"))
    save(folder, "bits.pbm", pillow(gray.convert("1"), "PPM"))
    pixels = np.asarray(gray)
    save(folder, "ascii.pgm", b"P2\n# a comment\n7 5\n255\n"
         + " ".join(str(v) for v in pixels.flatten()).encode() + b"\n")
    save(folder, "ascii.pbm", b"P1\n7 5\n" + " ".join(str(v & 1) for v in pixels.flatten())
         .encode() + b"\n")
    save(folder, "ascii.ppm", b"P3\n7 5\n255\n"
         + " ".join(str(v) for v in rgb.flatten()).encode() + b"\n")
    save(folder, "rgb.pam", b"P7\nWIDTH 7\nHEIGHT 5\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"
         + rgb.tobytes())
    floats = (rgb.astype("<f4") / 255.0)[::-1]  # float maps store rows bottom up
    save(folder, "rgb.pfm", b"PF\n7 5\n-1.0\n" + floats.tobytes())
    save(folder, "gray.pfm", b"Pf\n7 5\n-1.0\n" + floats[:, :, 0].copy().tobytes())

    save(folder, "gray.ras", sun_raster(pixels, depth=8))
    save(folder, "rgb.ras", sun_raster(rgb[:, :, ::-1], depth=24))


DATA = object()  # stands for the offset of the pixel data in a directory entry


def classic_tiff(entries, data, order):
    """A TIFF with one directory of (tag, type, value) entries, then `data`; order "<" or ">"."""
    directory = 8
    data_at = directory + 2 + 12 * len(entries) + 4
    out = (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", directory)
    out += struct.pack(order + "H", len(entries))
    for tag, kind, value in entries:
        value = data_at if value is DATA else value
        packed = (struct.pack(order + "H", value) + b"\0\0" if kind == 3
                  else struct.pack(order + "I", value))
        out += struct.pack(order + "HHI", tag, kind, 1) + packed
    return out + b"\0\0\0\0" + data


def big_endian_tiff(gray):
    """An uncompressed 8-bit grey TIFF in Motorola byte order."""
    width, height = gray.size
    data = gray.tobytes()
    return classic_tiff([(256, 3, width), (257, 3, height), (258, 3, 8), (259, 3, 1),
                         (262, 3, 1), (273, 4, DATA), (277, 3, 1), (278, 3, height),
                         (279, 4, len(data))], data, ">")


def tiled_tiff(gray):
    """An uncompressed 8-bit grey TIFF stored as one 16 x 16 tile."""
    width, height = gray.size
    tile = np.zeros((16, 16), np.uint8)
    tile[:height, :width] = np.asarray(gray)
    return classic_tiff([(256, 3, width), (257, 3, height), (258, 3, 8), (259, 3, 1),
                         (262, 3, 1), (277, 3, 1), (322, 3, 16), (323, 3, 16),
                         (324, 4, DATA), (325, 4, tile.size)], tile.tobytes(), "<")


def bigtiff(gray):
    """An uncompressed 8-bit grey BigTIFF (64-bit offsets)."""
    width, height = gray.size
    data = gray.tobytes()
    entries = [(256, 3, width), (257, 3, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
               (273, 16, 0), (277, 3, 1), (278, 3, height), (279, 16, len(data))]
    directory = 16
    data_at = directory + 8 + 20 * len(entries) + 8
    out = b"II+\0" + struct.pack("<HHQ", 8, 0, directory) + struct.pack("<Q", len(entries))
    for tag, kind, value in entries:
        value = data_at if tag == 273 else value
        packed = struct.pack("<H", value) + b"\0" * 6 if kind == 3 else struct.pack("<Q", value)
        out += struct.pack("<HHQ", tag, kind, 1) + packed
    return out + b"\0" * 8 + data


def sun_raster(pixels, depth):
    """A standard (uncompressed) Sun raster file; 24-bit pixels are stored BGR."""
    height, width = pixels.shape[:2]
    stride = (width * depth // 8 + 1) // 2 * 2
    rows = b"".join(pixels[r].tobytes().ljust(stride, b"\0") for r in range(height))
    return struct.pack(">8I", 0x59A66A95, width, height, depth, len(rows), 1, 0, 0) + rows


def request_seeds():
    folder = clear("request_line")
    lines = {
        "ping": '{"op":"ping"}',
        "status": '{"op":"status"}',
        "embed-image": '{"op":"embed_image","path":"/tmp/image.png"}',
        "embed-image-blank-path": '{"op":"embed_image","path":"\\u3000\\n"}',
        "embed-image-number-path": '{"op":"embed_image","path":7}',
        "embed-text": '{"op":"embed_text","text":"hi"}',
        "unknown-op": '{"op":"Ping"}',
        "number-op": '{"op":7}',
        "no-op": "{}",
        "not-an-object": "[1,2]",
        "not-json": "this is not json",
        "cut-off": '{"op":"ping"',
        "padded": '  {"op":"ping"}\t',
        "shutdown": '{"op":"shutdown"}',
    }
    for name, line in lines.items():
        save(folder, name + ".jsonl", line.encode() + b"\n")
    save(folder, "session.jsonl", "\n".join(
        ['{"op":"ping"}', "", '{"op":"status"}', '{"op":"embed_image","path":"f1234"}',
         '{"op":"shutdown"}', '{"op":"ping"}']).encode() + b"\n")


def pack_seeds(worker, scratch):
    folder = clear("pack_files")
    cliptest.WORKER = worker
    model = cliptest.make_model(os.path.join(scratch, "tiny.onnx"))
    pack = cliptest.make_pack(model, os.path.join(scratch, "pack"), "--algo", "mobileclip2",
                              "--hub-id", "org/model", "--image-size", "8")
    dynamic = cliptest.make_model(os.path.join(scratch, "dynamic.onnx"), kind="dynamic")
    cliptest.make_pack(dynamic, os.path.join(scratch, "dynamic"))
    flat = cliptest.make_model(os.path.join(scratch, "flat.onnx"), kind="flat")
    cliptest.make_pack(flat, os.path.join(scratch, "flat"))
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    run = cliptest.run_worker(['{"op":"ping"}'], {"ORVEX_COREML_PACK_DIR": pack,
                                                  "XDG_CACHE_HOME": os.path.join(scratch, "c")},
                              home=home)
    if not run.replies or run.replies[0].get("ok") is not True:
        sys.exit("make_seeds.py: the worker did not load the tiny pack: " + run.stderr)

    def read(*parts):
        with open(os.path.join(scratch, *parts), "rb") as f:
            return f.read()

    # First byte: 0 metadata.json, 1 package.json, 2 compiled.json.
    save(folder, "metadata.json", b"\0" + read("pack", "metadata.json"))
    save(folder, "metadata-empty.json", b"\0{}")
    save(folder, "metadata-nulls.json", b"\0" + json.dumps(
        {"dim": None, "algo": None, "textBackend": "node", "extra": [1, {"a": 2}]}).encode())
    package = cliptest.PACKAGE
    save(folder, "package.json", b"\1" + read("pack", package, "package.json"))
    save(folder, "package-dynamic.json", b"\1" + read("dynamic", package, "package.json"))
    save(folder, "package-flat.json", b"\1" + read("flat", package, "package.json"))
    compiled = json.loads(read("pack", cliptest.COMPILED, "compiled.json"))
    compiled.update(FUZZ_ORIGIN)
    save(folder, "compiled.json", b"\2" + json.dumps(compiled, indent=2).encode())


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    worker = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="orvex-seeds-") as scratch:
        image_seeds(scratch)
        request_seeds()
        pack_seeds(worker, scratch)


if __name__ == "__main__":
    main()
