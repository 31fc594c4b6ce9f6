#!/usr/bin/python3
"""Writes a tiny deterministic ONNX image model for tests and trials.

The default graph is Conv(3x3, pad 1) -> Relu -> GlobalAveragePool -> Flatten: an
image input "image" of shape [1, 3, H, W] and one output "embedding" of shape
[1, C]. A few kilobytes; the weights come from a fixed seed, so every run writes
the same model.

  make_tiny_model.py OUT.onnx [--height 8] [--width 12] [--channels 4]
                     [--kind image|zero|flat|dynamic]

Kinds: image (the default), zero (all weights zero and a negative bias, so the
output is all zeros), flat (a 2-D input [1, 3*H*W] and no image input), dynamic
(the image input's height and width are left symbolic).
"""
import argparse

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def conv_weights(channels, zero):
    rng = np.random.default_rng(20240611)
    weight = rng.uniform(-1.0, 1.0, size=(channels, 3, 3, 3)).astype(np.float32)
    bias = rng.uniform(-0.2, 0.2, size=(channels,)).astype(np.float32)
    if zero:
        weight[:] = 0.0
        bias[:] = -1.0
    return weight, bias


def image_graph(height, width, channels, zero, dynamic):
    weight, bias = conv_weights(channels, zero)
    shape = [1, 3, "height", "width"] if dynamic else [1, 3, height, width]
    nodes = [
        helper.make_node("Conv", ["image", "conv_w", "conv_b"], ["conv"], pads=[1, 1, 1, 1],
                         kernel_shape=[3, 3]),
        helper.make_node("Relu", ["conv"], ["relu"]),
        helper.make_node("GlobalAveragePool", ["relu"], ["pooled"]),
        helper.make_node("Flatten", ["pooled"], ["embedding"], axis=1),
    ]
    return helper.make_graph(
        nodes, "tiny_image_tower",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, shape)],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, channels])],
        [numpy_helper.from_array(weight, "conv_w"), numpy_helper.from_array(bias, "conv_b")])


def flat_graph(height, width, channels):
    rng = np.random.default_rng(7)
    size = 3 * height * width
    weight = rng.uniform(-1.0, 1.0, size=(size, channels)).astype(np.float32)
    nodes = [helper.make_node("MatMul", ["features", "proj"], ["embedding"])]
    return helper.make_graph(
        nodes, "tiny_flat_model",
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, size])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, channels])],
        [numpy_helper.from_array(weight, "proj")])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--height", type=int, default=8)
    parser.add_argument("--width", type=int, default=12)
    parser.add_argument("--channels", type=int, default=4)
    parser.add_argument("--kind", choices=["image", "zero", "flat", "dynamic"], default="image")
    args = parser.parse_args()
    if args.kind == "flat":
        graph = flat_graph(args.height, args.width, args.channels)
    else:
        graph = image_graph(args.height, args.width, args.channels, args.kind == "zero",
                            args.kind == "dynamic")
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="orvex-tiny-model")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, args.out)


if __name__ == "__main__":
    main()
