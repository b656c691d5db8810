#!/usr/bin/env python3
"""Draws varntess.ico, the program's icon, at 16, 32 and 48 pixels: a text screen in light grey
on black with a blue title bar, holding a 3x3 matrix of cells whose diagonal is lit. Run it from
this folder to remake the committed varntess.ico (python3 make_icon.py); it uses only Python's
standard library, and the same script always gives the same bytes."""

import struct

GREY = (0xC0, 0xC0, 0xC0, 0xFF)
BLACK = (0x10, 0x10, 0x10, 0xFF)
BLUE = (0x20, 0x40, 0xA8, 0xFF)
AMBER = (0xF0, 0xB0, 0x30, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(size, x, y):
    """The colour at (x, y), top-left origin, of the icon drawn at size pixels."""
    edge = max(1, size // 16)
    if x < edge or y < edge or x >= size - edge or y >= size - edge:
        return GREY
    title = size // 5
    if y < title:
        return BLUE
    # The matrix: three rows and three columns of cells in the area under the title bar.
    inner = size - 2 * edge
    top = title
    cell = (inner - 2 * edge) / 3.0
    column = int((x - 2 * edge) / cell) if x >= 2 * edge else -1
    row = int((y - top - edge) / ((size - top - 2 * edge) / 3.0)) if y >= top + edge else -1
    if 0 <= column < 3 and 0 <= row < 3:
        cx = 2 * edge + column * cell
        cy = top + edge + row * ((size - top - 2 * edge) / 3.0)
        gap = max(1, size // 12)
        if cx + gap <= x < cx + cell - gap and cy + gap <= y < cy + ((size - top - 2 * edge) / 3.0) - gap:
            return AMBER if row == column else GREY
    return BLACK


def image(size):
    """One icon image: a BITMAPINFOHEADER, 32-bit BGRA rows from the bottom up, an AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            rows.append(struct.pack("<BBBB", b, g, r, a))
    maskRowBytes = ((size + 31) // 32) * 4
    mask = bytes(maskRowBytes * size)
    return header + b"".join(rows) + mask


def icon(sizes):
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    with open("varntess.ico", "wb") as file:
        file.write(icon([16, 32, 48]))
