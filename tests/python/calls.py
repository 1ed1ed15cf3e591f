"""The calls Terminal and AsyncTerminal share, as tables both test: each
method with the frame it puts on the line, and the arguments each refuses
before anything is sent (or queued). A call of an AsyncTerminal gives a
coroutine; the tests await it."""
import pytest

from conftest import frame

SENT = [
    pytest.param(lambda t: t.reset(), frame("R"), id="reset"),
    pytest.param(lambda t: t.clear(), frame("C"), id="clear"),
    pytest.param(lambda t: t.video(True), frame("M", 0x01), id="video on"),
    pytest.param(lambda t: t.video(False), frame("M", 0x00), id="video off"),
    pytest.param(lambda t: t.cursor_style("off"), frame("K", 0x00), id="cursor off"),
    pytest.param(lambda t: t.cursor_style("underline"), frame("K", 0x80), id="cursor underline"),
    pytest.param(lambda t: t.cursor_style("blink"), frame("K", 0xFF), id="cursor blink"),
    pytest.param(lambda t: t.text_cursor(12, 3), frame("S", 12, 3), id="text cursor"),
    pytest.param(lambda t: t.text_cursor(0, 5), frame("S", 0, 5), id="text cursor last row"),
    pytest.param(lambda t: t.graphics_cursor(83, 5), frame("s", 83, 5), id="graphics cursor"),
    pytest.param(lambda t: t.print("Hallo"), frame("P", *b"Hallo"), id="print"),
    pytest.param(lambda t: t.write_graphics(b"\x01\x80\xff"), frame("H", 0x01, 0x80, 0xFF), id="graphics"),
    pytest.param(lambda t: t.write_graphics(bytearray(16)), frame("H", *bytes(16)), id="graphics 16"),
    pytest.param(lambda t: t.write_graphics([1, 2]), frame("H", 1, 2), id="graphics list"),
    pytest.param(lambda t: t.read_keys(), frame("T"), id="read keys"),
]

REFUSED = [
    (lambda t: t.video("yes"), TypeError, "inverse"),
    (lambda t: t.video(2), TypeError, "inverse"),
    (lambda t: t.cursor_style("slow"), ValueError, "style"),
    (lambda t: t.cursor_style(0x80), TypeError, "style"),
    (lambda t: t.text_cursor(85, 0), ValueError, "x must be from 0 to 84, not 85"),
    (lambda t: t.text_cursor(-1, 0), ValueError, "x must be from 0 to 84"),
    (lambda t: t.text_cursor(0, 6), ValueError, "y must be from 0 to 5, not 6"),
    (lambda t: t.graphics_cursor(2 ** 70, 0), ValueError, "x must be from 0 to 84"),
    (lambda t: t.graphics_cursor(1.5, 0), TypeError, "x must be an int, not float"),
    (lambda t: t.graphics_cursor(0, "1"), TypeError, "y must be an int, not str"),
    (lambda t: t.print(b"bytes"), TypeError, "text must be a str"),
    (lambda t: t.print("\ud800"), ValueError, "text"),
    (lambda t: t.write_graphics(b""), ValueError, "1 to 16 bytes, not 0"),
    (lambda t: t.write_graphics(bytes(17)), ValueError, "1 to 16 bytes, not 17"),
    (lambda t: t.write_graphics("ab"), TypeError, "data"),
    (lambda t: t.write_graphics([1, 256]), ValueError, r"data\[\] must be from 0 to 255"),
    (lambda t: t.text_page("x", row=6), ValueError, "row"),
    (lambda t: t.text_page(None), TypeError, "text"),
    (lambda t: t.text_page("x", clear="no"), TypeError, "clear"),
    (lambda t: t.text_page("a\nb\nc", row=4), ValueError, "1 row does not fit below row 5"),
    (lambda t: t.show(bytes(503)), ValueError, "exactly 504 long, not 503"),
    (lambda t: t.show(bytes(504), changed="yes"), TypeError, "changed"),
    (lambda t: t.show(bytes(504), progress=5), TypeError, "progress must be None or callable"),
    (lambda t: t.show(bytes(504), threshold=300), ValueError, "threshold must be from 0 to 255, not 300"),
    (lambda t: t.keys(0), ValueError, "interval must be from 0.01 to 60 seconds, not 0"),
    (lambda t: t.keys(61), ValueError, "interval must be from 0.01 to 60 seconds"),
    (lambda t: t.keys(float("nan")), ValueError, "interval"),
    (lambda t: t.keys("fast"), TypeError, "interval must be a number of seconds, not str"),
    (lambda t: t.keys(True), TypeError, "interval"),
    (lambda t: setattr(t, "on_exchange", 5), TypeError, "on_exchange"),
]
