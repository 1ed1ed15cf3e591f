"""kwelo.AsyncTerminal: the terminal for asyncio, on a thread of its own."""
from . import _kwelo


class AsyncTerminal:
    """One display terminal on the serial device at path, for asyncio: the
    methods of kwelo.Terminal with the same arguments, results and errors, as
    coroutines. Opening is as Terminal's ("COM1" is /dev/ttyS0 and so on;
    the same OSError or kwelo.PortError, at once).

    The exchanges run on a thread of the terminal's own, so the event loop
    never waits for the line: each call checks its arguments (TypeError,
    ValueError and the UserWarnings as Terminal's, before anything is
    queued), queues its request and awaits the answer. Requests run one at a
    time in the order they were made, on any number of tasks; several
    AsyncTerminals on several ports run at once. Cancelling the task of a
    call cancels its request: one still queued never goes out, an upload
    stops between two chunks (what the LCD shows is then not known, and the
    next show(changed=True) sends the whole picture). A request cancelled
    otherwise (by close()) raises asyncio.CancelledError too.

        async with kwelo.AsyncTerminal("/dev/ttyUSB0") as t:
            await t.clear()
            await t.text_page("Hallo Welt")
            async for key in t.keys():
                ...
    """

    def __init__(self, path, *, echo=False):
        """Opens the device at path; echo=True for an adapter that hands back
        what it sends."""
        self._terminal = _kwelo.AsyncTerminal(path, echo=echo)
        self._closing = None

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
        """True once close() has begun."""
        return self._terminal.closed

    @property
    def on_exchange(self):
        """None, or a callable(request: bytes, reply: bytes, result: int, seconds: float)
        called on the event loop's thread after each exchange that went out, as
        Terminal's (the key streams' reads included). What it raises is raised by
        the awaited call that made the exchange, and stops an upload at its next
        chunk; for a read of keys() it ends the key streams."""
        return self._terminal.on_exchange

    @on_exchange.setter
    def on_exchange(self, callback):
        self._terminal.on_exchange = callback

    async def close(self):
        """Cancels what is queued (those calls raise asyncio.CancelledError),
        lets the exchange under way finish and releases the port, without
        holding up the event loop; the key streams end with kwelo.NotOpen, and
        every later call raises kwelo.NotOpen."""
        import asyncio
        if self._closing is None:
            self._closing = asyncio.get_running_loop().run_in_executor(None, self._terminal.close)
        await asyncio.shield(self._closing)

    async def __aenter__(self):
        return self

    async def __aexit__(self, exc_type, exc, traceback):
        """Closes the terminal."""
        await self.close()

    def __repr__(self):
        return repr(self._terminal)

    async def reset(self):
        """Resets the terminal (R)."""
        return await self._terminal.reset()

    async def clear(self):
        """Clears the screen (C)."""
        return await self._terminal.clear()

    async def video(self, inverse):
        """Inverse (True) or normal (False) video (M 01 / M 00)."""
        return await self._terminal.video(inverse)

    async def cursor_style(self, style):
        """The text cursor: 'off', 'underline' or 'blink' (K 00 / 80 / FF)."""
        return await self._terminal.cursor_style(style)

    async def text_cursor(self, x, y):
        """Moves the text cursor to pixel column x (0-84) of text row y (0-5) (S)."""
        return await self._terminal.text_cursor(x, y)

    async def graphics_cursor(self, x, y):
        """Moves the graphics cursor to pixel column x (0-84) of bank y (0-5) (s)."""
        return await self._terminal.graphics_cursor(x, y)

    async def print(self, text):
        """Prints text at the text cursor (P) and returns the bytes sent:
        Windows-1252, cut after 14 bytes. Characters sent as '?' or cut are
        named in a UserWarning."""
        return await self._terminal.print(text)

    async def write_graphics(self, data):
        """Writes 1 to 16 bytes (bytes-like, or a list of ints) at the graphics
        cursor (H), each a column of 8 pixels, bit 0 at the top."""
        return await self._terminal.write_graphics(data)

    async def read_keys(self):
        """Reads and empties the key buffer (T): five bytes, oldest key first,
        0 for none."""
        return await self._terminal.read_keys()

    async def show(self, picture, *, fit=False, threshold=None, dither=None, invert=False, grey=False,
                   changed=False, home=True, progress=None):
        """Shows a picture on the whole LCD and returns the number of exchanges
        that went out: the pictures, options and warnings of Terminal.show.
        progress(sent, total) is called on the event loop's thread after each
        chunk; what it raises stops the upload at its next chunk and is raised
        here. Cancelling the task stops the upload between two chunks."""
        return await self._terminal.show(picture, fit=fit, threshold=threshold, dither=dither, invert=invert,
                                         grey=grey, changed=changed, home=home, progress=progress)

    async def text_page(self, text, *, row=0, clear=False):
        """Lays text out over the text rows from row (0-5) down, as
        Terminal.text_page does; text that needs more rows than fit is a
        ValueError, and nothing is queued."""
        return await self._terminal.text_page(text, row=row, clear=clear)

    def keys(self, interval=0.05):
        """An asynchronous iterator of the key codes (int) as they are pressed,
        oldest first, as vuvictl keys --watch prints them: the key buffer is
        read at once, then every interval seconds (0.01 to 60) between the
        other requests. A read that fails ends it by raising its error
        (kwelo.DeviceGone for a device unplugged), and so does close()
        (kwelo.NotOpen); break out of the loop, or cancel its task, to stop
        it. Several at once each get every key; read_keys() meanwhile takes
        the keys it reads from them.

            async for key in t.keys():
                if key == 0x0D:
                    break
        """
        return self._follow_keys(_kwelo.key_interval(interval))

    async def _follow_keys(self, seconds):
        import asyncio
        arrived = asyncio.Queue()
        token = self._terminal.watch_keys(seconds, arrived.put_nowait)
        try:
            while True:
                item = await arrived.get()
                if isinstance(item, BaseException):
                    raise item
                yield item
        finally:
            self._terminal.unwatch_keys(token)
