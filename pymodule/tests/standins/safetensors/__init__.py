"""Test stand-in for the safetensors package, used only when the real one is not installed."""
