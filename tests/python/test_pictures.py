"""Pictures: every kind show and pack take, packed as vuvictl packs them,
with vuvictl's warnings; the upload's frames, the incremental update,
progress and stopping."""
import os
import pathlib
import signal
import subprocess
import threading
import time
import re
import warnings

import pytest

import kwelo
from conftest import frame

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "docs" / "examples"
VUVICTL = os.environ.get("VUVICTL", "vuvictl")


def checkerboard():
    return [[(x // 4 + y // 4) % 2 == 1 for x in range(84)] for y in range(48)]


def vuvictl_pack(path, *options):
    return subprocess.run([VUVICTL, "pack", str(path), "--format", "bin", *options], check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60).stdout


def pgm(path, rows):
    """A binary PGM file of grey levels, as vuvictl reads it."""
    path.write_bytes(b"P5 %d %d 255\n" % (len(rows[0]), len(rows)) + bytes(level for row in rows for level in row))
    return path


def warned(call):
    """What call() returns, and the UserWarnings it gave, each as (message, file)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [(str(warning.message), warning.filename) for warning in caught]


def test_pack_lays_pixels_out_in_the_lcds_banks():
    pixels = [[False] * 84 for _ in range(48)]
    pixels[0][0] = pixels[9][1] = pixels[47][83] = True
    packed = kwelo.pack(pixels)
    assert len(packed) == kwelo.PACKED_SIZE == 504
    expected = bytearray(504)
    expected[0], expected[84 + 1], expected[503] = 0x01, 0x02, 0x80
    assert packed == bytes(expected)


def test_unpack_gives_rows_that_pack_takes_back():
    rows = kwelo.unpack(kwelo.pack(checkerboard()))
    assert rows == checkerboard()
    assert all(type(pixel) is bool for row in rows for pixel in row)
    assert kwelo.pack(rows) == kwelo.pack(tuple(tuple(row) for row in rows))


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview])
def test_packed_bytes_are_taken_as_they_are(kind):
    data = bytes(range(256)) + bytes(range(248))
    assert kwelo.pack(kind(data)) == data
    assert kwelo.unpack(kind(data)) == kwelo.unpack(data)


@pytest.mark.filterwarnings("error")
def test_a_two_dimensional_buffer_is_pixels():
    pixels = checkerboard()
    flat = bytes(1 if black else 0 for row in pixels for black in row)
    assert kwelo.pack(memoryview(flat).cast("B", (48, 84))) == kwelo.pack(pixels)


@pytest.mark.filterwarnings("error")
def test_numpy_arrays_of_0_and_1_of_any_type_and_layout():
    numpy = pytest.importorskip("numpy")
    pixels = numpy.array(checkerboard())
    expected = kwelo.pack(checkerboard())
    spread = numpy.zeros((96, 168), numpy.int16)
    spread[::2, ::2] = pixels
    for array in (pixels, pixels.astype(numpy.uint8), pixels.astype(numpy.float32), pixels.astype(numpy.int64),
                  pixels.astype(numpy.uint64), numpy.ascontiguousarray(pixels.T).T, pixels[::-1][::-1], spread[::2, ::2],
                  # formats the buffer protocol has but memoryview cannot read
                  pixels.astype(numpy.float16), pixels.astype(">u2"), pixels.astype(object),
                  [list(row) for row in pixels.astype(numpy.uint8)]):
        assert kwelo.pack(array) == expected
    # A 1-D array of 504 bytes is packed data.
    assert kwelo.pack(numpy.frombuffer(expected, numpy.uint8)) == expected


def test_pixels_other_than_0_and_1_warn_and_are_black_unless_0():
    numpy = pytest.importorskip("numpy")
    board = checkerboard()
    levels = numpy.where(numpy.array(board), 255, 0).astype(numpy.uint8)  # as np.asarray of an "L" image
    listed = [row[:] for row in board]
    listed[3][5] = 2
    named = [row[:] for row in board]
    named[0][0] = "#"
    halves = numpy.array(board, numpy.float64) / 2
    cases = [
        (levels, levels != 0, "255 (row 0, column 4) is neither 0 nor 1"),
        (memoryview(levels.tobytes()).cast("B", (48, 84)), levels != 0, "255 (row 0, column 4)"),
        (listed, listed, "2 (row 3, column 5) is neither 0 nor 1"),
        (named, named, "a str (row 0, column 0) is neither 0 nor 1"),
        (halves, halves != 0, "0.5 (row 0, column 4)"),
        (levels.astype(numpy.int64) - 255, levels == 0, "-255 (row 0, column 0)"),
    ]
    for picture, black, words in cases:
        packed, said = warned(lambda: kwelo.pack(picture))
        assert packed == kwelo.pack([[bool(pixel) for pixel in row] for row in black])
        assert len(said) == 1 and words in said[0][0], said
        assert "every pixel but 0 is black" in said[0][0] and "grey=True" in said[0][0]
        assert said[0][1] == __file__


def ramp(width, height):
    return [[(x * 7 + y * 3) % 256 for x in range(width)] for y in range(height)]


@pytest.mark.parametrize("options", [
    {},
    {"fit": True, "dither": "floyd-steinberg"},
    {"fit": True, "threshold": 100, "invert": True},
    {"dither": "ordered"},
    {"threshold": 0},
], ids=["plain", "fit dither", "fit threshold invert", "ordered", "threshold 0"])
def test_grey_levels_are_packed_and_warned_of_as_the_same_picture_file(tmp_path, options):
    levels = ramp(120, 60)
    path = pgm(tmp_path / "ramp.pgm", levels)
    from_file, file_said = warned(lambda: kwelo.pack(path, **options))
    assert from_file == vuvictl_pack(path, *options_as_arguments(options))
    for picture in (levels, tuple(map(tuple, levels)), memoryview(bytes(sum(levels, []))).cast("B", (60, 120))):
        packed, said = warned(lambda: kwelo.pack(picture, grey=True, **options))
        assert packed == from_file
        assert [message.replace("picture: ", f"{path}: ", 1) for message, _ in said] == \
            [message for message, _ in file_said]


def options_as_arguments(options):
    arguments = []
    for name, value in options.items():
        arguments += ["--" + name] if value is True else ["--" + name, str(value)]
    return arguments


def test_a_numpy_array_of_a_pil_grey_image():
    numpy = pytest.importorskip("numpy")
    Image = pytest.importorskip("PIL.Image")
    photo = Image.open(EXAMPLES / "spheres.jpg").convert("L")
    levels = numpy.asarray(photo)
    for options in ({"fit": True, "dither": "atkinson"}, {"fit": True, "threshold": 128, "invert": True}):
        assert kwelo.pack(levels, grey=True, **options) == kwelo.pack(photo, **options)
    corner = levels[:48, :84]
    packed, said = warned(lambda: kwelo.pack(corner))
    assert packed == kwelo.pack(corner != 0)
    assert "is neither 0 nor 1" in said[0][0] and "grey=True" in said[0][0]
    with pytest.raises(ValueError, match=r"not \(240, 320\); grey levels of any size take grey=True"):
        kwelo.pack(levels)


@pytest.mark.filterwarnings("ignore::UserWarning")  # what they warn of: below
def test_paths_are_packed_as_vuvictl_packs_them(tmp_path):
    png = tmp_path / "logo.png"
    subprocess.run([VUVICTL, "pack", str(EXAMPLES / "logo.bmp"), "--format", "png", "-o", str(png)], check=True,
                   timeout=60)
    assert kwelo.pack(str(png)) == kwelo.pack(png) == vuvictl_pack(EXAMPLES / "logo.bmp")
    cases = [
        ({}, []),
        ({"fit": True, "dither": "floyd-steinberg"}, ["--fit", "--dither", "floyd-steinberg"]),
        ({"fit": True, "dither": "atkinson", "invert": True}, ["--fit", "--dither", "atkinson", "--invert"]),
        ({"fit": True, "dither": "ordered"}, ["--fit", "--dither", "ordered"]),
        ({"fit": True, "threshold": 100}, ["--fit", "--threshold", "100"]),
    ]
    for options, arguments in cases:
        assert kwelo.pack(EXAMPLES / "spheres.jpg", **options) == vuvictl_pack(EXAMPLES / "spheres.jpg", *arguments)


@pytest.mark.filterwarnings("ignore::UserWarning")
def test_pil_images_are_packed_like_the_same_file(tmp_path):
    Image = pytest.importorskip("PIL.Image")
    # The same pixels as a lossless file: JPEG decoders differ in their last
    # bits, and a JPEG file is scaled while it is decoded.
    photo = Image.open(EXAMPLES / "spheres.jpg")
    same = tmp_path / "spheres.png"
    photo.save(same)
    for options in ({}, {"fit": True, "dither": "atkinson"}, {"fit": True, "threshold": 128, "invert": True}):
        assert kwelo.pack(photo, **options) == kwelo.pack(same, **options)
    # Transparency shows the LCD's white; mode "1" and "L" work as well.
    clear = Image.new("RGBA", (84, 48), (0, 0, 0, 0))
    assert kwelo.pack(clear) == bytes(504)
    assert kwelo.pack(Image.new("1", (84, 48), 0)) == bytes([0xFF]) * 504
    assert kwelo.pack(Image.new("L", (10, 10), 0)) == kwelo.pack(
        [[x < 10 and y < 10 for x in range(84)] for y in range(48)])


@pytest.mark.parametrize("picture, options, error, words", [
    (bytes(503), {}, ValueError, "exactly 504 long, not 503"),
    (bytes(4032), {}, ValueError, "exactly 504 long, not 4032"),
    (memoryview(bytes(4032)).cast("B", (84, 48)), {}, ValueError, r"shape \(48, 84\), not \(84, 48\)"),
    ([[0] * 84] * 47, {}, ValueError, "48 rows of 84 pixels, not 47"),
    ([[0] * 84] * 47 + [[0] * 83], {}, ValueError, "row 47 has 83 pixels"),
    ([0] * 48, {}, TypeError, "rows must be sequences"),
    (["x" * 84] * 48, {}, TypeError, "rows must be sequences"),
    (42, {}, TypeError, "picture must be a path, a PIL image, 504 packed bytes or 48 rows"),
    (None, {}, TypeError, "not NoneType"),
    (bytes(504), {"invert": True}, ValueError, "invert applies to picture files, PIL images and grey levels"),
    ([[0] * 84] * 48, {"fit": True}, ValueError, "fit applies"),
    (bytes(504), {"threshold": 5}, ValueError, "threshold applies"),
    (EXAMPLES / "logo.bmp", {"threshold": 256}, ValueError, "threshold must be from 0 to 255"),
    (EXAMPLES / "logo.bmp", {"threshold": "50"}, TypeError, "threshold must be an int"),
    (EXAMPLES / "logo.bmp", {"dither": "sierra"}, ValueError, "dither must be 'floyd-steinberg'"),
    (EXAMPLES / "logo.bmp", {"dither": "ordered", "threshold": 9}, ValueError, "give one of them"),
    (EXAMPLES / "logo.bmp", {"fit": 1.0}, TypeError, "fit must be True or False"),
    (EXAMPLES / "no-such.png", {}, FileNotFoundError, "no-such.png"),
    (EXAMPLES / "status-page.txt", {}, ValueError, "status-page.txt"),
    (memoryview(bytes(4032)).cast("?", (84, 48)), {}, ValueError, r"not \(84, 48\)$"),
    (memoryview(bytes(480 * 640)).cast("B", (480, 640)), {}, ValueError,
     r"not \(480, 640\); grey levels of any size take grey=True"),
    ([[256] * 84] * 48, {"grey": True}, ValueError, r"grey levels are from 0 to 255, not 256 \(row 0, column 0\)"),
    ([[0, 0, 0], [0, -1, 0]], {"grey": True}, ValueError, r"not -1 \(row 1, column 1\)"),
    ([[0.0, float("nan")]], {"grey": True}, ValueError, r"not nan \(row 0, column 1\)"),
    ([[0, 10 ** 400]], {"grey": True}, ValueError, "from 0 to 255, not inf"),
    ([[0, 1j]], {"grey": True}, TypeError, "not complex"),
    ([[0, "x"]], {"grey": True}, TypeError, r"grey levels must be numbers, not str \(row 0, column 1\)"),
    ([[0, 0], [0]], {"grey": True}, ValueError, "picture row 1 has 1 pixels, not 2 as row 0"),
    ([], {"grey": True}, ValueError, "0 x 0 pixels has none to show"),
    (bytes(504), {"grey": True}, ValueError, r"grey levels must be a 2-D buffer \(rows of pixels\), not 1 dimension$"),
    (memoryview(bytes(12)).cast("B", (2, 2, 3)), {"grey": True}, ValueError,
     r"not 3 dimensions; a colour picture goes as a PIL image"),
    (memoryview(bytes(4097 * 4096)).cast("B", (4097, 4096)), {"grey": True, "fit": True}, ValueError, "too large"),
    (EXAMPLES / "logo.bmp", {"grey": True}, ValueError, "grey applies to arrays and rows of grey levels"),
    ([[0] * 84] * 48, {"grey": "yes"}, TypeError, "grey must be True or False"),
])
def test_bad_pictures_and_options(picture, options, error, words):
    with pytest.raises(error, match=words):
        kwelo.pack(picture, **options)


def in_python_words(line):
    """vuvictl's line with its flags named as kwelo's keywords."""
    line = re.sub(r"--threshold (\d+)", r"threshold=\1", line)
    line = re.sub(r"--dither ([\w-]+)", r"dither='\1'", line)
    return line.replace("--fit", "fit=True").replace("--threshold", "threshold")


@pytest.mark.parametrize("name, size, options, warnings_said", [
    ("spheres.jpg", None, {}, ["320 x 240 pixels, cut to 84 x 48 from the top left", "the LCD stays all white"]),
    ("shades.bmp", None, {}, ["66% of the dark pixels are not exactly black"]),
    ("spheres.jpg", None, {"fit": True, "threshold": 0}, ["no pixel is darker than threshold=0"]),
    ("wide.pgm", (100, 20), {}, ["100 x 20 pixels, cut and padded with white"]),
    # Scaling was asked for, and padding loses nothing: vuvictl says so, but
    # neither is a warning.
    ("spheres.jpg", None, {"fit": True, "dither": "atkinson"}, []),
    ("small.pgm", (10, 10), {}, []),
    ("small.pgm", (10, 10), {"fit": True, "invert": True}, []),
    ("logo.bmp", None, {}, []),
])
def test_what_vuvictl_says_of_a_picture_is_a_warning_in_pythons_words(tmp_path, name, size, options, warnings_said):
    path = pgm(tmp_path / name, [[0] * size[0]] * size[1]) if size else EXAMPLES / name
    cli = subprocess.run([VUVICTL, "pack", str(path), "--format", "bin", *options_as_arguments(options)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60, check=True)
    packed, said = warned(lambda: kwelo.pack(path, **options))
    assert len(said) == len(warnings_said), said
    for (message, filename), words in zip(said, warnings_said):
        assert message.startswith(f"{path}: ") and words in message
        assert message in [in_python_words(line.removeprefix("vuvictl: ")) for line in cli.stderr.splitlines()]
        assert filename == __file__


def test_show_warns_before_anything_is_sent(sim, terminal):
    with pytest.warns(UserWarning, match="66% of the dark pixels") as caught:
        assert terminal.show(EXAMPLES / "shades.bmp") == 33
    assert caught[0].filename == __file__
    assert len(sim.frames()) == 33
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for picture, options in ((EXAMPLES / "spheres.jpg", {}), ([[255] * 84] * 48, {}),
                                 ([[90] * 84] * 48, {"grey": True})):
            with pytest.raises(UserWarning):
                terminal.show(picture, **options)
        terminal.show([[0] * 20] * 20, grey=True, fit=True)  # nothing to warn of
    assert len(sim.frames()) == 66


def test_a_bad_picture_sends_nothing(sim, terminal):
    with pytest.raises(ValueError):
        terminal.show(bytes(503))
    with pytest.raises(TypeError, match="progress"):
        terminal.show(bytes(504), progress=3)
    with pytest.raises(TypeError, match="changed"):
        terminal.show(bytes(504), changed="yes")
    assert sim.frames() == []


def chunks(packed):
    return [frame("H", *packed[i:i + 16]) for i in range(0, 504, 16)]


def test_show_sends_the_cursor_home_and_32_chunks(sim, terminal):
    packed = kwelo.pack(checkerboard())
    reports = []
    assert terminal.show(checkerboard(), progress=lambda sent, total: reports.append((sent, total))) == 33
    assert sim.frames() == [frame("s", 0, 0)] + chunks(packed)
    assert reports == [(min(16 * n, 504), 504) for n in range(1, 33)]
    assert terminal.show(packed, home=False) == 32
    assert sim.frames()[33:] == chunks(packed)


def test_the_incremental_update_sends_only_what_changed(sim, terminal):
    before = checkerboard()
    after = [row[:] for row in before]
    after[20][40] = not after[20][40]
    assert terminal.show(before, changed=True) == 33  # nothing known yet: the whole picture
    sent = terminal.show(after, changed=True)
    frames = sim.frames()[33:]
    assert len(frames) == sent == 2
    assert frames[0] == frame("s", 40, 2) and frames[1] == frame("H", kwelo.pack(after)[2 * 84 + 40])
    assert terminal.show(after, changed=True) == 0
    terminal.print("x")  # the screen is no longer known
    assert terminal.show(after, changed=True) == 33


def test_what_progress_raises_stops_the_upload(sim, terminal):
    def progress(sent, total):
        if sent == 48:
            raise RuntimeError("enough")
    with pytest.raises(RuntimeError, match="enough"):
        terminal.show(bytes(504), progress=progress)
    assert len(sim.frames()) == 4
    # The upload did not finish, so the screen is not known.
    assert terminal.show(bytes(504), changed=True) == 33


def test_a_failed_chunk_stops_the_upload_and_raises(kwelosim):
    sim = kwelosim("--fault", "5:status=03")
    with kwelo.Terminal(sim.path) as terminal, pytest.raises(kwelo.Refused):
        terminal.show(bytes(504))
    assert len(sim.frames()) == 5


def test_ctrl_c_stops_show_between_chunks(kwelosim):
    sim = kwelosim("--paced")

    def interrupt():
        while len(sim.frames()) < 5:
            time.sleep(0.005)
        os.kill(os.getpid(), signal.SIGINT)

    with kwelo.Terminal(sim.path) as terminal:
        sender = threading.Thread(target=interrupt)
        sender.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                terminal.show(bytes(504))
        finally:
            sender.join()
        assert 5 <= len(sim.frames()) < 33


def test_signals_that_raise_nothing_do_not_disturb_the_upload(kwelosim):
    # Each one interrupts the wait for a reply; the wait goes on to its end.
    sim = kwelosim("--paced")
    caught = []
    previous = signal.signal(signal.SIGUSR1, lambda *_: caught.append(1))
    main = threading.get_ident()
    done = threading.Event()

    def pester():
        while not done.wait(0.007):
            signal.pthread_kill(main, signal.SIGUSR1)

    sender = threading.Thread(target=pester)
    try:
        with kwelo.Terminal(sim.path) as terminal:
            sender.start()
            assert terminal.show(checkerboard()) == 33
    finally:
        done.set()
        if sender.is_alive():
            sender.join()
        signal.signal(signal.SIGUSR1, previous)
    assert len(caught) > 10
    assert sim.frames() == [frame("s", 0, 0)] + chunks(kwelo.pack(checkerboard()))
