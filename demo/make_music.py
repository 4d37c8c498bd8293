#!/usr/bin/env python3
"""Writes the demo's music: a disc audio stream of stereo ADPCM blocks.

    make_music.py OUTPUT

Each 32-byte block holds a header byte per channel (filter 0, no prediction,
shift 4), two bytes of padding and 28 bytes of two 4-bit samples, right in
the high nibble. The nibbles +4 and -4 make a 200 Hz square wave at 32 kHz,
about a tenth of full scale; four seconds of it, played once.
"""

import sys

RATE = 32000
SECONDS = 4
HALF_PERIOD = RATE // 200 // 2
BLOCK_SAMPLES = 28


def main():
    blocks = bytearray()
    sample = 0
    for _ in range(RATE * SECONDS // BLOCK_SAMPLES):
        block = bytearray([0x04, 0x04, 0, 0])
        for _ in range(BLOCK_SAMPLES):
            nibble = 0x4 if (sample // HALF_PERIOD) % 2 == 0 else 0xC
            block.append(nibble << 4 | nibble)
            sample += 1
        blocks += block
    with open(sys.argv[1], "wb") as out:
        out.write(blocks)


if __name__ == "__main__":
    main()
