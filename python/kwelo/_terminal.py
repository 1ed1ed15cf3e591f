"""kwelo.Terminal: one display terminal on a serial device."""
import time

from . import _kwelo


class Terminal:
    """One display terminal on the serial device at path (a str or os.PathLike),
    opened at 9600 baud 8E1; "COM1", "COM2", ... (any letter case) are
    /dev/ttyS0, /dev/ttyS1, ..., as vuvictl and vuvi take them. Opening fails
    with the OSError that fits the errno (FileNotFoundError,
    PermissionError, ...) or kwelo.PortError.

    Each method is one exchange (show and text_page several) and returns once
    the terminal has answered; a refusal, a missing or invalid reply raises a
    kwelo.Error. After kwelo.DeviceGone the next call opens the path again.
    The GIL is released while the line is busy, so other threads run; one
    Terminal is for one thread at a time (a second one gets kwelo.Error).

        with kwelo.Terminal("/dev/ttyUSB0") as t:
            t.clear()
            t.print("Hallo")
    """

    def __init__(self, path, *, echo=False):
        """Opens the device at path; echo=True for an adapter that hands back
        what it sends."""
        self._terminal = _kwelo.Terminal(path, echo=echo)

    @property
    def path(self):
        """The device's path: as given, a COM name as the device it names."""
        return self._terminal.path

    @property
    def echo(self):
        """The echo option given: the adapter hands back what it sends, and
        that echo is dropped before each reply."""
        return self._terminal.echo

    @property
    def closed(self):
        """True after close()."""
        return self._terminal.closed

    @property
    def on_exchange(self):
        """None, or a callable(request: bytes, reply: bytes, result: int, seconds: float)
        called after each exchange that went out: the frames as on the line, the
        result as the traces give it (0, the status 1-255, -10 no reply, -30
        invalid frame) and how long the exchange took. What it raises is raised by
        the call that made the exchange (and stops an upload)."""
        return self._terminal.on_exchange

    @on_exchange.setter
    def on_exchange(self, callback):
        self._terminal.on_exchange = callback

    def close(self):
        """Releases the port; every later call raises kwelo.NotOpen."""
        self._terminal.close()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, traceback):
        """Closes the terminal."""
        self._terminal.close()

    def __repr__(self):
        return repr(self._terminal)

    def reset(self):
        """Resets the terminal (R)."""
        self._terminal.reset()

    def clear(self):
        """Clears the screen (C)."""
        self._terminal.clear()

    def video(self, inverse):
        """Inverse (True) or normal (False) video (M 01 / M 00)."""
        self._terminal.video(inverse)

    def cursor_style(self, style):
        """The text cursor: 'off', 'underline' or 'blink' (K 00 / 80 / FF)."""
        self._terminal.cursor_style(style)

    def text_cursor(self, x, y):
        """Moves the text cursor to pixel column x (0-84) of text row y (0-5) (S)."""
        self._terminal.text_cursor(x, y)

    def graphics_cursor(self, x, y):
        """Moves the graphics cursor to pixel column x (0-84) of bank y (0-5) (s)."""
        self._terminal.graphics_cursor(x, y)

    def print(self, text):
        """Prints text at the text cursor (P) and returns the bytes sent:
        Windows-1252, cut after 14 bytes. Characters sent as '?' or cut are
        named in a UserWarning."""
        return self._terminal.print(text)

    def write_graphics(self, data):
        """Writes 1 to 16 bytes (bytes-like, or a list of ints) at the graphics
        cursor (H), each a column of 8 pixels, bit 0 at the top."""
        self._terminal.write_graphics(data)

    def read_keys(self):
        """Reads and empties the key buffer (T): five bytes, oldest key first,
        0 for none."""
        return self._terminal.read_keys()

    def show(self, picture, *, fit=False, threshold=None, dither=None, invert=False, grey=False, changed=False,
             home=True, progress=None):
        """Shows a picture on the whole LCD and returns the number of exchanges
        that went out.

        picture: a path (str or os.PathLike) of any picture file vuvictl reads;
        a PIL image; the 504 packed bytes; or 48 rows of 84 pixels, as a 2-D
        buffer of shape (48, 84) (numpy) or a list of 48 lists of 84, where
        true (1) is black and false (0) white; other values warn and are
        black unless 0. grey=True reads a 2-D buffer or rows of any size as
        grey levels instead, 0 black to 255 white as PIL's "L" mode has them
        (np.asarray(image.convert("L"))).
        fit, threshold (0-255), dither ('floyd-steinberg', 'atkinson',
        'ordered') and invert apply to paths, PIL images and grey levels, as
        vuvictl's options do. What vuvictl says about a picture (cut to its
        corner, dark pixels that stay white, an LCD left all white) comes as a
        UserWarning, before anything is sent.

        A whole upload is a graphics cursor to 0, 0 (unless home=False; with
        changed=True always) and 32 chunks. changed=True sends only what differs
        from what this Terminal knows the LCD shows (the whole picture when that
        is not known). progress(sent, total) is called after each chunk, total
        being 504 bytes for a whole upload and the changed bytes otherwise; what
        it raises stops the upload and is raised here, and so is Ctrl-C. The
        first failed exchange stops it too."""
        return self._terminal.show(picture, fit=fit, threshold=threshold, dither=dither, invert=invert, grey=grey,
                                   changed=changed, home=home, progress=progress)

    def text_page(self, text, *, row=0, clear=False):
        """Lays text out over the text rows from row (0-5) down, as vuvictl text
        does: rows split at line feeds and word-wrapped at 14 characters, each
        filled with spaces to 14 unless clear=True, which sends CLS first. Text
        that needs more rows than fit is a ValueError, and nothing is sent;
        characters sent as '?' are named in a UserWarning."""
        self._terminal.text_page(text, row=row, clear=clear)

    def keys(self, interval=0.05):
        """An iterator of the key codes (int) as they are pressed, oldest first,
        as vuvictl keys --watch prints them: the key buffer is read every
        interval seconds (0.01 to 60). A read that fails ends it by raising its
        error (kwelo.DeviceGone for a device unplugged); break out of the loop,
        or Ctrl-C, to stop it. The GIL is released while it waits.

            for key in t.keys():
                if key == 0x0D:
                    break
        """
        return _follow_keys(self._terminal, _kwelo.key_interval(interval))


def _follow_keys(terminal, seconds):
    # Reads start an interval apart by the clock; after a slow one the next
    # goes at once, and the interval counts from there.
    read_at = time.monotonic()
    while True:
        for key in terminal.read_keys():
            if key:
                yield key
        read_at += seconds
        now = time.monotonic()
        if read_at > now:
            time.sleep(read_at - now)
        else:
            read_at = now
