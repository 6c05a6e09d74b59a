#!/usr/bin/env python3
"""Every level's PNG output decoded by a decoder of its own (Pillow).

Bitmaps written here byte by byte (24-bit, 32-bit with varying alpha, 8-, 4-
and 1-bit palettes; one row, smaller than a piece of the image data, and
larger than two; a grain over a slope, whose rows take the Average filter
under a flat row that takes none)
are packed into an archive and extracted as PNG at every level 0-9, at -j 1
and at the default worker count. Then:
  - Pillow decodes every PNG to the bitmap's pixels;
  - at each level, the rows of the images take each of the five filters
    somewhere, so that every filter is decoded;
  - the files written at -j 1 and at the default are the same bytes, but for
    the time chunks.

Usage: png_levels_round_trip.py MARIVENT
Exit status 77 (skipped) when Pillow is not installed.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    from PIL import Image
except ImportError:
    print("Pillow (Debian's python3-pil) is not installed", file=sys.stderr)
    sys.exit(77)


def value(x, y, salt):
    """Reproducible, partly smooth and partly noisy values."""
    v = (x * 2654435761 ^ (y + salt) * 40503) & 0xFFFFFFFF
    v ^= v >> 15
    return ((x // 5 + y // 3) * 7 + (v & 0x1F)) & 0xFF if salt % 2 else v & 0xFF


def grain(x, y, salt):
    """A slope under noise of a few levels, as a photograph's; the top row grey
    and flat, which takes no filter."""
    if y == 0:
        return 128
    v = (x * 2654435761 ^ (y + salt) * 40503) & 0xFFFFFFFF
    v ^= v >> 13
    return (30 + (x + 2 * y) // 5 % 160 + (v & 7) + (v >> 3 & 7) + (v >> 6 & 7)) & 0xFF


def pixel(x, y, bits, grainy=False):
    """The bitmap's pixel as an RGBA tuple, and its bytes as a BMP row holds them."""
    if grainy:
        r, g, b = grain(x, y, 1), grain(x, y, 3), grain(x, y, 5)
        return (r, g, b, 255), bytes([b, g, r])
    if bits >= 24:
        r, g, b = value(x, y, 1), value(x, y, 3), value(x, y, 5)
        a = value(x, y, 7) if bits == 32 else 255
        return (r, g, b, a), bytes([b, g, r, a][:bits // 8])
    return value(x, y, 9) % (1 << bits), None


def palette(bits):
    return [((i * 37) & 0xFF, (i * 91) & 0xFF, (i * 13 + 50) & 0xFF) for i in range(1 << bits)]


def bmp(width, height, bits, grainy=False):
    """A bottom-up BMP file and the image's RGBA pixels, top row first."""
    stride = (width * bits + 31) // 32 * 4
    colours = palette(bits) if bits <= 8 else []
    rows = []
    expected = []
    for y in range(height):
        line = bytearray()
        acc = nbits = 0
        for x in range(width):
            p, raw = pixel(x, y, bits, grainy)
            if bits >= 24:
                line += raw
                expected.append(p)
            else:
                acc = (acc << bits) | p
                nbits += bits
                if nbits == 8:
                    line.append(acc)
                    acc = nbits = 0
                expected.append(colours[p] + (255,))
        if nbits:
            line.append(acc << (8 - nbits))
        rows.append(bytes(line) + bytes(stride - len(line)))
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in colours)
    offset = 14 + 40 + len(table)
    pixels = b"".join(reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       len(colours), 0)
    return header + info + table + pixels, expected


# (name, width, height, bits): one row; below a piece; past two pieces of 1 MiB.
IMAGES = [
    ("row24", 3000, 1, 24),
    ("small24", 17, 9, 24),
    ("large24", 620, 580, 24),
    ("alpha32", 520, 560, 32),
    ("grain24", 400, 300, 24),
    ("pal8", 1100, 1000, 8),
    ("pal4", 333, 21, 4),
    ("pal1", 70, 3, 1),
]


def without_time(data):
    """The PNG's chunks but tIME and tEXt."""
    chunks, pos = [], 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind not in (b"tIME", b"tEXt"):
            chunks.append(data[pos:pos + 12 + length])
        pos += 12 + length
    return chunks


def filters(data, width, height, bits):
    """The filter type of each row of the PNG."""
    stream, pos = b"", 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            stream += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    rows = zlib.decompress(stream)
    line = (width * bits + 7) // 8 + 1
    return {rows[r * line] for r in range(height)}


def main():
    marivent = sys.argv[1]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "in")
        os.mkdir(folder)
        expected = {}
        for name, width, height, bits in IMAGES:
            data, expected[name] = bmp(width, height, bits, name.startswith("grain"))
            with open(os.path.join(folder, name + ".bmp"), "wb") as f:
                f.write(data)
        archive = os.path.join(work, "t.arc")
        subprocess.run([marivent, "pack", "-o", archive, folder], check=True, capture_output=True)
        for level in range(10):
            outputs = {}
            for workers in ("1", None):
                out = os.path.join(work, f"l{level}-{workers}")
                command = [marivent, "extract", "-q", "-f", "png", "-l", str(level), "-o", out]
                if workers:
                    command += ["-j", workers]
                subprocess.run(command + [archive], check=True, capture_output=True)
                outputs[workers] = os.path.join(out, "t_arc")
            chosen = set()
            for name, width, height, bits in IMAGES:
                case = f"level {level} {name}"
                single = os.path.join(outputs["1"], name + ".png")
                default = os.path.join(outputs[None], name + ".png")
                with open(default, "rb") as f:
                    chosen |= filters(f.read(), width, height, bits)
                with Image.open(default) as image:
                    got = list(image.convert("RGBA").getdata())
                if got != expected[name]:
                    print(f"FAILED {case}: Pillow decodes other pixels", file=sys.stderr)
                    failed += 1
                with open(single, "rb") as a, open(default, "rb") as b:
                    if without_time(a.read()) != without_time(b.read()):
                        print(f"FAILED {case}: -j 1 writes other bytes", file=sys.stderr)
                        failed += 1
            if chosen != set(range(5)):
                print(f"FAILED level {level}: the rows took only the filters {sorted(chosen)}",
                      file=sys.stderr)
                failed += 1
    print(f"{len(IMAGES) * 10} images, {failed} failures")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
