"""Checks a 900x600 picture of the login screen: the dark background and the title's accent
colour."""
import sys

from PIL import Image

picture = Image.open(sys.argv[1]).convert("RGB")
if picture.size != (900, 600):
    sys.exit(f"unexpected picture size {picture.size}")
colours = dict((colour, count) for count, colour in picture.getcolors(900 * 600))
if colours.get((0x12, 0x12, 0x12), 0) < 0.7 * 900 * 600:
    sys.exit("the window is not dark")
if colours.get((0x4C, 0xAF, 0x50), 0) < 200:
    sys.exit("no title in the accent colour")
