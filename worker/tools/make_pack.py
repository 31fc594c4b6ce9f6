#!/usr/bin/python3
"""Turns an ONNX image model into a model pack for orvex-coreml-clip.

  make_pack.py MODEL.onnx PACK_DIR [--variant m2s2] [--name NAME] [--dim N]
               [--image-size N] [--algo TEXT] [--hub-id TEXT] [--text-backend TEXT]

Writes PACK_DIR/metadata.json and the model package PACK_DIR/NAME.mlpackage, a
directory holding model.onnx (the model with any external weights folded in) and
package.json (the graph's inputs with element types and shapes, and its outputs,
in graph order). NAME defaults to the variant's package name, e.g.
MobileCLIP2-S2-Image for m2s2. The worker compiles the package on its first start.

The image input must be a float tensor of shape [1, 3, H, W] taking RGB values
in [0, 1]; the first graph output is read as the embedding.
"""
import argparse
import json
import os
import shutil
import sys

import onnx
from onnx import TensorProto

DEFAULT_NAMES = {
    "s3": "MobileCLIP2-S3-Image",
    "m2s2": "MobileCLIP2-S2-Image",
    "s2": "MobileCLIP-S2-Image",
}

ELEMENT_TYPES = {
    TensorProto.FLOAT: "float32",
    TensorProto.FLOAT16: "float16",
    TensorProto.DOUBLE: "float64",
    TensorProto.INT32: "int32",
    TensorProto.INT64: "int64",
    TensorProto.UINT8: "uint8",
    TensorProto.INT8: "int8",
    TensorProto.BOOL: "bool",
}


def describe_input(value_info):
    tensor = value_info.type.tensor_type
    element = ELEMENT_TYPES.get(tensor.elem_type, "type%d" % tensor.elem_type)
    shape = []
    for dim in tensor.shape.dim:
        # A symbolic or unknown dimension is written as null.
        shape.append(dim.dim_value if dim.HasField("dim_value") and dim.dim_value > 0 else None)
    return {"name": value_info.name, "elementType": element, "shape": shape}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model")
    parser.add_argument("pack_dir")
    parser.add_argument("--variant", choices=sorted(DEFAULT_NAMES), default="m2s2")
    parser.add_argument("--name", help="package name without .mlpackage")
    parser.add_argument("--dim", type=int)
    parser.add_argument("--image-size", type=int)
    parser.add_argument("--algo")
    parser.add_argument("--hub-id")
    parser.add_argument("--text-backend")
    args = parser.parse_args()

    model = onnx.load(args.model)
    onnx.checker.check_model(model)
    initializers = {init.name for init in model.graph.initializer}
    inputs = [describe_input(i) for i in model.graph.input if i.name not in initializers]
    outputs = [o.name for o in model.graph.output]

    name = args.name or DEFAULT_NAMES[args.variant]
    package = os.path.join(args.pack_dir, name + ".mlpackage")
    if os.path.exists(package):
        shutil.rmtree(package)
    os.makedirs(package)
    onnx.save(model, os.path.join(package, "model.onnx"))
    with open(os.path.join(package, "package.json"), "w", encoding="utf-8") as f:
        json.dump({"format": "orvex-onnx-package", "model": "model.onnx", "inputs": inputs,
                   "outputs": outputs}, f, indent=2)
        f.write("\n")

    metadata = {"variant": args.variant, "imagePackage": name + ".mlpackage"}
    for key, value in (("dim", args.dim), ("imageSize", args.image_size), ("algo", args.algo),
                       ("hubId", args.hub_id), ("textBackend", args.text_backend)):
        if value is not None:
            metadata[key] = value
    with open(os.path.join(args.pack_dir, "metadata.json"), "w", encoding="utf-8") as f:
        json.dump(metadata, f, indent=2)
        f.write("\n")

    image_inputs = [i for i in inputs if i["elementType"] == "float32" and len(i["shape"]) == 4
                    and i["shape"][1] == 3]
    if not image_inputs:
        print("warning: no input of shape [1, 3, H, W]; the worker will refuse this model",
              file=sys.stderr)
    print(package)


if __name__ == "__main__":
    main()
