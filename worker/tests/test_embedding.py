#!/usr/bin/python3
"""Image embedding through the real worker, checked against numpy computations of
the tiny model."""
import io
import json
import math
import os

import numpy as np
from PIL import Image

import cliptest
from cliptest import WorkerTestCase, reference_embedding, write_png


def embed_request(path):
    return json.dumps({"op": "embed_image", "path": path})


def area_resize(rgb, width, height):
    """Resizes by area averaging (each output pixel the mean of the input area it covers),
    as the worker does when shrinking; returns floats."""
    def weights(size, out):
        scale = size / out
        w = np.zeros((out, size))
        for o in range(out):
            lo, hi = o * scale, (o + 1) * scale
            for i in range(int(lo), min(size, int(np.ceil(hi)))):
                w[o, i] = min(hi, i + 1) - max(lo, i)
        return w / w.sum(axis=1, keepdims=True)
    wy, wx = weights(rgb.shape[0], height), weights(rgb.shape[1], width)
    return np.stack([wy @ rgb[:, :, c].astype(np.float64) @ wx.T for c in range(3)], axis=2)


def smooth_picture(width, height, seed):
    """A photograph-like picture: soft gradients and a few sharp-edged shapes."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width] / max(width, height)
    rgb = np.stack([128 + 100 * np.sin(3 * x + rng.uniform(0, 6) + k * y) for k in (1, 2, 3)], 2)
    for _ in range(4):
        x0, y0 = rng.integers(0, width // 2), rng.integers(0, height // 2)
        rgb[y0:y0 + height // 3, x0:x0 + width // 3] = rng.integers(0, 256, 3)
    return np.clip(rgb, 0, 255).astype(np.uint8)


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

    def test_huge_pages_off_and_on_give_the_same_embeddings(self):
        rng = np.random.default_rng(11)
        paths = [write_png(self.path("hp%d.png" % i),
                           rng.integers(0, 256, size=(16, 20, 3), dtype=np.uint8))
                 for i in range(3)]
        runs = {value: self.run_worker([embed_request(p) for p in paths],
                                       dict(self.env, ORVEX_HUGE_PAGES=value))
                for value in ("0", "1")}
        self.assertIn(cliptest.LOG + "huge pages: off (ORVEX_HUGE_PAGES)", runs["0"].log)
        off = [reply["vector"] for reply in runs["0"].replies]
        on = [reply["vector"] for reply in runs["1"].replies]
        self.assertEqual(len(off), 3)
        self.assertEqual(off, on)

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

    def test_large_jpeg_is_decoded_at_reduced_scale_like_a_full_decode(self):
        # 197 x 131 at 1/8 scale is 25 x 17 (libjpeg rounds up), still above the 12 x 8
        # input; then area averaging as for any other picture.
        picture = smooth_picture(197, 131, 1)
        jpeg = self.path("frame.jpg")
        Image.fromarray(picture).save(jpeg, quality=95)
        png = write_png(self.path("frame.png"), picture)
        run = self.run_worker([embed_request(jpeg), embed_request(png)], self.env)
        from_jpeg, from_png = (np.asarray(reply["vector"]) for reply in run.replies)
        # The PNG is decoded in full: the worker's own area averaging, rounded to 8 bits.
        self.assertClose(from_png, reference_embedding(
            self.model, np.round(area_resize(picture, 12, 8)).astype(np.uint8)), 2e-3)
        full = reference_embedding(self.model, area_resize(np.asarray(Image.open(jpeg)), 12, 8))
        self.assertGreater(float(from_jpeg @ full), 0.9999)

    def test_pictures_of_changing_sizes_and_a_failure_in_between(self):
        # The decoding buffers are kept from request to request: each picture must be its own.
        sizes = [(300, 200), (12, 8), (640, 480), (300, 200)]
        pictures = [smooth_picture(w, h, seed) for seed, (w, h) in enumerate(sizes)]
        paths = []
        for i, picture in enumerate(pictures):
            paths.append(self.path("p%d.%s" % (i, "png" if i % 2 else "jpg")))
            Image.fromarray(picture).save(paths[-1], quality=95)
        broken = self.path("broken.jpg")
        with open(paths[0], "rb") as f:
            data = f.read()
        with open(broken, "wb") as f:
            f.write(data[:len(data) // 2])
        order = [0, 1, broken, 2, 3, 0]
        run = self.run_worker([embed_request(paths[i] if isinstance(i, int) else i)
                               for i in order], self.env)
        self.assertIs(run.replies[2]["ok"], False)
        for i, reply in zip(order, run.replies):
            if not isinstance(i, int):
                continue
            decoded = np.asarray(Image.open(paths[i]))
            expected = reference_embedding(self.model, area_resize(decoded, 12, 8))
            self.assertGreater(float(np.asarray(reply["vector"]) @ expected), 0.9999, i)
        self.assertEqual(run.replies[0]["vector"], run.replies[-1]["vector"])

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
