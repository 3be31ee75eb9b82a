"""What the user hears: the null sink's monitor recorded with arrival times, so a test can
measure the sound energy in a window of time around what it did."""

import array
import math
import os
import subprocess
import threading
import time
import wave

from harness import procs
from harness.waiting import wait_until

RATE = 16000
# 20 ms blocks: short enough to place a sound in time, long enough for a stable level.
BLOCK_SAMPLES = RATE // 50


class SpeakerRecording:
    """Records `SINK.monitor` as 16 kHz mono s16le while the block runs. A silent stream
    keeps the sink running, since a short sound sent into a suspended sink is lost.

    Times are `time.monotonic()` values: each block of samples is stamped with the moment
    it arrived, less its own length, so `level(t0, t1)` covers what the speakers played
    between t0 and t1 (give or take the 20 ms latency asked of parec)."""

    def __init__(self, desktop, sink="nul"):
        self.desktop = desktop
        self.sink = sink
        self._blocks = []  # (start time, samples as array('h'))
        self._lock = threading.Lock()
        self._pending = b""
        self._keeper = None
        self._recorder = None
        self._thread = None

    def __enter__(self):
        with open("/dev/zero", "rb") as zeros:
            self._keeper = self.desktop._spawn(
                "pacat-keeper",
                ["pacat", "-p", "-d", self.sink, "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20",
                 "--client-name=tovi-test-keeper"],
                stdin=zeros, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._recorder = self.desktop._spawn(
            "parec",
            ["parec", "-d", f"{self.sink}.monitor", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=20", "--client-name=tovi-test-recorder"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        # Recording has begun once the first block is in.
        wait_until(lambda: self._blocks, 20, "parec to deliver the sink's monitor", interval=0.02)
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _read(self):
        fd = self._recorder.stdout.fileno()
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            arrived = time.monotonic()
            data = self._pending + chunk
            usable = len(data) - len(data) % 2
            self._pending = data[usable:]
            samples = array.array("h")
            samples.frombytes(data[:usable])
            with self._lock:
                self._blocks.append((arrived - len(samples) / RATE, samples))

    def stop(self):
        for process in (self._recorder, self._keeper):
            if process and process.poll() is None:
                procs.stop_tree(process.pid)
        if self._thread:
            self._thread.join(timeout=5)

    def samples(self, start=None, end=None):
        """The recorded samples between two monotonic times (all of them by default)."""
        picked = array.array("h")
        with self._lock:
            blocks = list(self._blocks)
        for block_start, samples in blocks:
            for index in range(0, len(samples), BLOCK_SAMPLES):
                moment = block_start + index / RATE
                if (start is None or moment >= start) and (end is None or moment < end):
                    picked.extend(samples[index:index + BLOCK_SAMPLES])
        return picked

    def level(self, start=None, end=None):
        """The loudest 20 ms root-mean-square level between two times, in sample units
        (0 for digital silence, up to 32767)."""
        samples = self.samples(start, end)
        loudest = 0.0
        for index in range(0, len(samples), BLOCK_SAMPLES):
            block = samples[index:index + BLOCK_SAMPLES]
            if block:
                loudest = max(loudest, math.sqrt(sum(value * value for value in block) / len(block)))
        return loudest

    def recorded_until(self):
        """The moment up to which the speakers have been recorded (None before any block)."""
        with self._lock:
            if not self._blocks:
                return None
            start, samples = self._blocks[-1]
        return start + len(samples) / RATE

    def wait_through(self, moment, timeout=10):
        """Waits until what the speakers played up to the monotonic time `moment` has been
        recorded, so that a level up to then is complete."""
        wait_until(lambda: (self.recorded_until() or 0) >= moment, timeout + max(0.0, moment - time.monotonic()),
                   f"the speakers to be recorded through {moment:.2f}", interval=0.02)

    def wait_for_quiet(self, threshold, span=0.3, timeout=10):
        """Waits until the last `span` seconds recorded were all quieter than `threshold`, as
        once a sound has ended; returns the moment the quiet was recorded through."""
        def quiet():
            end = self.recorded_until()
            with self._lock:
                first = self._blocks[0][0] if self._blocks else None
            if end is None or end - span < first:
                return None
            return end if self.level(end - span, end) < threshold else None

        return wait_until(quiet, timeout, lambda: f"{span} s quieter than {threshold}", interval=0.05)

    def wait_for_level(self, threshold, start, timeout=10):
        """Waits until something at least `threshold` loud has been heard after `start`;
        returns the level (raises AssertionError on time-out)."""
        def loud_enough():
            heard = self.level(start)
            return heard if heard >= threshold else None

        return wait_until(loud_enough, timeout, lambda: f"something at least {threshold} loud "
                          f"(loudest {self.level(start):.0f})", interval=0.05)


def write_tone(path, seconds=0.3, frequency=660, amplitude=8000, rate=44100):
    """A plain sine tone as a 16-bit mono WAV file."""
    frames = array.array("h", (int(amplitude * math.sin(2 * math.pi * frequency * index / rate))
                               for index in range(int(seconds * rate))))
    with wave.open(path, "wb") as output:
        output.setnchannels(1)
        output.setsampwidth(2)
        output.setframerate(rate)
        output.writeframes(frames.tobytes())
    return path
