"""What the module's fuzz drivers share: the test helpers on the path, a scratch folder, and
replaying a corpus when a driver runs as a program (the corpus tests of the normal builds)."""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests")
sys.path.insert(0, TESTS)
# Stand-ins for platform modules missing on this machine go last, as in the tests, so a real
# safetensors, mlx or mlx_mixed_affine is always the one imported.
sys.path.append(os.path.join(TESTS, "standins"))

ALLOWED = (ValueError, KeyError)


def attempt(load):
    """Returns what `load()` returns, or None when it raises an error a malformed file may."""
    try:
        return load()
    except ALLOWED:
        return None


def scratch_folder():
    """A private folder, in memory where the system has one; removed at exit."""
    import atexit

    folder = tempfile.mkdtemp(prefix="orvex-fuzz-",
                              dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    atexit.register(shutil.rmtree, folder, True)
    return folder


def replay(one_input, arguments):
    """Runs `one_input` over each file named, or each file of each folder named, in name order."""
    files = []
    for named in arguments:
        if os.path.isdir(named):
            files += sorted(os.path.join(named, name) for name in os.listdir(named)
                            if os.path.isfile(os.path.join(named, name)))
        else:
            files.append(named)
    if not files:
        sys.exit("no inputs found")
    for path in files:
        print("replaying", path, file=sys.stderr)
        with open(path, "rb") as f:
            one_input(memoryview(f.read()))
    print(len(files), "inputs replayed", file=sys.stderr)
