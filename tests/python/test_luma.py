"""kwelo.luma.device with Debian's luma.core against kwelosim: what luma
draws (canvas, dithered canvas, its virtual terminal, a viewport, sprites)
is what the simulated LCD shows, a lit pixel dark; only changes go out after
the first picture; hide, show, clear, contrast and cleanup as far as the
terminal can, also at the interpreter's exit and with the terminal gone."""
import subprocess
import sys
import time

import pytest

pytest.importorskip("luma.core")

from luma.core import sprite_system, virtual  # noqa: E402
from luma.core.render import canvas  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402

import kwelo  # noqa: E402
import kwelo.luma  # noqa: E402
from conftest import frame  # noqa: E402

TIMEOUT_S = 30


class Screen:
    """A kwelosim that keeps its LCD in a PNG."""

    def __init__(self, kwelosim, tmp_path, *args):
        self.file = tmp_path / "lcd.png"
        self.sim = kwelosim("--screen", str(self.file), *args, link=tmp_path / "ttyKWELO")
        self.path = self.sim.path

    def dark(self):
        """The dark pixels of the LCD, as (x, y)."""
        with Image.open(self.file) as png:
            grey = png.convert("L")
        return {(x, y) for y in range(48) for x in range(84) if grey.getpixel((x, y)) < 128}


@pytest.fixture
def screen(kwelosim, tmp_path):
    return Screen(kwelosim, tmp_path)


def lit(image):
    """The lit pixels of a mode "1" image of the LCD's orientation, as (x, y)."""
    return {(x, y) for y in range(image.height) for x in range(image.width) if image.getpixel((x, y))}


def recording(device):
    """The device, with every image luma hands to display() kept in .shown."""
    device.shown = []
    display = device.display

    def keep(image):
        device.shown.append(image.copy())
        display(image)
    device.display = keep
    return device


def drawing(draw):
    draw.rectangle((0, 0, 30, 20), outline="white")
    draw.polygon([(35, 2), (47, 2), (35, 40)], fill="white")
    draw.text((2, 50 if draw.im.size[1] > 60 else 25), "Kwelo", fill="white")


@pytest.mark.parametrize("rotate, corner", [(0, (0, 0)), (1, (83, 0)), (2, (83, 47)), (3, (0, 47))])
@pytest.mark.parametrize("dither", [False, True])
def test_what_a_canvas_draws_is_on_the_lcd_a_lit_pixel_dark(screen, rotate, corner, dither):
    device = recording(kwelo.luma.device(screen.path, rotate=rotate))
    assert (device.mode, device.size) == ("1", (84, 48) if rotate % 2 == 0 else (48, 84))
    with canvas(device, dither=dither) as draw:
        drawing(draw)
        draw.point((0, 0), fill="white")
        if dither:
            draw.rectangle((10, 30, 40, 45), fill=(128, 128, 128))
    shown = device.preprocess(device.shown[-1])
    assert screen.dark() == lit(shown) and corner in screen.dark()
    if dither:  # a grey, dithered: some dots of it dark, some light
        assert 0 < len(lit(device.shown[-1].crop((11, 31, 40, 45)))) < 29 * 14
    device.cleanup()


def test_the_first_picture_goes_whole_then_only_what_changed(screen):
    device = kwelo.luma.device(screen.path)
    with canvas(device) as draw:
        drawing(draw)
    assert screen.sim.frames()[0] == frame("s", 0, 0) and len(screen.sim.frames()) == 33
    with canvas(device) as draw:
        drawing(draw)
        draw.point((60, 30), fill="white")
    assert len(screen.sim.frames()) - 33 <= 3
    assert (60, 30) in screen.dark()
    device.cleanup()


def test_lumas_virtual_terminal_scrolls_its_text(screen):
    device = recording(kwelo.luma.device(screen.path))
    term = virtual.terminal(device, animate=False)
    for line in range(8):  # more lines than fit: the first scroll away
        term.println(f"Zeile {line}")
    assert screen.dark() == lit(device.shown[-1]) != set()
    assert len(device.shown) >= 8 and lit(device.shown[-1]) != lit(device.shown[3])
    device.cleanup()


def test_a_viewport_pans_over_a_larger_canvas(screen):
    device = recording(kwelo.luma.device(screen.path))
    wide = virtual.viewport(device, width=168, height=48)
    with canvas(wide) as draw:
        draw.rectangle((100, 10, 120, 30), fill="white")
    for x in (0, 42, 84):
        wide.set_position((x, 0))
        assert screen.dark() == lit(device.shown[-1])
    # The box at 100..120 is at 16..36 once panned by 84.
    assert (16, 10) in screen.dark() and (15, 10) not in screen.dark()
    device.cleanup()


def test_sprites_animated_at_a_regulated_frame_rate(screen):
    device = recording(kwelo.luma.device(screen.path))
    regulator = sprite_system.framerate_regulator(fps=20)
    for step in range(6):
        with regulator:
            with canvas(device) as draw:
                draw.ellipse((step * 10, 20, step * 10 + 8, 28), fill="white")
    assert regulator.called == 6
    assert screen.dark() == lit(device.shown[-1])
    assert (54, 24) in screen.dark() and (4, 24) not in screen.dark()
    device.cleanup()


