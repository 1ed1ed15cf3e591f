"""kwelo.pack and kwelo.unpack: pictures and the LCD's 504 bytes, without a port."""
from . import _kwelo


def pack(picture, *, fit=False, threshold=None, dither=None, invert=False, grey=False):
    """Packs a picture into the 504 bytes the LCD takes, without a port.

    picture and the options as for Terminal.show, with the same
    UserWarnings. Byte i is column i % 84 of bank i // 84; bit j of it is
    row 8 * bank + j, set for black."""
    return _kwelo.pack(picture, fit=fit, threshold=threshold, dither=dither, invert=invert, grey=grey)


def unpack(data):
    """The 504 packed bytes as 48 rows of 84 pixels (lists of bool, True is
    black); a valid picture for pack and Terminal.show."""
    return _kwelo.unpack(data)
