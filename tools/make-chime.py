#!/usr/bin/env python3
"""Writes the serve sound: a two-note bell chime, 22050 Hz, 16-bit mono PCM, exactly 90804 bytes.

    make-chime.py OUTPUT.wav

The committed platform/MUZIEK.wav is this script's output; integer arithmetic only, so every run
on every machine writes the same bytes.
"""
import struct
import sys

RATE = 22050
SAMPLES = (90804 - 44) // 2  # 45380 samples: about 2.06 s
ONE = 1 << 15  # fixed point: ONE stands for 1.0

# Sine table of one period in fixed point, built by the recurrence of a rotating phasor with
# integer rounding, so no libm result can differ between machines.
TABLE_BITS = 12
TABLE_SIZE = 1 << TABLE_BITS


def sine_table():
    # cos and sin of 2*pi/4096 in 2**30 fixed point.
    c, s = 1073740561, 1647099
    x, y = 1 << 30, 0
    table = []
    for _ in range(TABLE_SIZE):
        table.append(y >> 15)
        x, y = (x * c - y * s) >> 30, (x * s + y * c) >> 30
    return table


SINE = sine_table()

# (start sample, frequency in Hz, peak) of each note: E6 then C6, a rising-then-falling chime.
NOTES = [(0, 1318.51, 0.42), (int(0.32 * RATE), 1046.50, 0.46)]
# Bell partials: (frequency ratio, relative level, decay per sample in 1/65536).
PARTIALS = [(1.0, 1.0, 65532), (2.0, 0.35, 65526), (3.01, 0.12, 65518)]


def render():
    mix = [0] * SAMPLES
    for start, freq, peak in NOTES:
        for ratio, level, decay in PARTIALS:
            step = int(freq * ratio * TABLE_SIZE * 65536 / RATE)  # phase step, 16 fraction bits
            amp = int(peak * level * ONE) << 16
            phase = 0
            attack = RATE // 200  # 5 ms rise avoids a click
            for n in range(start, SAMPLES):
                k = n - start
                env = amp >> 16
                if k < attack:
                    env = env * k // attack
                mix[n] += SINE[(phase >> 16) & (TABLE_SIZE - 1)] * env // ONE
                phase += step
                amp = amp * decay >> 16
    # A short fade at the end so the sound stops silently.
    fade = RATE // 50
    for i in range(fade):
        n = SAMPLES - fade + i
        mix[n] = mix[n] * (fade - i) // fade
    return [max(-32768, min(32767, v)) for v in mix]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = b"".join(struct.pack("<h", v) for v in render())
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    with open(sys.argv[1], "wb") as out:
        out.write(header + data)


if __name__ == "__main__":
    main()
