#!/usr/bin/env python3
"""Compares the PNG pictures of two folders pixel for pixel: every picture of REFERENCE must be
in CURRENT with the same pixels. A picture that differs gets a picture of its differences, red
over a faded copy, beside it in CURRENT ("{name}-diff.png"). Fails when any differs.

Usage: compare-pictures.py REFERENCE CURRENT
"""
import pathlib, sys
from PIL import Image, ImageChops

reference, current = map(pathlib.Path, sys.argv[1:3])
names = sorted(p.name for p in reference.glob("*.png") if not p.name.endswith("-diff.png"))
if not names:
    sys.exit(f"no pictures in {reference}")
failed = False
for name in names:
    if not (current / name).exists():
        print(f"{name}: missing")
        failed = True
        continue
    before = Image.open(reference / name).convert("RGBA")
    after = Image.open(current / name).convert("RGBA")
    if before.size != after.size:
        print(f"{name}: {before.size} before, {after.size} now")
        failed = True
        continue
    difference = ImageChops.difference(before, after)
    # Every band counts: an RGBA picture's own bounding box would look at its alpha alone.
    boxes = [band.getbbox() for band in difference.split() if band.getbbox()]
    box = (min(b[0] for b in boxes), min(b[1] for b in boxes),
           max(b[2] for b in boxes), max(b[3] for b in boxes)) if boxes else None
    if box is None:
        print(f"{name}: identical")
        continue
    changed = sum(1 for pixel in difference.getdata() if pixel != (0, 0, 0, 0))
    # The differing pixels in red over a faded copy of the picture.
    mask = difference.convert("L").point(lambda v: 255 if v else 0)
    marked = Image.blend(after.convert("RGB"), Image.new("RGB", after.size, "white"), 0.7)
    marked.paste(Image.new("RGB", after.size, "red"), mask=mask)
    marked.save(current / (name[:-4] + "-diff.png"))
    print(f"{name}: {changed} pixels differ within {box}")
    failed = True
sys.exit(1 if failed else 0)
