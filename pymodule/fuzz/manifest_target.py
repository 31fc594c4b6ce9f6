"""Fuzz driver: each input is a model bundle's manifest, as the manifest.json of a bundle
folder and as a .vlmodel file, opened by the module.

Opening must either map a file that sits next to the manifest, or raise ValueError (a
malformed manifest, JSON and decoding errors included) or OSError (the named file cannot be
mapped): a manifest never points the loader at a file outside its bundle.
"""

import os
import sys

import fuzz_support

import velmontVlmodelMemory as vm  # noqa: E402

SCRATCH = fuzz_support.scratch_folder()
FOLDER = os.path.join(SCRATCH, "bundle")
os.mkdir(FOLDER)
# Files a manifest may name: a checkpoint beside it, and one outside the bundle.
with open(os.path.join(FOLDER, "m.safetensors"), "wb") as f:
    f.write(b"\0" * 8)
with open(os.path.join(SCRATCH, "outside.safetensors"), "wb") as f:
    f.write(b"\0" * 8)


def check_open(bundle, manifest):
    try:
        payload = vm._open_payload(bundle)
    except (ValueError, OSError):
        return
    with payload:
        where = os.path.dirname(os.fsencode(payload.name))
        assert where == os.fsencode(os.path.dirname(manifest)), (payload.name, manifest)


def one_input(data):
    manifest = os.path.join(FOLDER, "manifest.json")
    with open(manifest, "wb") as f:
        f.write(data)
    check_open(FOLDER, manifest)
    check_open(os.fsencode(FOLDER), manifest)
    single = os.path.join(FOLDER, "model.VLMODEL")
    os.replace(manifest, single)
    check_open(single, single)


if __name__ == "__main__":
    fuzz_support.replay(one_input, sys.argv[1:])
