#!/usr/bin/python3
"""Image towers as PyTorch exports them, through the pack tool and the real worker: a
CLIP-style vision transformer at opsets 17 and 13, one with tied weights, a MobileNet-style
network. Each vector must match PyTorch's for the same input (cosine at least 0.9999)."""
import json
import os
import subprocess
import sys
import warnings

import numpy as np
import onnx
import torch

import cliptest
from cliptest import WorkerTestCase, write_png

sys.path.insert(0, cliptest.TOOLS)
import make_towers  # noqa: E402

# Tracing notes about shape checks inside attention, expected for a fixed-size export.
warnings.filterwarnings("ignore", category=torch.jit.TracerWarning)

MODELS = [  # name, kind, opset
    ("vit-opset17", "vit", 17),
    ("vit-opset13", "vit", 13),
    ("vit-tied", "tied", 17),
    ("cnn-opset13", "cnn", 13),
]
IMAGES = 3


class Towers(WorkerTestCase):
    def test_vectors_match_torch(self):
        rng = np.random.default_rng(17)
        images = [rng.integers(0, 256, size=(32, 32, 3), dtype=np.uint8) for _ in range(IMAGES)]
        paths = [write_png(self.path("img%d.png" % i), image) for i, image in enumerate(images)]
        # The worker's input: RGB planes in [0, 1], at the tower's input size already.
        batch = torch.from_numpy(np.stack(images).astype(np.float32) / 255.0).permute(0, 3, 1, 2)
        for seed, (name, kind, opset) in enumerate(MODELS):
            with self.subTest(name):
                model = make_towers.build(kind, "tiny", seed)
                onnx_path = self.path(name + ".onnx")
                make_towers.export(model, onnx_path, opset)
                op_types = {node.op_type for node in onnx.load(onnx_path).graph.node}
                if kind == "tied":
                    self.assertIn("Identity", op_types)
                with torch.no_grad():
                    expected = model(batch).numpy().astype(np.float64)
                pack = cliptest.make_pack(onnx_path, self.path(name))
                with open(os.path.join(pack, "metadata.json")) as f:
                    self.assertEqual(json.load(f)["dim"], expected.shape[1])
                run = self.run_worker([json.dumps({"op": "embed_image", "path": p})
                                       for p in paths], {"ORVEX_COREML_PACK_DIR": pack})
                self.assertEqual(len(run.replies), IMAGES, run.log)
                for reply, reference in zip(run.replies, expected):
                    self.assertIs(reply["ok"], True, reply)
                    vector = np.asarray(reply["vector"])
                    cosine = vector @ reference / np.linalg.norm(reference)
                    self.assertGreaterEqual(cosine, 0.9999, name)

    def test_pack_tool_refuses_what_the_runtime_cannot_load(self):
        node = onnx.helper.make_node("NoSuchOperator", ["image"], ["embedding"])
        graph = onnx.helper.make_graph(
            [node], "unknown_operator",
            [onnx.helper.make_tensor_value_info("image", onnx.TensorProto.FLOAT, [1, 3, 4, 4])],
            [onnx.helper.make_tensor_value_info("embedding", onnx.TensorProto.FLOAT, [1, 4])])
        model = onnx.helper.make_model(graph, opset_imports=[onnx.helper.make_opsetid("", 17)])
        onnx.save(model, self.path("unknown.onnx"))
        done = subprocess.run([cliptest.PYTHON, os.path.join(cliptest.TOOLS, "make_pack.py"),
                               self.path("unknown.onnx"), self.path("pack"), "--describe",
                               cliptest.describe_tool()], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("the runtime cannot load", done.stderr)
        self.assertIn("NoSuchOperator", done.stderr)
        self.assertFalse(os.path.exists(self.path("pack")))


if __name__ == "__main__":
    cliptest.main()
