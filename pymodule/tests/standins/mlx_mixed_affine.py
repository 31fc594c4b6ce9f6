"""Test stand-in for mlx_mixed_affine: wraps weights with their metadata, unchanged."""

from collections import namedtuple

MixedAffineWeights = namedtuple("MixedAffineWeights", ["weights", "metadata"])


def wrap_weights_metadata(weights, metadata):
    return MixedAffineWeights(weights, metadata)
