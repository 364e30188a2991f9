"""Prints the centre of the pixels of one colour in a picture, as "x y"; fails when there are
none. Finds a control on screen by the colour it alone is drawn in.
Usage: find-colour.py PICTURE RRGGBB"""
import sys

from PIL import Image, ImageChops

picture = Image.open(sys.argv[1]).convert("RGB")
colour = bytes.fromhex(sys.argv[2])
bands = [band.point(lambda v, c=c: 255 if v == c else 0) for band, c in zip(picture.split(), colour)]
mask = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])
box = mask.getbbox()
if box is None:
    sys.exit("colour not found")
print((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
