"""Draws the program's icon and writes it as a Windows .ico file: a blue rectangle with a
white frame, a ruled bottom edge and a right-angle mark, at 16, 32, 48 and 256 pixels.

The drawing is plain arithmetic on each pixel's centre (4 x 4 samples per pixel for the
edges), so every build gives the same bytes; the small sizes are bitmaps with a mask, the
256-pixel one a PNG, as Windows Vista and later read them.
Usage: python3 src/windows/draw_icon.py OUTPUT.ico"""

import os
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
SAMPLES = 4  # per pixel and axis

BLUE = (0x2B, 0x6C, 0xB0)
DARK_BLUE = (0x17, 0x3F, 0x6E)
WHITE = (0xFF, 0xFF, 0xFF)


def inside(x, y, left, top, right, bottom):
    return left <= x < right and top <= y < bottom


# Up to this size every edge lies on the pixel grid, so that no edge is smeared over two
# pixels: at 16 and 32 pixels the border and the frame are whole pixels wide on every side.
GRID_UP_TO = 32


def colour_at(x, y, size):
    """The colour at (x, y), both from 0 to 1, or None where the icon is transparent. The
    small sizes leave out the details that would only blur."""

    def snap(length):  # a length or a position, on the pixel grid at the small sizes
        return max(1, round(length * size)) / size if size <= GRID_UP_TO else length

    # The rectangle, wider than high, with a dark border.
    left, top, right, bottom = snap(0.04), snap(0.20), snap(0.96), snap(0.80)
    if not inside(x, y, left, top, right, bottom):
        return None
    border = snap(max(0.06, 1.2 / size))
    if not inside(x, y, left + border, top + border, right - border, bottom - border):
        return DARK_BLUE
    # A white frame a little inside the border.
    frame = snap(max(0.035, 1.0 / size))
    gap = snap(0.08)
    outer = (left + gap, top + gap, right - gap, bottom - gap)
    inner = (outer[0] + frame, outer[1] + frame, outer[2] - frame, outer[3] - frame)
    if inside(x, y, *outer) and not inside(x, y, *inner):
        return WHITE
    if size >= 32:
        # Ticks along the bottom side of the frame, like a ruler's marks, each one frame
        # wide (from a whole pixel's left edge at the small sizes).
        ticks = 8
        step = (outer[2] - outer[0]) / ticks
        for tick in range(1, ticks):
            start = outer[0] + tick * step - frame / 2
            if size <= GRID_UP_TO:
                start = round(start * size) / size
            length = snap(0.09 if tick % 2 == 0 else 0.05)
            if start <= x < start + frame and inner[3] - length <= y < inner[3]:
                return WHITE
        # A right-angle mark in the upper left corner of the frame.
        corner = snap(0.16)
        mark_left, mark_top = inner[0] + snap(0.06), inner[1] + snap(0.06)
        on_top = inside(x, y, mark_left, mark_top, mark_left + corner, mark_top + frame)
        on_side = inside(x, y, mark_left, mark_top, mark_left + frame, mark_top + corner)
        if on_top or on_side:
            return WHITE
    return BLUE


def pixels(size):
    """Rows of (red, green, blue, alpha) from the top, each the mean of its samples."""
    rows = []
    for row in range(size):
        line = []
        for column in range(size):
            red = green = blue = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = colour_at((column + (sx + 0.5) / SAMPLES) / size,
                                       (row + (sy + 0.5) / SAMPLES) / size, size)
                    if colour is not None:
                        red += colour[0]
                        green += colour[1]
                        blue += colour[2]
                        covered += 1
            if covered == 0:
                line.append((0, 0, 0, 0))
            else:
                line.append((red // covered, green // covered, blue // covered,
                             covered * 255 // (SAMPLES * SAMPLES)))
        rows.append(line)
    return rows


def bitmap(rows):
    """A 32-bit bitmap as an icon holds it: the header with twice the height, the colours
    from the bottom row up, then the 1-bit mask of the transparent pixels."""
    size = len(rows)
    colours = b"".join(bytes((b, g, r, a)) for line in reversed(rows) for r, g, b, a in line)
    mask_row = (size + 31) // 32 * 4
    mask = bytearray()
    for line in reversed(rows):
        bits = bytearray(mask_row)
        for column, (_, _, _, alpha) in enumerate(line):
            if alpha == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(colours) + len(mask), 0, 0, 0, 0)
    return header + colours + bytes(mask)


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for pixel in line for v in pixel) for line in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon(sizes):
    images = [png(pixels(s)) if s >= 256 else bitmap(pixels(s)) for s in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                               offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def main():
    data = icon(SIZES)
    with open(sys.argv[1] + ".part", "wb") as out:
        out.write(data)
    os.replace(sys.argv[1] + ".part", sys.argv[1])


if __name__ == "__main__":
    main()
