#!/usr/bin/env python3
"""Draws the tool's icon (a parcel under a magnifying glass) and writes express_query.ico:
three 16-colour images of 48x48, 32x32 and 16x16 pixels.

Run from anywhere: python3 make_icon.py [output path]. The .ico is committed; run this again
only when the picture changes."""

import os
import struct
import sys

# The 16 colours of the standard Windows palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_RED, OLIVE, YELLOW, CYAN, WHITE = 0, 1, 3, 11, 14, 15
TRANSPARENT = None


def pixel(u, v):
    """Colour at (u, v) in the unit square, u to the right, v downwards; None is transparent."""
    # Magnifier: a lens ring centred top-right and a handle towards the bottom-right corner.
    cx, cy, radius, ring = 0.64, 0.38, 0.24, 0.065
    dx, dy = u - cx, v - cy
    distance = (dx * dx + dy * dy) ** 0.5
    if radius - ring <= distance <= radius:
        return BLACK
    if distance < radius - ring:
        return CYAN if (u - v) > 0.30 else WHITE  # a glint on the glass
    # Handle: a thick segment from the ring down to the corner.
    hx, hy = u - (cx + 0.17), v - (cy + 0.17)
    along = (hx + hy) / 2 ** 0.5
    across = abs(hx - hy) / 2 ** 0.5
    if 0 <= along <= 0.30 and across <= 0.07:
        return DARK_RED
    # Parcel: a box in the lower left with a band of tape across it.
    left, top, right, bottom = 0.06, 0.40, 0.62, 0.94
    if left <= u <= right and top <= v <= bottom:
        edge = 0.045
        if u - left < edge or right - u < edge or v - top < edge or bottom - v < edge:
            return BLACK
        if abs(u - (left + right) / 2) < 0.06:
            return YELLOW
        if abs(v - (top + 0.17)) < edge / 2:
            return BLACK  # the edge of the lid
        return OLIVE
    return TRANSPARENT


def image(size):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and the 1-bit mask, rows bottom-up."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            # Sample the middle of each pixel.
            row.append(pixel((x + 0.5) / size, (y + 0.5) / size))
        rows.append(row)

    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)

    colour_stride = ((size * 4 + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(colour_stride)
        bits = bytearray(mask_stride)
        for x, value in enumerate(row):
            index = 0 if value is None else value
            if x % 2 == 0:
                line[x // 2] |= index << 4
            else:
                line[x // 2] |= index
            if value is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        colour += line
        mask += bits
    return header + palette + bytes(colour) + bytes(mask)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "express_query.ico")
    sizes = [48, 32, 16]
    images = [image(s) for s in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for s, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", s, s, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
