"""What the microphone hears: the FIFO of a PulseAudio pipe source (Desktop.add_pipe_source)
fed in real time by a thread of the test.

    from harness.microphone import Microphone, speech, tone

    with Microphone(desktop.add_pipe_source(), background=tone()) as microphone:
        ...                                      # the program hears a quiet 440 Hz tone
    microphone = Microphone(fifo).start()        # silence until told otherwise
    microphone.say(speech(root, "Hello")).wait() # set once the words are all written
    microphone.wait_blocks(8)                    # 800 ms more of silence
    microphone.stop()
"""

import math
import os
import struct
import subprocess
import threading
import time

from harness.waiting import wait_until

RATE = 16000
BLOCK = RATE // 10  # samples in 100 ms


def tone(frequency=440, amplitude=3000, rate=RATE):
    """100 ms of a sine tone as s16le mono: a steady sound for a capture to hold."""
    return b"".join(struct.pack("<h", int(amplitude * math.sin(2 * math.pi * frequency * index / rate)))
                    for index in range(rate // 10))


def speech(folder, text, *espeak_options, rate=RATE):
    """`text` spoken by espeak-ng, as s16le mono at `rate` (the pipe source's format)."""
    spoken = os.path.join(folder, "spoken.wav")
    subprocess.run(["espeak-ng", *espeak_options, "-w", spoken, text], check=True, capture_output=True, timeout=30)
    return subprocess.run(["sox", spoken, "-t", "raw", "-r", str(rate), "-c", "1", "-b", "16", "-e", "signed-integer",
                           "-L", "-"], check=True, capture_output=True, timeout=30).stdout


class Microphone:
    """Writes 100 ms blocks into the pipe source's FIFO at the pace of real time while it
    runs: the sound queued by `say` when there is some, else `background` over and over
    (silence when it is empty)."""

    def __init__(self, fifo, background=b"", rate=RATE):
        self.fifo = fifo
        self.background = bytes(background)
        self.rate = rate
        self.block_bytes = rate // 10 * 2
        self.lock = threading.Lock()
        self.pending = []  # [(bytearray, Event)]
        self.offset = 0
        self.stopped = threading.Event()
        self.blocks_written = 0
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def say(self, pcm):
        """Queues `pcm` (s16le mono); the answered event is set once all of it is written."""
        done = threading.Event()
        with self.lock:
            self.pending.append((bytearray(pcm), done))
        return done

    def wait_blocks(self, count, timeout=10):
        """Waits until `count` more blocks (100 ms each) have been written."""
        target = self.blocks_written + count
        wait_until(lambda: self.blocks_written >= target, timeout, "the microphone to play on")

    def stop(self):
        self.stopped.set()
        if self.thread.is_alive():
            self.thread.join(timeout=5)

    def _next_block(self):
        size = self.block_bytes
        with self.lock:
            if self.pending:
                data, done = self.pending[0]
                block = bytes(data[:size])
                del data[:size]
                if not data:
                    self.pending.pop(0)
                    done.set()
                return block.ljust(size, b"\0")
        if not self.background:
            return bytes(size)
        block = bytearray()
        while len(block) < size:
            piece = self.background[self.offset:self.offset + size - len(block)]
            block += piece
            self.offset = (self.offset + len(piece)) % len(self.background)
        return bytes(block)

    def _run(self):
        seconds = self.block_bytes / 2 / self.rate
        with open(self.fifo, "wb", buffering=0) as pipe:
            due = time.monotonic()
            while not self.stopped.is_set():
                try:
                    pipe.write(self._next_block())
                except BrokenPipeError:  # the sound server has ended
                    return
                self.blocks_written += 1
                due += seconds
                now = time.monotonic()
                # A write blocked while nobody recorded (the pipe was full): go on from now
                # rather than rush out the missed time as a burst of sound.
                due = max(due, now - seconds)
                time.sleep(max(0.0, due - now))
