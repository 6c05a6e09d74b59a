#!/usr/bin/env python3
"""Extract, edit with Pillow, pack --like: checked with a decoder of its own.

For each output format (png, alpha, bmp) and each bitmap entry of the
editable archive, the file extraction wrote is edited with Pillow as an image
editor would (one pixel set to a colour the image shows, one to pure red, and
for images with alpha a half-transparent pixel), saved in its own format and
packed back. Then:
  - every entry but the edited one is the original's, byte for byte;
  - the edited entry keeps its original's header form (bit count,
    compression, row order, resolution fields);
  - Pillow decodes the new entry to the edited pixels, and so does the
    program's own reader (its PNG output, decoded again by Pillow).

Usage: pillow_round_trip.py MARIVENT MAKE_EDITABLE_ARCHIVE
Exit status 77 (skipped) when Pillow is not installed.
"""

import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("Pillow (Debian's python3-pil) is not installed", file=sys.stderr)
    sys.exit(77)

# Bitmap entries: the entry's path and whether it has an alpha channel.
BITMAPS = [
    ("bg/rgb24.bmp", False),
    ("bg/pal8.bmp", False),
    ("bg/rle4.bmp", False),
    ("bg/rle8.bmp", False),
    ("sprite/565.bmp", False),
    ("sprite/glow.bmp", True),
    ("sprite/top.bmp", False),
    ("logo", False),
    ("inner_arc/icon.bmp", False),
]


def run(*args, cwd=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result


def converted(entry, alpha, fmt):
    """The file a normal extraction writes for a bitmap entry."""
    png = fmt == "png" or (fmt == "alpha" and alpha)
    stem = os.path.splitext(entry)[0]
    return stem + (".png" if png else ".bmp")


def bmp_form(data):
    """The header fields a bitmap's form is made of."""
    width, height, planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    x_pels, y_pels = struct.unpack_from("<ii", data, 38)
    masks = data[54:66] if compression == 3 else b""
    return {"bits": bits, "compression": compression, "top-down": height < 0, "pels": (x_pels, y_pels),
            "masks": masks}


def raw_tree(marivent, archive, out):
    """Every entry's decoded bytes, nested archives unpacked raw too."""
    run(marivent, "extract", "-q", "--raw", "-o", out, archive)
    folder = os.path.join(out, os.path.basename(archive).replace(".", "_"))
    inner = os.path.join(folder, "inner.arc")
    run(marivent, "extract", "-q", "--raw", "-o", folder, inner)
    os.remove(inner)
    return folder


def edit(path, alpha):
    """Edits the image as an editor would; answers the edited RGBA pixels."""
    image = Image.open(path)
    image.load()
    width, height = image.size
    if image.mode == "P":
        # A palette image stays one: an index moved, and red added to its palette.
        palette = image.getpalette()
        count = len(palette) // 3
        image.putpixel((0, 0), image.getpixel((width - 1, height - 1)))
        if count < 256:
            image.putpalette(palette + [255, 0, 0])
            image.putpixel((1, 0), count)
        edited = image
    else:
        edited = image.convert("RGBA" if alpha else "RGB")
        pixels = edited.load()
        pixels[0, 0] = pixels[width - 1, height - 1]
        pixels[1, 0] = (255, 0, 0, 255) if alpha else (255, 0, 0)
        if alpha:
            pixels[0, 1] = (10, 20, 30, 128)
    edited.save(path)
    return list(Image.open(path).convert("RGBA").getdata())


def main():
    marivent, make_archive = sys.argv[1], sys.argv[2]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        original = os.path.join(work, "orig.arc")
        run(make_archive, original)
        original_raw = raw_tree(marivent, original, os.path.join(work, "orig-raw"))
        for fmt in ("png", "alpha", "bmp"):
            extracted = os.path.join(work, fmt)
            run(marivent, "extract", "-q", "-f", fmt, "-o", extracted, original)
            for entry, alpha in BITMAPS:
                # Pillow reads a 32-bit BMP without its alpha, so a BMP of it cannot be edited with alpha.
                if fmt == "bmp" and alpha:
                    continue
                case = f"{fmt} {entry}"
                try:
                    tree = os.path.join(work, "edit", fmt, entry.replace("/", "_"))
                    shutil.copytree(os.path.join(extracted, "orig_arc"), tree)
                    expected = edit(os.path.join(tree, converted(entry, alpha, fmt)), alpha)
                    packed = tree + ".arc"
                    run(marivent, "pack", "--like", original, "-o", packed, tree)
                    new_raw = raw_tree(marivent, packed, tree + "-raw")

                    comparison = filecmp.dircmp(original_raw, new_raw)
                    differing = []
                    for folder in [comparison] + list(comparison.subdirs.values()):
                        assert not folder.left_only and not folder.right_only, "files gone or added"
                        differing += folder.diff_files
                    assert differing == [os.path.basename(entry)], f"changed entries: {differing}"

                    old = open(os.path.join(original_raw, entry), "rb").read()
                    new = open(os.path.join(new_raw, entry), "rb").read()
                    assert bmp_form(new) == bmp_form(old), f"form {bmp_form(new)} instead of {bmp_form(old)}"

                    # Pillow's own reading of the new bitmap; it reads 32-bit ones without their alpha.
                    by_pillow = Image.open(os.path.join(new_raw, entry)).convert("RGBA")
                    channels = 3 if alpha else 4
                    got = [p[:channels] for p in by_pillow.getdata()]
                    assert got == [p[:channels] for p in expected], "Pillow decodes other pixels"

                    # The program's own reading, as PNG, decoded by Pillow.
                    as_png = tree + "-png"
                    run(marivent, "extract", "-q", "-f", "png", "-o", as_png, packed)
                    name = converted(entry, alpha, "png")
                    ours = list(Image.open(os.path.join(as_png, os.path.basename(packed).replace(".", "_"), name))
                                .convert("RGBA").getdata())
                    assert ours == expected, "the program's reader decodes other pixels"
                    passed += 1
                except AssertionError as error:
                    print(f"FAILED {case}: {error}", file=sys.stderr)
                    failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
