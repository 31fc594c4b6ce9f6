import pathlib
import sys

# Stand-ins for platform modules missing on this machine. They go last on the path, so a
# real safetensors, mlx or mlx_mixed_affine, when installed, is always the one imported.
sys.path.append(str(pathlib.Path(__file__).parent / "standins"))
