#!/usr/bin/env python3
"""Writes the interface's three sounds: short sine chimes with soft edges.

Run from this folder; the files are committed, so this only needs to run when a sound
changes. Formats and lengths are fixed because the program embeds the files as they are.
"""
import math
import struct
import wave


def tone(frames, rate, notes, volume):
    """Sum of decaying sine notes; notes are (start seconds, frequency, decay seconds)."""
    samples = []
    for index in range(frames):
        t = index / rate
        value = 0.0
        for start, frequency, decay in notes:
            if t >= start:
                local = t - start
                attack = min(1.0, local / 0.005)
                value += attack * math.exp(-local / decay) * math.sin(2 * math.pi * frequency * local)
        fade = min(1.0, (frames - index) / (0.01 * rate))
        samples.append(max(-1.0, min(1.0, value * volume * fade)))
    return samples


def write(path, rate, channels, width, samples):
    peak = (1 << (8 * width - 1)) - 1
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(width)
        out.setframerate(rate)
        frames = bytearray()
        for value in samples:
            packed = struct.pack("<i", int(round(value * peak)))[:width]
            frames += packed * channels
        out.writeframes(bytes(frames))


write("start.wav", 44100, 1, 2, tone(15876, 44100, [(0.0, 660.0, 0.08), (0.09, 990.0, 0.1)], 0.35))
write("stop.wav", 44100, 1, 2, tone(7275, 44100, [(0.0, 880.0, 0.04), (0.06, 587.0, 0.04)], 0.35))
write("paste.wav", 48000, 2, 3, tone(35052, 48000, [(0.0, 784.0, 0.12), (0.08, 1175.0, 0.15), (0.16, 1568.0, 0.18)], 0.25))
