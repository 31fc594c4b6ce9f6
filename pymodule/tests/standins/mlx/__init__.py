"""Test stand-in for the mlx package, used only when the real one is not installed."""
