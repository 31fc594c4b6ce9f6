#!/usr/bin/python3
"""Turns an ONNX image model into a model pack for orvex-coreml-clip.

  make_pack.py MODEL.onnx PACK_DIR [--variant m2s2] [--name NAME] [--dim N]
               [--image-size N] [--algo TEXT] [--hub-id TEXT] [--text-backend TEXT]
               [--describe PATH]

First loads the model with the worker's own runtime (the orvex-onnx-describe program built
beside the worker: --describe, else $ORVEX_ONNX_DESCRIBE, else the one in bin/ of the prefix
this tool is installed under, or in build/worker/ of the checkout it is in, else the one on
PATH); a model the runtime refuses is refused here with the runtime's error, and nothing is
written. Then writes PACK_DIR/metadata.json and the model package PACK_DIR/NAME.mlpackage,
a directory holding model.onnx (the model with any external weights folded in, otherwise
unchanged) and package.json (the graph's inputs with element types and shapes, and its
outputs, in graph order, as the runtime reports them). NAME
defaults to the variant's package name, e.g. MobileCLIP2-S2-Image for m2s2. `dim` is the
last dimension of the first output unless --dim is given. The worker compiles the package
on its first start.

The image input must be a float tensor of shape [1, 3, H, W] with H and W fixed, taking
RGB values in [0, 1]; the first graph output is read as the embedding.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DESCRIBE = "orvex-onnx-describe"
# Installed as PREFIX/share/orvex-coreml-clip/tools/make_pack.py, the program is in
# PREFIX/bin/; in a checkout (worker/tools/make_pack.py), in build/worker/.
INSTALLED = HERE.split(os.sep)[-2:] == ["orvex-coreml-clip", "tools"]
BESIDE = os.path.normpath(os.path.join(HERE, "..", "..", "..", "bin", DESCRIBE) if INSTALLED
                          else os.path.join(HERE, "..", "..", "build", "worker", DESCRIBE))
DEFAULT_NAMES = {
    "s3": "MobileCLIP2-S3-Image",
    "m2s2": "MobileCLIP2-S2-Image",
    "s2": "MobileCLIP-S2-Image",
}


def find_describe():
    """The orvex-onnx-describe program to use when none is named, or None."""
    if os.path.isfile(BESIDE) and os.access(BESIDE, os.X_OK):
        return BESIDE
    return shutil.which(DESCRIBE)


def describe(tool, model_path):
    """The graph's inputs and outputs as the worker's runtime loads them; exits with the
    runtime's error when it does not load the model."""
    if tool is None:
        sys.exit("make_pack.py: %s is neither at %s nor on PATH: build it (cmake --build "
                 "build --target %s) or name it with --describe" % (DESCRIBE, BESIDE, DESCRIBE))
    if not os.path.isfile(tool):
        sys.exit("make_pack.py: %s not found" % tool)
    done = subprocess.run([tool, model_path], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("make_pack.py: the runtime cannot load %s: %s"
                 % (model_path, done.stderr.strip() or "exit status %d" % done.returncode))
    return json.loads(done.stdout)


def is_image_input(tensor):
    shape = tensor["shape"]
    return (tensor["elementType"] == "float32" and len(shape) == 4 and shape[0] in (1, None)
            and shape[1] == 3 and all(isinstance(d, int) and d > 0 for d in shape[2:]))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n", 1)[0],
        epilog=__doc__.split("\n\n", 2)[2],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(
        "model", metavar="MODEL.onnx",
        help="The ONNX image model to pack. Weights kept in external files next to it are "
             "folded into the one model file the package holds.")
    parser.add_argument(
        "pack_dir", metavar="PACK_DIR",
        help="The pack directory to write metadata.json and the model package into. It is "
             "created when missing; a package of the same name already in it is replaced.")
    parser.add_argument(
        "--variant", choices=sorted(DEFAULT_NAMES), default="m2s2",
        help="The worker variant the pack is for (default: m2s2). It is written into "
             "metadata.json and chooses the package's default name.")
    parser.add_argument(
        "--name", metavar="NAME",
        help="The package's name without the .mlpackage ending. By default it is the name "
             "the variant's worker looks for, e.g. MobileCLIP2-S2-Image for m2s2.")
    parser.add_argument(
        "--dim", type=int, metavar="N",
        help="The embedding size written into metadata.json. By default it is the last "
             "dimension of the model's first output; when that is not fixed, the worker uses "
             "its variant's default.")
    parser.add_argument(
        "--image-size", type=int, metavar="N",
        help="The image size written into metadata.json for the status reply. By default "
             "none is written and the worker reports the width of the model's image input.")
    parser.add_argument(
        "--algo", metavar="TEXT",
        help="The algorithm name written into metadata.json; the worker reports it in its "
             "status reply. By default none is written.")
    parser.add_argument(
        "--hub-id", metavar="TEXT",
        help="The model's hub identifier written into metadata.json; the worker reports it in "
             "its status reply. By default none is written.")
    parser.add_argument(
        "--text-backend", metavar="TEXT",
        help="The text back end written into metadata.json; the worker reports it in its "
             "status reply. By default none is written and the worker reports node.")
    parser.add_argument(
        "--describe", metavar="PATH", default=os.environ.get("ORVEX_ONNX_DESCRIBE") or None,
        help="The orvex-onnx-describe program that loads the model with the worker's own "
             "runtime. By default it is $ORVEX_ONNX_DESCRIBE, else the one installed or built "
             "beside this tool, else the one on PATH.")
    args = parser.parse_args()
    # Imported only now, so that --help answers where the onnx package is missing.
    import onnx

    # External weights are folded into the one file the package holds; the graph itself
    # is written back as it was read.
    model = onnx.load(args.model)
    with tempfile.TemporaryDirectory(prefix="orvex-pack-") as scratch:
        folded = os.path.join(scratch, "model.onnx")
        onnx.save(model, folded)
        del model
        graph = describe(args.describe or find_describe(), folded)

        name = args.name or DEFAULT_NAMES[args.variant]
        package = os.path.join(args.pack_dir, name + ".mlpackage")
        if os.path.exists(package):
            shutil.rmtree(package)
        os.makedirs(package)
        shutil.move(folded, os.path.join(package, "model.onnx"))
    with open(os.path.join(package, "package.json"), "w", encoding="utf-8") as f:
        json.dump({"format": "orvex-onnx-package", "model": "model.onnx",
                   "inputs": graph["inputs"],
                   "outputs": [output["name"] for output in graph["outputs"]]}, f, indent=2)
        f.write("\n")

    dim = args.dim
    if dim is None and graph["outputs"]:
        last = (graph["outputs"][0]["shape"] or [None])[-1]
        if isinstance(last, int) and last > 0:
            dim = last
        else:
            print("warning: the first output's last dimension is not fixed; `dim` is left to "
                  "the variant's default", file=sys.stderr)
    metadata = {"variant": args.variant, "imagePackage": name + ".mlpackage"}
    for key, value in (("dim", dim), ("imageSize", args.image_size), ("algo", args.algo),
                       ("hubId", args.hub_id), ("textBackend", args.text_backend)):
        if value is not None:
            metadata[key] = value
    with open(os.path.join(args.pack_dir, "metadata.json"), "w", encoding="utf-8") as f:
        json.dump(metadata, f, indent=2)
        f.write("\n")

    if not any(is_image_input(i) for i in graph["inputs"]):
        print("warning: no input of shape [1, 3, H, W] with H and W fixed; the worker will "
              "refuse this model", file=sys.stderr)
    print(package)


if __name__ == "__main__":
    main()
