#!/usr/bin/python3
"""Image towers in PyTorch with seeded random weights, exported to ONNX as a user would:
`torch.onnx.export` with a fixed input size, no graph edits. For the tests and the benchmark.

  make_towers.py OUT.onnx --kind vit|tied|cnn [--size tiny|full] [--opset 17] [--seed 0]

Kinds:
  vit   a CLIP-style vision transformer: patch convolution, class token, positions,
        pre-LayerNorm blocks with multi-head attention and a GELU MLP, projection
  tied  the same transformer with one weight shared by two layers (exported through an
        Identity node)
  cnn   a MobileNetV3-style network: inverted residual blocks with depthwise convolutions,
        squeeze-and-excitation, hard-swish, global pooling, projection
Sizes: tiny (32 x 32 input, a few blocks: for tests, seconds to export and run) or full
(224 x 224: ViT-B/32 with width 768 and 12 blocks, or the MobileNetV3-Large layout).

Every tower takes RGB in [0, 1] of shape [1, 3, S, S] and applies its own mean and standard
deviation, as the packs of the worker expect; the output is the embedding [1, dim].
"""
import argparse

import torch
from torch import nn

MEAN = (0.48145466, 0.4578275, 0.40821073)
STD = (0.26862954, 0.26130258, 0.27577711)


class Normalize(nn.Module):
    def __init__(self):
        super().__init__()
        self.register_buffer("mean", torch.tensor(MEAN).view(1, 3, 1, 1))
        self.register_buffer("std", torch.tensor(STD).view(1, 3, 1, 1))

    def forward(self, x):
        return (x - self.mean) / self.std


class Block(nn.Module):
    def __init__(self, width, heads):
        super().__init__()
        self.ln_1 = nn.LayerNorm(width)
        self.attn = nn.MultiheadAttention(width, heads, batch_first=True)
        self.ln_2 = nn.LayerNorm(width)
        self.mlp = nn.Sequential(nn.Linear(width, 4 * width), nn.GELU(),
                                 nn.Linear(4 * width, width))

    def forward(self, x):
        h = self.ln_1(x)
        x = x + self.attn(h, h, h, need_weights=False)[0]
        return x + self.mlp(self.ln_2(x))


