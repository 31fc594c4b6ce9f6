import pathlib
import sys

from hypothesis import settings

# Stand-ins for platform modules missing on this machine. They go last on the path, so a
# real safetensors, mlx or mlx_mixed_affine, when installed, is always the one imported.
sys.path.append(str(pathlib.Path(__file__).parent / "standins"))

# Property tests draw the same examples on every run, so a CI result never depends on luck.
settings.register_profile("deterministic", derandomize=True, database=None)
settings.load_profile("deterministic")