def test_hide_blanks_show_draws_again_clear_and_contrast(screen):
    device = kwelo.luma.device(screen.path)
    with canvas(device) as draw:
        draw.rectangle((10, 10, 20, 20), fill="white")
    before = len(screen.sim.frames())
    device.contrast(0)
    device.contrast(255)
    assert len(screen.sim.frames()) == before  # nothing on the line
    device.hide()
    assert screen.dark() == set() and screen.sim.frames()[before:] == [frame("C")]
    with canvas(device) as draw:  # kept while hidden
        draw.rectangle((30, 10, 40, 20), fill="white")
    assert len(screen.sim.frames()) == before + 1
    device.show()
    assert (35, 15) in screen.dark() and (15, 15) not in screen.dark()
    device.clear()
    assert screen.dark() == set() and screen.sim.frames()[-1] == frame("C")
    device.cleanup()


@pytest.mark.parametrize("persist", [False, True])
def test_cleanup_closes_a_terminal_it_opened_and_blanks_unless_persist(screen, persist):
    device = kwelo.luma.device(screen.path)
    device.persist = persist
    with canvas(device) as draw:
        draw.rectangle((10, 10, 20, 20), fill="white")
    device.cleanup()
    device.cleanup()  # once only
    assert (screen.dark() != set()) == persist
    assert device.terminal.closed
    with kwelo.Terminal(screen.path) as terminal:  # released
        terminal.clear()


def test_cleanup_leaves_a_terminal_given_open(screen):
    with kwelo.Terminal(screen.path) as terminal:
        device = kwelo.luma.device(terminal)
        assert device.terminal is terminal
        with canvas(device) as draw:
            draw.point((1, 1), fill="white")
        device.cleanup()
        assert not terminal.closed and screen.dark() == set()
        terminal.clear()


@pytest.mark.parametrize("how", ["gone", "mute"])
def test_cleanup_is_prompt_with_the_terminal_gone_or_mute(kwelosim, tmp_path, how):
    # Mute: every frame after the first picture's 33 goes unanswered.
    screen = Screen(kwelosim, tmp_path, *(["--fault", "34-9999:noreply"] if how == "mute" else []))
    device = kwelo.luma.device(screen.path)
    with canvas(device) as draw:
        draw.point((1, 1), fill="white")
    if how == "gone":
        screen.sim.stop()
    start = time.monotonic()
    with pytest.raises(kwelo.DeviceGone if how == "gone" else kwelo.NoReply):
        device.cleanup()
    assert time.monotonic() - start < 2 and device.terminal.closed
    # No more than the one CLS that found it so.
    assert len(screen.sim.frames()) <= 33 + 1


def run_script(code, *arguments):
    program = subprocess.run([sys.executable, "-c", code, *arguments], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=TIMEOUT_S)
    return program.returncode, program.stdout, program.stderr


DRAW_AND_LEAVE = """
import sys
from luma.core.render import canvas
import kwelo.luma
device = kwelo.luma.device(sys.argv[1])
device.persist = sys.argv[2] == "persist"
with canvas(device) as draw:
    draw.rectangle((10, 10, 20, 20), fill="white")
"""


@pytest.mark.parametrize("persist", [False, True])
def test_luma_cleans_up_at_the_interpreters_exit(screen, persist):
    status, _, err = run_script(DRAW_AND_LEAVE, screen.path, "persist" if persist else "")
    assert status == 0, err
    assert (screen.dark() != set()) == persist


def test_the_exit_is_prompt_with_the_terminal_gone(screen):
    code = DRAW_AND_LEAVE + "import os, signal\nos.kill(int(sys.argv[3]), signal.SIGTERM)\n" \
                            "import time\ntime.sleep(0.3)\n"
    start = time.monotonic()
    status, _, err = run_script(code, screen.path, "", str(screen.sim.process.pid))
    assert status == 0 and err == "", err
    assert time.monotonic() - start < 5


@pytest.mark.parametrize("make, error, words", [
    (lambda path: kwelo.luma.device(path, rotate=4), ValueError, "rotate must be from 0 to 3, not 4"),
    (lambda path: kwelo.luma.device(path, rotate="1"), TypeError, "rotate must be an int"),
    (lambda path: kwelo.luma.device(path, echo="yes"), TypeError, "echo"),
    (lambda path: kwelo.luma.device(5), TypeError, "terminal_or_path must be a kwelo.Terminal, a str or os.PathLike"),
    (lambda path: kwelo.luma.device(kwelo.AsyncTerminal(path)), TypeError, "AsyncTerminal"),
])
def test_bad_device_arguments(screen, make, error, words):
    with pytest.raises(error, match=words):
        make(screen.path)
    with kwelo.Terminal(screen.path) as terminal, pytest.raises(ValueError, match="echo applies to a path"):
        kwelo.luma.device(terminal, echo=True)


@pytest.mark.parametrize("image, error, words", [
    (Image.new("1", (48, 84)), ValueError, "mode '1' and 84 x 48 pixels, not of mode '1' and 48 x 84"),
    (Image.new("L", (84, 48)), ValueError, "not of mode 'L'"),
    (bytes(504), TypeError, "image must be a PIL image, not bytes"),
])
def test_bad_images_send_nothing(screen, image, error, words):
    device = kwelo.luma.device(screen.path)
    with pytest.raises(error, match=words):
        device.display(image)
    with pytest.raises(ValueError, match="level must be from 0 to 255, not 256"):
        device.contrast(256)
    assert screen.sim.frames() == []
    device.persist = True
    device.cleanup()


def test_importing_kwelo_never_needs_luma():
    code = """
import sys
sys.modules["luma"] = None  # as if python3-luma.core were not installed
import kwelo
assert kwelo.AsyncTerminal and "luma" not in dir(kwelo)
try:
    import kwelo.luma
except ImportError as error:
    print(error)
"""
    status, out, err = run_script(code)
    assert status == 0, err
    assert out.startswith("kwelo.luma needs luma.core (Debian's python3-luma.core)")
