#!/usr/bin/env python3
"""Packs the program's PNG icons into one Windows icon file (packaging/windows/zantrel.ico).

Windows reads PNG images inside an icon file of any size, so the PNGs go in unchanged, smallest first.
Run again after the PNGs change; the result is committed.
"""
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parent.parent
sizes = [16, 32, 48, 64, 128, 256]
images = [(root / f"packaging/icons/{s}x{s}/zantrel.png").read_bytes() for s in sizes]

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, data in zip(sizes, images):
    # A width or height of 256 is written as 0.
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
(root / "packaging/windows/zantrel.ico").write_bytes(header + entries + b"".join(images))
