"""kwelo.luma: the terminal as a luma.core device (Debian's python3-luma.core),
for luma's canvas, virtual terminal, viewport and sprites.

    from luma.core.render import canvas
    import kwelo.luma

    device = kwelo.luma.device("/dev/ttyUSB0")
    with canvas(device) as draw:
        draw.rectangle(device.bounding_box, outline="white")
        draw.text((10, 18), "Hallo", fill="white")

As on luma.lcd's PCD8544, a lit pixel of the image (1, "white") is a dark dot
on the LCD, and an unlit one (0, "black") stays light: the opposite of
Terminal.show(), which takes black as black.
"""
try:
    from luma.core.device import device as _luma_device
    from luma.core.interface.serial import noop as _noop
    from PIL import Image as _Image
except ImportError as error:
    raise ImportError(f"kwelo.luma needs luma.core (Debian's python3-luma.core): {error}", name=error.name) from error

import os as _os

from . import _kwelo
from ._async import AsyncTerminal as _AsyncTerminal
from ._terminal import Terminal as _Terminal

__all__ = ["device"]


def _packed(image):
    """The 504 bytes of an 84 x 48 mode "1" image, a lit pixel a set bit."""
    # Transposed, each row is a column of the LCD; packed least significant
    # bit first, its byte b holds that column's bank b.
    columns = image.transpose(_Image.Transpose.TRANSPOSE).tobytes("raw", "1;R")
    banks = _kwelo.HEIGHT // 8
    return b"".join(columns[bank::banks] for bank in range(banks))


class device(_luma_device):
    """The Kwelo terminal as a luma.core device: mode "1", 84 x 48 pixels
    (48 x 84 with rotate 1 or 3; rotate 0-3 as luma defines it: 1 is 90
    degrees clockwise).

    terminal_or_path: an open kwelo.Terminal, which the device uses and
    leaves open, or the path of one to open (with echo as for Terminal),
    which cleanup() closes. A lit pixel (1, "white") is a dark dot on the LCD.

    display(image) returns once the terminal shows the image, and sends only
    what changed since the last one (the first sends the whole picture); a
    failed exchange raises its kwelo.Error. The terminal has no backlight,
    no display-off and no contrast command: hide() blanks the LCD and show()
    draws the image again, contrast() sends nothing. luma calls cleanup() at
    the interpreter's exit.
    """

    def __init__(self, terminal_or_path, *, rotate=0, echo=False):
        rotate = _kwelo.int_argument(rotate, "rotate", 0, 3)
        echo = _kwelo.bool_argument(echo, "echo")
        if isinstance(terminal_or_path, _Terminal):
            if echo:
                raise ValueError("echo applies to a path; a Terminal given keeps the echo it was opened with")
            terminal, owned = terminal_or_path, False
        elif isinstance(terminal_or_path, (str, _os.PathLike)):
            terminal, owned = _Terminal(terminal_or_path, echo=echo), True
        else:
            why = "; display() blocks, an AsyncTerminal cannot serve it" if isinstance(terminal_or_path,
                                                                                       _AsyncTerminal) else ""
            raise TypeError("terminal_or_path must be a kwelo.Terminal, a str or os.PathLike, not "
                            f"{type(terminal_or_path).__name__}{why}")
        # luma's own default is an I2C bus, which this device has not.
        super().__init__(serial_interface=_noop())
        self.capabilities(_kwelo.WIDTH, _kwelo.HEIGHT, rotate, mode="1")
        self._terminal = terminal
        self._owned = owned
        self._hidden = False
        self._image = None  # packed: what display() was given last
        self._cleaned_up = False

    @property
    def terminal(self):
        """The kwelo.Terminal the device draws on (for its keys, say)."""
        return self._terminal

    def display(self, image):
        """Shows a PIL image of mode "1" and the device's size (rotated as
        rotate says) and returns once the terminal shows it, sending only what
        changed since the last display; a lit pixel is a dark dot. While
        hidden, the image is kept for show()."""
        if not isinstance(image, _Image.Image):
            raise TypeError(f"image must be a PIL image, not {type(image).__name__}")
        if image.mode != self.mode or image.size != self.size:
            raise ValueError(f"image must be of mode '1' and {self.width} x {self.height} pixels, not of mode "
                             f"{image.mode!r} and {image.size[0]} x {image.size[1]}")
        self._image = _packed(self.preprocess(image))
        if not self._hidden:
            self._terminal.show(self._image, changed=True)

    def clear(self):
        """Blanks the LCD with one CLS (while hidden, only the image kept)."""
        self._image = bytes(_kwelo.PACKED_SIZE)
        if not self._hidden:
            self._terminal.clear()

    def hide(self):
        """The terminal has no display-off command: this blanks the LCD (CLS)
        and keeps the image; display() then only keeps what it is given, until
        show()."""
        if not self._hidden:
            self._terminal.clear()
            self._hidden = True

    def show(self):
        """After hide(): draws the image kept again (only its dark dots go out)."""
        if self._hidden:
            self._hidden = False
            if self._image is not None and any(self._image):
                self._terminal.show(self._image, changed=True)

    def contrast(self, level):
        """The terminal has no contrast command (nor a backlight): level
        (0-255) is checked as luma does, and nothing is sent."""
        _kwelo.int_argument(level, "level", 0, 255)

    def cleanup(self):
        """Unless persist is true, hides (blanks) the LCD; then closes a
        terminal the device opened itself, never one it was given. Once only;
        luma calls it at the interpreter's exit. A terminal that is gone
        raises its error at once (luma's exit hook ignores it), without
        waiting for it."""
        if self._cleaned_up:
            return
        self._cleaned_up = True
        try:
            if not self.persist:
                self.hide()
                self.clear()
        finally:
            if self._owned:
                self._terminal.close()
