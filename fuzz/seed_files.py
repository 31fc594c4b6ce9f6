"""Writing a fuzz target's seed corpus: every seed is named seed-*, so that a new set replaces
the old one while regression inputs (regression-*) and other kept inputs stay."""

import os


def clear(folder):
    """Makes `folder` if needed and removes its seeds; returns it."""
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    return folder


def save(folder, name, data):
    """Writes the seed `name` (bytes) into `folder`."""
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)
