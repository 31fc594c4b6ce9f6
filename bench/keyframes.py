#!/usr/bin/python3
"""Writes photograph-like 1920 x 1080 JPEG keyframes (quality 90) for the worker benchmark.

usage: keyframes.py DIRECTORY [--count 40]

Each frame is drawn from its own seed: a light field with the 1/f spectrum of natural
pictures (luminance and two colour fields), a vertical light fall-off, a dozen flat shapes
with sharp edges, a slight blur, fine texture and sensor grain. At quality 90 a frame is
300 to 380 kB, like a video keyframe of a real scene; the same seed always gives the same
file. Frames already written by this version of the script are kept.
"""
import argparse
import hashlib
import io
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

WIDTH, HEIGHT = 1920, 1080
QUALITY = 90


def field(rng, alpha):
    """A zero-mean, unit-variance field whose spectrum falls as 1/f^alpha."""
    fy = np.fft.fftfreq(HEIGHT)[:, None]
    fx = np.fft.rfftfreq(WIDTH)[None, :]
    f = np.sqrt(fx * fx + fy * fy)
    f[0, 0] = 1.0
    shape = (HEIGHT, WIDTH // 2 + 1)
    spectrum = (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)) / f ** alpha
    spectrum[0, 0] = 0
    values = np.fft.irfft2(spectrum, s=(HEIGHT, WIDTH))
    return (values - values.mean()) / values.std()


def frame(seed):
    rng = np.random.default_rng(seed)
    base = rng.uniform(40, 200, 3)
    light = field(rng, 1.25)
    tint = [field(rng, 1.2) for _ in range(2)]
    picture = np.empty((HEIGHT, WIDTH, 3))
    for c in range(3):
        picture[..., c] = base[c] + 38 * light + 14 * tint[c % 2] * (1 if c else -1)
    picture *= np.linspace(1.15, 0.8, HEIGHT)[:, None, None]
    image = Image.fromarray(np.clip(picture, 0, 255).astype(np.uint8))
    draw = ImageDraw.Draw(image)
    for _ in range(rng.integers(6, 14)):
        x0, y0 = rng.integers(0, WIDTH), rng.integers(0, HEIGHT)
        w, h = rng.integers(80, 700), rng.integers(80, 600)
        colour = tuple(int(v) for v in rng.integers(0, 256, 3))
        shape = draw.ellipse if rng.random() < 0.5 else draw.rectangle
        shape([x0, y0, x0 + w, y0 + h], fill=colour)
    pixels = np.asarray(image.filter(ImageFilter.GaussianBlur(1.2))).astype(np.float64)
    pixels += 4 * field(rng, 1.2)[..., None] + rng.normal(0, 0.8, pixels.shape)
    out = io.BytesIO()
    Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8)).save(out, "JPEG", quality=QUALITY)
    return out.getvalue()


def make(directory, count):
    """Writes frame00.jpg … into `directory` unless this version wrote them; returns the paths."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.abspath(__file__), "rb") as f:
        version = hashlib.sha256(f.read()).hexdigest()[:16]
    paths = [os.path.join(directory, "frame%02d.jpg" % i) for i in range(count)]
    marker = os.path.join(directory, "version")
    current = os.path.exists(marker) and open(marker).read() == version
    if not current:
        for path in os.listdir(directory):
            os.remove(os.path.join(directory, path))
    for seed, path in enumerate(paths):
        if not (current and os.path.exists(path)):
            with open(path, "wb") as f:
                f.write(frame(seed))
    with open(marker, "w") as f:
        f.write(version)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--count", type=int, default=40)
    args = parser.parse_args()
    for path in make(args.directory, args.count):
        print(path)


if __name__ == "__main__":
    main()