class VisionTransformer(nn.Module):
    def __init__(self, image_size, patch, width, layers, heads, dim, tied=False):
        super().__init__()
        self.image_size = image_size
        self.normalize = Normalize()
        self.conv1 = nn.Conv2d(3, width, patch, patch, bias=False)
        scale = width ** -0.5
        self.class_embedding = nn.Parameter(scale * torch.randn(width))
        self.positional_embedding = nn.Parameter(
            scale * torch.randn((image_size // patch) ** 2 + 1, width))
        self.ln_pre = nn.LayerNorm(width)
        self.blocks = nn.Sequential(*[Block(width, heads) for _ in range(layers)])
        self.ln_post = nn.LayerNorm(width)
        self.proj = nn.Parameter(scale * torch.randn(width, dim))
        if tied:
            # The last block's output layer shares the first block's weight.
            self.blocks[-1].mlp[2].weight = self.blocks[0].mlp[2].weight

    def forward(self, x):
        x = self.conv1(self.normalize(x))
        x = x.flatten(2).transpose(1, 2)
        cls = self.class_embedding.expand(x.shape[0], 1, -1)
        x = torch.cat([cls, x], dim=1) + self.positional_embedding
        x = self.blocks(self.ln_pre(x))
        return self.ln_post(x[:, 0]) @ self.proj


class SqueezeExcite(nn.Module):
    def __init__(self, channels):
        super().__init__()
        squeezed = max(8, channels // 4)
        self.reduce = nn.Conv2d(channels, squeezed, 1)
        self.expand = nn.Conv2d(squeezed, channels, 1)

    def forward(self, x):
        s = x.mean((2, 3), keepdim=True)
        return x * nn.functional.hardsigmoid(self.expand(torch.relu(self.reduce(s))))


class InvertedResidual(nn.Module):
    def __init__(self, cin, kernel, expanded, cout, se, hswish, stride):
        super().__init__()
        act = nn.Hardswish if hswish else nn.ReLU
        layers = []
        if expanded != cin:
            layers += [nn.Conv2d(cin, expanded, 1, bias=False), nn.BatchNorm2d(expanded), act()]
        layers += [nn.Conv2d(expanded, expanded, kernel, stride, kernel // 2, groups=expanded,
                             bias=False), nn.BatchNorm2d(expanded), act()]
        if se:
            layers.append(SqueezeExcite(expanded))
        layers += [nn.Conv2d(expanded, cout, 1, bias=False), nn.BatchNorm2d(cout)]
        self.body = nn.Sequential(*layers)
        self.residual = stride == 1 and cin == cout

    def forward(self, x):
        y = self.body(x)
        return x + y if self.residual else y


# kernel, expanded, out, squeeze-excite, hard-swish, stride: the MobileNetV3-Large layout.
LARGE = [(3, 16, 16, False, False, 1), (3, 64, 24, False, False, 2),
         (3, 72, 24, False, False, 1), (5, 72, 40, True, False, 2),
         (5, 120, 40, True, False, 1), (5, 120, 40, True, False, 1),
         (3, 240, 80, False, True, 2), (3, 200, 80, False, True, 1),
         (3, 184, 80, False, True, 1), (3, 184, 80, False, True, 1),
         (3, 480, 112, True, True, 1), (3, 672, 112, True, True, 1),
         (5, 672, 160, True, True, 2), (5, 960, 160, True, True, 1),
         (5, 960, 160, True, True, 1)]
TINY = [(3, 16, 16, True, False, 1), (3, 48, 24, False, True, 2),
        (5, 72, 24, True, True, 1)]


class MobileNetStyle(nn.Module):
    def __init__(self, image_size, layout, last, hidden, dim):
        super().__init__()
        self.image_size = image_size
        self.normalize = Normalize()
        layers = [nn.Conv2d(3, 16, 3, 2, 1, bias=False), nn.BatchNorm2d(16), nn.Hardswish()]
        cin = 16
        for kernel, expanded, cout, se, hswish, stride in layout:
            layers.append(InvertedResidual(cin, kernel, expanded, cout, se, hswish, stride))
            cin = cout
        layers += [nn.Conv2d(cin, last, 1, bias=False), nn.BatchNorm2d(last), nn.Hardswish()]
        self.features = nn.Sequential(*layers)
        self.head = nn.Sequential(nn.Linear(last, hidden), nn.Hardswish(), nn.Linear(hidden, dim))

    def forward(self, x):
        x = self.features(self.normalize(x))
        return self.head(x.mean((2, 3)))


def build(kind, size, seed):
    """Returns the tower in evaluation mode, its weights drawn from `seed`."""
    torch.manual_seed(seed)
    if kind in ("vit", "tied"):
        if size == "full":
            model = VisionTransformer(224, 32, 768, 12, 12, 512, tied=kind == "tied")
        else:
            model = VisionTransformer(32, 8, 64, 2, 4, 32, tied=kind == "tied")
    elif size == "full":
        model = MobileNetStyle(224, LARGE, 960, 1280, 512)
    else:
        model = MobileNetStyle(32, TINY, 96, 128, 24)
    model.eval()
    # Batch statistics as a trained network would have them, not the identity.
    for module in model.modules():
        if isinstance(module, nn.BatchNorm2d):
            module.running_mean.uniform_(-0.1, 0.1)
            module.running_var.uniform_(0.5, 1.5)
            module.weight.data.uniform_(0.5, 1.5)
            module.bias.data.uniform_(-0.1, 0.1)
    return model


def export(model, path, opset):
    """Exports with a fixed input size, the way the worker's packs need it. Not under
    torch.no_grad(): in evaluation mode without gradients, torch 1.13's MultiheadAttention
    takes a fused path (aten::_native_multi_head_attention) that the exporter cannot write."""
    sample = torch.rand(1, 3, model.image_size, model.image_size)
    torch.onnx.export(model, sample, path, input_names=["image"], output_names=["embedding"],
                      opset_version=opset)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n", 1)[0],
        epilog=__doc__.split("\n\n", 2)[2],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(
        "out", metavar="OUT.onnx",
        help="The ONNX file to write the exported tower to. An existing file is replaced.")
    parser.add_argument(
        "--kind", choices=["vit", "tied", "cnn"], required=True,
        help="Which tower to build: vit is a vision transformer, tied the same transformer "
             "with one weight shared by two layers, cnn a MobileNetV3-style network. This "
             "option is required.")
    parser.add_argument(
        "--size", choices=["tiny", "full"], default="tiny",
        help="How large the tower is (default: tiny). A tiny tower takes 32 x 32 images and "
             "exports in seconds, for tests; a full one takes 224 x 224 images at the size of "
             "a real model (ViT-B/32 for vit and tied), for benchmarks.")
    parser.add_argument(
        "--opset", type=int, default=17, metavar="N",
        help="The ONNX operator set version to export with (default: 17).")
    parser.add_argument(
        "--seed", type=int, default=0, metavar="N",
        help="The seed the random weights are drawn from (default: 0). The same seed gives "
             "the same weights, so two exports embed images alike.")
    args = parser.parse_args()
    export(build(args.kind, args.size, args.seed), args.out, args.opset)


if __name__ == "__main__":
    main()
