#!/usr/bin/python3
"""Image embedding through the real worker, checked against numpy computations of
the tiny model."""
import json
import math
import os

import numpy as np

import cliptest
from cliptest import WorkerTestCase, reference_embedding, write_png


def embed_request(path):
    return json.dumps({"op": "embed_image", "path": path})


class Embedding(WorkerTestCase):
    def setUp(self):
        super().setUp()
        # 8 pixels high, 12 wide: a wrong width/height order cannot go unnoticed.
        self.model = cliptest.make_model(self.path("tiny.onnx"), height=8, width=12, channels=5)
        self.pack = cliptest.make_pack(self.model, self.path("pack"))
        self.env = {"ORVEX_COREML_PACK_DIR": self.pack}

    def assertClose(self, vector, expected, tolerance=1e-5):
        self.assertEqual(len(vector), len(expected))
        self.assertLess(float(np.max(np.abs(np.asarray(vector) - expected))), tolerance,
                        (vector, expected))

    def test_image_at_input_size_matches_numpy(self):
        rng = np.random.default_rng(3)
        images = [rng.integers(0, 256, size=(8, 12, 3), dtype=np.uint8) for _ in range(3)]
        paths = [write_png(self.path("img%d.png" % i), image) for i, image in enumerate(images)]
        run = self.run_worker([embed_request(p) for p in paths], self.env)
        for image, reply in zip(images, run.replies):
            self.assertIs(reply["ok"], True)
            self.assertEqual(reply["dim"], 5)
            self.assertClose(reply["vector"], reference_embedding(self.model, image))
            self.assertAlmostEqual(math.fsum(x * x for x in reply["vector"]), 1.0, places=12)
            self.assertIsInstance(reply["ms"], float)
            self.assertGreaterEqual(reply["ms"], 0.0)
            self.assertEqual(round(reply["ms"], 3), reply["ms"])
        # The channel order matters: the same picture with red and blue swapped differs.
        swapped = reference_embedding(self.model, images[0][:, :, ::-1])
        self.assertGreater(float(np.max(np.abs(np.asarray(run.replies[0]["vector"]) - swapped))),
                           1e-3)

    def test_other_aspect_ratio_is_resized_not_cropped(self):
        # 24 wide, 8 high: a left band of 6 columns in one colour, the rest in another.
        image = np.zeros((8, 24, 3), dtype=np.uint8)
        image[:, :6] = (250, 20, 40)
        image[:, 6:] = (10, 90, 230)
        # Scale-fill halves the width only: the band keeps its share, 3 of 12 columns.
        filled = np.zeros((8, 12, 3), dtype=np.uint8)
        filled[:, :3] = (250, 20, 40)
        filled[:, 3:] = (10, 90, 230)
        # Cropping the centre to the input's aspect ratio would lose the band.
        cropped = image[:, 6:18]
        run = self.run_worker([embed_request(write_png(self.path("wide.png"), image))], self.env)
        vector = run.replies[0]["vector"]
        self.assertClose(vector, reference_embedding(self.model, filled))
        self.assertGreater(
            float(np.max(np.abs(np.asarray(vector) - reference_embedding(self.model, cropped)))),
            1e-3)

    def test_smaller_image_is_enlarged(self):
        image = np.full((4, 6, 3), (30, 160, 90), dtype=np.uint8)
        run = self.run_worker([embed_request(write_png(self.path("small.png"), image))],
                              self.env)
        expected = reference_embedding(self.model, np.full((8, 12, 3), (30, 160, 90), np.uint8))
        self.assertClose(run.replies[0]["vector"], expected)

    def test_relative_paths_follow_the_working_directory(self):
        os.makedirs(self.path("work", "pics"))
        image = np.random.default_rng(5).integers(0, 256, size=(8, 12, 3), dtype=np.uint8)
        write_png(self.path("work", "pics", "a b.png"), image)
        run = self.run_worker([embed_request(" pics/a b.png\n")], self.env,
                              cwd=self.path("work"))
        self.assertClose(run.replies[0]["vector"], reference_embedding(self.model, image))

    def test_all_zero_output_stays_zero(self):
        zero_pack = cliptest.make_pack(
            cliptest.make_model(self.path("zero.onnx"), kind="zero", channels=3),
            self.path("zero"))
        image = write_png(self.path("a.png"), np.full((8, 12, 3), 255, dtype=np.uint8))
        run = self.run_worker([embed_request(image)], {"ORVEX_COREML_PACK_DIR": zero_pack})
        self.assertEqual(run.replies[0]["vector"], [0.0, 0.0, 0.0])
        self.assertEqual(run.replies[0]["dim"], 3)

    def test_missing_image_then_more_requests(self):
        image = np.random.default_rng(9).integers(0, 256, size=(8, 12, 3), dtype=np.uint8)
        good = write_png(self.path("good.png"), image)
        run = self.run_worker([embed_request(self.path("gone.png")), embed_request(good)],
                              self.env)
        self.assertEqual(run.replies[0],
                         {"ok": False, "error": "cannot open image %s: No such file or directory"
                          % self.path("gone.png")})
        self.assertClose(run.replies[1]["vector"], reference_embedding(self.model, image))


if __name__ == "__main__":
    cliptest.main()
