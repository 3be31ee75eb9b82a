#!/usr/bin/env python3
"""Writes a small Whisper model in the legacy ggml layout that whisper-cli loads and runs.

The weights are random, so the model "recognizes" words of its made-up vocabulary; what
the tests need is the real recognizer's command line, exit code and output, not accuracy.

    make_ggml_model.py OUT [--state 64] [--heads 1] [--layers 1] [--text-ctx 448] [--seed 7]

A random model decodes every segment to the longest text its context allows, with every
temperature fallback; a short text context (--text-ctx 64) keeps such a run to seconds.
"""

import argparse
import random
import struct

GGML_MAGIC = 0x67676D6C
N_VOCAB = 51864  # English-only
N_TEXT_TOKENS = 50256  # the loader adds the special tokens after these
N_AUDIO_CTX = 1500
TEXT_CTX = 448
N_MELS = 80
N_FFT_BINS = 201
F32, F16 = 0, 1


def tensor(out, name, dims, kind, rng, scale=0.02, fill=None):
    """dims in ggml order (fastest first)."""
    count = 1
    for dim in dims:
        count *= dim
    encoded = name.encode()
    out.write(struct.pack("<iii", len(dims), len(encoded), kind))
    out.write(struct.pack(f"<{len(dims)}i", *dims))
    out.write(encoded)
    code = "e" if kind == F16 else "f"
    if fill is not None:
        out.write(struct.pack(f"<{count}{code}", *([fill] * count)))
        return
    # A pool of random values, tiled from a random offset: big models stay quick to write.
    pool = min(count, 65536)
    packed = struct.pack(f"<{pool}{code}", *(rng.uniform(-scale, scale) for _ in range(pool)))
    width = struct.calcsize(code)
    start = rng.randrange(pool) * width
    needed = count * width
    data = (packed[start:] + packed * (needed // len(packed) + 1))[:needed]
    out.write(data)


def layer(out, prefix, state, rng, cross):
    def norm(name):
        tensor(out, f"{prefix}.{name}.weight", [state], F32, rng, fill=1.0)
        tensor(out, f"{prefix}.{name}.bias", [state], F32, rng, fill=0.0)

    def attention(name):
        tensor(out, f"{prefix}.{name}.query.weight", [state, state], F16, rng)
        tensor(out, f"{prefix}.{name}.query.bias", [state], F32, rng)
        tensor(out, f"{prefix}.{name}.key.weight", [state, state], F16, rng)
        tensor(out, f"{prefix}.{name}.value.weight", [state, state], F16, rng)
        tensor(out, f"{prefix}.{name}.value.bias", [state], F32, rng)
        tensor(out, f"{prefix}.{name}.out.weight", [state, state], F16, rng)
        tensor(out, f"{prefix}.{name}.out.bias", [state], F32, rng)

    norm("attn_ln")
    attention("attn")
    if cross:
        norm("cross_attn_ln")
        attention("cross_attn")
    norm("mlp_ln")
    tensor(out, f"{prefix}.mlp.0.weight", [state, 4 * state], F16, rng)
    tensor(out, f"{prefix}.mlp.0.bias", [4 * state], F32, rng)
    tensor(out, f"{prefix}.mlp.2.weight", [4 * state, state], F16, rng)
    tensor(out, f"{prefix}.mlp.2.bias", [state], F32, rng)


def vocabulary():
    syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "pe", "du"]
    tokens = []
    for index in range(N_TEXT_TOKENS):
        if index == 220:
            tokens.append(b" ")  # looked up by its text
            continue
        word, value = "", index
        for _ in range(3):
            word += syllables[value % 10]
            value //= 10
        tokens.append((" " + word).encode())
    return tokens


def write_model(path, state, heads, layers, text_ctx, seed):
    rng = random.Random(seed)
    with open(path, "wb") as out:
        out.write(struct.pack("<I", GGML_MAGIC))
        out.write(struct.pack("<11i", N_VOCAB, N_AUDIO_CTX, state, heads, layers, text_ctx, state, heads,
                              layers, N_MELS, 1))
        out.write(struct.pack("<ii", N_MELS, N_FFT_BINS))
        filters = []
        for mel in range(N_MELS):
            centre = 1 + mel * (N_FFT_BINS - 2) / N_MELS
            filters += [max(0.0, 1.0 - abs(bin_ - centre) / 2.0) for bin_ in range(N_FFT_BINS)]
        out.write(struct.pack(f"<{len(filters)}f", *filters))
        tokens = vocabulary()
        out.write(struct.pack("<i", len(tokens)))
        for token in tokens:
            out.write(struct.pack("<I", len(token)))
            out.write(token)

        tensor(out, "encoder.positional_embedding", [state, N_AUDIO_CTX], F32, rng)
        tensor(out, "encoder.conv1.weight", [3, N_MELS, state], F16, rng, scale=0.1)
        tensor(out, "encoder.conv1.bias", [1, state], F32, rng)
        tensor(out, "encoder.conv2.weight", [3, state, state], F16, rng, scale=0.1)
        tensor(out, "encoder.conv2.bias", [1, state], F32, rng)
        for index in range(layers):
            layer(out, f"encoder.blocks.{index}", state, rng, cross=False)
        tensor(out, "encoder.ln_post.weight", [state], F32, rng, fill=1.0)
        tensor(out, "encoder.ln_post.bias", [state], F32, rng, fill=0.0)

        tensor(out, "decoder.positional_embedding", [state, text_ctx], F32, rng)
        tensor(out, "decoder.token_embedding.weight", [state, N_VOCAB], F16, rng, scale=0.5)
        for index in range(layers):
            layer(out, f"decoder.blocks.{index}", state, rng, cross=True)
        tensor(out, "decoder.ln.weight", [state], F32, rng, fill=1.0)
        tensor(out, "decoder.ln.bias", [state], F32, rng, fill=0.0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--state", type=int, default=64)
    parser.add_argument("--heads", type=int, default=1)
    parser.add_argument("--layers", type=int, default=1)
    parser.add_argument("--text-ctx", type=int, default=TEXT_CTX)
    parser.add_argument("--seed", type=int, default=7)
    arguments = parser.parse_args()
    write_model(arguments.out, arguments.state, arguments.heads, arguments.layers, arguments.text_ctx,
                arguments.seed)


if __name__ == "__main__":
    main()
