"""Finds a control in a picture of a window by the colour it is filled with, and prints the
centre of its solid block as "x y"; fails when there is none. Thin strokes of that colour (text
in it) do not count: only pixels whose whole 9x9 neighbourhood has the colour do.
Usage: find-block.py PICTURE RRGGBB [UNDER_RRGGBB]
With UNDER_RRGGBB: the block of RRGGBB nearest below the solid block of UNDER_RRGGBB, within the
columns that block spans (a card's button below its cover)."""
import sys

from PIL import Image, ImageChops, ImageFilter


def solid(picture, hex_colour):
    colour = bytes.fromhex(hex_colour)
    bands = [b.point(lambda v, c=c: 255 if v == c else 0) for b, c in zip(picture.split(), colour)]
    mask = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])
    return mask.filter(ImageFilter.MinFilter(9))


picture = Image.open(sys.argv[1]).convert("RGB")
mask = solid(picture, sys.argv[2])
if len(sys.argv) > 3:
    above = solid(picture, sys.argv[3]).getbbox()
    if above is None:
        sys.exit(f"no block of {sys.argv[3]}")
    left, _, right, bottom = above
    mask = mask.crop((left, bottom, right, picture.height))
    rows = [y for y in range(mask.height) if mask.crop((0, y, mask.width, y + 1)).getbbox()]
    if not rows:
        sys.exit(f"no block of {sys.argv[2]} below the block of {sys.argv[3]}")
    # The first run of rows below the upper block is the nearest block.
    end = rows[0]
    while end + 1 in rows:
        end += 1
    box = mask.crop((0, rows[0], mask.width, end + 1)).getbbox()
    print(left + (box[0] + box[2]) // 2, bottom + rows[0] + (end - rows[0]) // 2)
else:
    box = mask.getbbox()
    if box is None:
        sys.exit(f"no block of {sys.argv[2]}")
    print((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
