"""Debian's LCDd with the kwelo driver, against kwelosim, driven over TCP."""
import os
import subprocess
import time
from pathlib import Path

import pytest

from lcdd_harness import (KWELO_MODULE, LCDEXEC, LCDPROC_CLIENT, Lcdd, Simulator, cell_pixels, start_client,
                          wait_until)

BLANK = tuple([False] * 48)
# LCDd's frames in the last 3 seconds, at 8 a second.
RECENT_FRAMES = 24
ONE_CELL_ICONS = ["BLOCK_FILLED", "HEART_OPEN", "HEART_FILLED", "ARROW_UP", "ARROW_DOWN", "ARROW_LEFT",
                  "ARROW_RIGHT", "CHECKBOX_OFF", "CHECKBOX_ON", "CHECKBOX_GRAY", "SELECTOR_AT_LEFT",
                  "SELECTOR_AT_RIGHT", "ELLIPSIS"]
TWO_CELL_ICONS = ["STOP", "PAUSE", "PLAY", "PLAYR", "FF", "FR", "NEXT", "PREV", "REC"]


def non_blank_cells(lcd, rows=range(6)):
    return {(column, row) for row in rows for column in range(14) if cell_pixels(lcd, column, row) != BLANK}


def reference_cells(frame, rows=range(6)):
    """The cells LCDd's text driver filled, 0-based."""
    return {(column, row) for row in rows for column in range(14) if frame[row][column] != " "}


def line_frames(simulator):
    """The frames that drew (key buffer reads left out)."""
    return [line for line in simulator.frames() if line.split(" RX ", 1)[1].split()[1] != "54"]


@pytest.fixture
def terminal(processes, tmp_path):
    simulator = Simulator(processes, tmp_path, tmp_path / "ttyKWELO")
    return simulator


def foreground_screen(client, name="s"):
    client.expect(f"screen_add {name}", f"screen_set {name} -priority foreground -heartbeat off")


def test_hello_tells_the_terminals_geometry_and_the_driver_reports_through_lcdd(processes, tmp_path, terminal):
    lcdd = Lcdd(processes, tmp_path, terminal.link)
    client = lcdd.client()
    assert client.greeting.endswith("lcd wid 14 hgt 6 cellwid 6 cellhgt 8"), client.greeting
    assert f"kwelo: Kwelo display terminal on {terminal.link}" in lcdd.report()


def test_a_string_widget_appears_as_text_at_its_cell_in_two_exchanges(processes, tmp_path, terminal, glyphs):
    lcdd = Lcdd(processes, tmp_path, terminal.link)
    client = lcdd.client()
    foreground_screen(client)
    client.expect("widget_add s w string", "widget_set s w 2 3 {Hallo Welt}")
    assert wait_until(lambda: glyphs.row(terminal.lcd(), 2) == " Hallo Welt   "), glyphs.row(terminal.lcd(), 2)
    assert all(glyphs.row(terminal.lcd(), row) == " " * 14 for row in (0, 1, 3, 4, 5))

    time.sleep(0.5)  # the frames stay the same: nothing more goes out
    before = len(line_frames(terminal))
    time.sleep(0.5)
    assert len(line_frames(terminal)) == before
    client.expect("widget_add s v string", "widget_set s v 1 5 {21.5 \xb0C}")
    assert wait_until(lambda: glyphs.row(terminal.lcd(), 4).startswith("21.5 ")), glyphs.row(terminal.lcd(), 4)
    time.sleep(0.3)
    assert len(line_frames(terminal)) - before == 2, line_frames(terminal)[before:]


def test_bars_icons_and_big_numbers_appear_as_pixels_where_lcdd_puts_them(processes, tmp_path, terminal):
    lcdd = Lcdd(processes, tmp_path, terminal.link)
    client = lcdd.client()
    foreground_screen(client)
    client.expect("widget_add s h hbar", "widget_set s h 1 2 20",
                  "widget_add s v vbar", "widget_set s v 14 6 16",
                  "widget_add s n num", "widget_set s n 5 8")
    def bar_columns(lcd):
        return [x for x in range(24) if any(lcd[y][x] for y in range(8, 16))]

    def bar_rows(lcd):
        return [y for y in range(48) if lcd[y][13 * 6 + 2]]

    digit = {(column, row) for column in range(4, 7) for row in range(1, 5)}

    def drawn(lcd):
        # The frame goes out in several exchanges: all of it is there once
        # the last cell of the digit is.
        return digit <= non_blank_cells(lcd) and bar_rows(lcd)[-1:] == [47]

    assert wait_until(lambda: drawn(terminal.lcd())), non_blank_cells(terminal.lcd())
    lcd = terminal.lcd()
    assert bar_columns(lcd) == list(range(20)), "20 pixels from the left edge"
    assert bar_rows(lcd) == list(range(32, 48)), "16 pixels up from the bottom"
    reference = wait_until(lcdd.text_frame)
    under_the_digit = {(column, 1) for column in range(4, 7)}
    assert non_blank_cells(lcd, [1]) - under_the_digit == reference_cells(reference, [1]) - under_the_digit
    assert digit <= non_blank_cells(lcd)
    assert not {(column, row) for column in range(4, 7) for row in (0, 5)} & non_blank_cells(lcd)
    # LCDd's own characters for a big digit (rows 1 to 4) are in the same columns.
    assert {column for column, row in reference_cells(reference) if row != 1 and 2 < column < 12} == {4, 5, 6}

    client.expect("screen_del s")
    foreground_screen(client, "icons")
    places = [(column, 1) for column in range(1, 14)] + [(1 + 2 * (i % 7), 2 + i // 7) for i in range(9)]
    for index, (name, (x, y)) in enumerate(zip(ONE_CELL_ICONS + TWO_CELL_ICONS, places)):
        client.expect(f"widget_add icons i{index} icon", f"widget_set icons i{index} {x} {y} {name}")
    covered = {(x - 1, y - 1) for x, y in places[:13]}
    covered |= {(x - 1 + dx, y - 1) for x, y in places[13:] for dx in (0, 1)}
    assert wait_until(lambda: non_blank_cells(terminal.lcd()) == covered), non_blank_cells(terminal.lcd()) ^ covered
    lcd = terminal.lcd()
    drawings = [cell_pixels(lcd, x - 1, y - 1) for x, y in places[:13]]
    drawings += [cell_pixels(lcd, x - 1, y - 1) + cell_pixels(lcd, x, y - 1) for x, y in places[13:]]
    assert len(set(drawings)) == len(drawings), "every icon looks different"
    assert reference_cells(wait_until(lcdd.text_frame)) <= covered


def test_the_lcdproc_clients_screens_appear(processes, tmp_path, terminal, glyphs):
    lcdd = Lcdd(processes, tmp_path, terminal.link, server={"WaitTime": "2"})
    config = tmp_path / "lcdproc.conf"
    screens = ["CPU", "SMP-CPU", "CPUGraph", "Load", "Memory", "ProcSize", "Disk", "Iface", "Battery", "TimeDate",
               "OldTime", "Uptime", "BigClock", "MiniClock", "About"]
    config.write_text("[lcdproc]\nServer=127.0.0.1\nPort=%d\nForeground=true\n\n" % lcdd.port + "".join(
        f"[{name}]\nActive={'true' if name in ('CPU', 'Memory') else 'false'}\n\n" for name in screens))
    start_client(processes, LCDPROC_CLIENT, "-c", str(config), "-s", "127.0.0.1", "-p", str(lcdd.port), "-f",
                 "C", "M")

    def shows(title_word):
        # The LCD's title row holds the characters of the text driver's on
        # one of its recent frames that names the screen. The title scrolls,
        # and the LCD may be a frame or more behind under load.
        row = glyphs.row(terminal.lcd(), 0)
        return any(all(r == s for r, s in zip(reference[0], row) if r.isalnum())
                   for reference in lcdd.text_frames(RECENT_FRAMES) if title_word in reference[0])

    # The Memory screen's title, "MEM SWAP", shows its first letters only now and then on 14 columns.
    for title_word in ("CPU", "SWAP"):
        assert wait_until(lambda: shows(title_word), timeout=30, interval=0.02), (
            [frame[0] for frame in lcdd.text_frames(RECENT_FRAMES)], glyphs.row(terminal.lcd(), 0))


def test_keys_reach_the_client_that_reserved_them(processes, tmp_path, terminal):
    lcdd = Lcdd(processes, tmp_path, terminal.link,
                kwelo={"KeyMap_31": "F1", "KeyMap_1F": "", "KeyPollInterval": "50"}, report_level=5)
    client = lcdd.client()
    foreground_screen(client)
    client.expect("client_add_key Up Down F1")
    terminal.press("up")
    assert client.wait_event("key Up"), client.events
    terminal.press("1")
    assert client.wait_event("key F1"), client.events
    terminal.press("5")
    assert wait_until(lambda: "kwelo: key code 35 has no name (KeyMap_35); ignored" in lcdd.report()), lcdd.report()[-2000:]
    terminal.press("down")  # its default name taken away by the empty KeyMap_1F
    assert wait_until(lambda: "kwelo: key code 1F has no name (KeyMap_1F); ignored" in lcdd.report()), lcdd.report()[-2000:]
    assert "key Down" not in client.events
    assert "KeyMap_1F must be" not in lcdd.report()


def test_a_menu_driven_by_the_keypad_runs_an_lcdexec_command(processes, tmp_path, terminal):
    lcdd = Lcdd(processes, tmp_path, terminal.link, kwelo={"KeyPollInterval": "50"},
                menu={"MenuKey": "Escape", "EnterKey": "Enter", "UpKey": "Up", "DownKey": "Down"})
    marker = tmp_path / "ran"
    config = tmp_path / "lcdexec.conf"
    config.write_text(f"[lcdexec]\nAddress=127.0.0.1\nPort={lcdd.port}\nForeground=true\nDisplayName=Kwelo\n\n"
                      "[MainMenu]\nEntry=Touch\n\n"
                      f'[Touch]\nDisplayName="Touch it"\nExec="/usr/bin/touch {marker}"\n')
    start_client(processes, LCDEXEC, "-c", str(config), "-a", "127.0.0.1", "-p", str(lcdd.port), "-f")

    def menu():
        """The menu's rows below its title (which scrolls)."""
        frame = lcdd.text_frame()
        return frame[1:] if frame else []

    def press(key):
        # A key, then the menu as it is afterwards.
        before = menu()
        terminal.press(key)
        wait_until(lambda: menu() != before, timeout=5)

    def selected():
        return next((row for row in menu() if row.startswith(">")), "")

    assert wait_until(lambda: "Clients: 1    " in menu()), lcdd.text_frame()
    press("*")  # into LCDd's menu
    for entry in ("Kwelo", "Touch it"):  # down to lcdexec's menu, into it, down to its command, run it
        for _ in range(6):
            if entry in selected():
                break
            press("down")
        assert entry in selected(), lcdd.text_frame()
        press("ok")
    assert wait_until(marker.exists), (lcdd.text_frame(), lcdd.report()[-2000:])


def test_the_terminal_unplugged_and_plugged_in_again_while_lcdd_runs(processes, tmp_path, terminal, glyphs):
    lcdd = Lcdd(processes, tmp_path, terminal.link)
    client = lcdd.client()
    foreground_screen(client)
    client.expect("widget_add s w string", "widget_set s w 1 1 {still here}")
    assert wait_until(lambda: glyphs.row(terminal.lcd(), 0) == "still here    ")

    terminal.stop()  # kwelosim gone: its pseudo-terminal hangs up, its link goes
    assert wait_until(lambda: "kwelo: device gone" in lcdd.report()), lcdd.report()[-2000:]
    assert lcdd.process.poll() is None
    assert lcdd.client().greeting.startswith("connect LCDproc")

    again = Simulator(processes, tmp_path, terminal.link)
    assert wait_until(lambda: f"kwelo: {terminal.link} is back" in lcdd.report()), lcdd.report()[-2000:]
    assert wait_until(lambda: glyphs.row(again.lcd(), 0) == "still here    "), glyphs.row(again.lcd(), 0)


def test_a_reopen_refused_for_permission_names_the_dialout_group(processes, tmp_path, terminal):
    if os.geteuid() != 0:
        pytest.skip("LCDd drops to the user nobody only when started as root")
    lcdd = Lcdd(processes, tmp_path, terminal.link, user="nobody")
    client = lcdd.client()
    foreground_screen(client)
    terminal.stop()
    assert wait_until(lambda: "kwelo: device gone" in lcdd.report()), lcdd.report()[-2000:]
    Simulator(processes, tmp_path, terminal.link)  # a pseudo-terminal nobody may not open
    assert wait_until(lambda: "the group dialout" in lcdd.report()), lcdd.report()[-2000:]
    assert (f"kwelo: device gone (cannot open {terminal.link}: Permission denied); LCDd runs as nobody now: "
            "its User= must be in the group dialout") in lcdd.report(), lcdd.report()[-2000:]
    assert "usermod" not in lcdd.report(), "the advice for the user logged in is not LCDd's"
    assert lcdd.process.poll() is None


def test_a_port_that_cannot_be_opened_fails_the_start_naming_it(processes, tmp_path):
    missing = tmp_path / "ttyNONE"
    with pytest.raises(RuntimeError) as failure:
        Lcdd(processes, tmp_path, missing, text_reference=False)
    assert f"kwelo: cannot open {missing}: No such file or directory" in str(failure.value)


def test_bad_settings_are_reported_and_the_defaults_taken(processes, tmp_path, terminal):
    lcdd = Lcdd(processes, tmp_path, terminal.link, kwelo={"KeyPollInterval": "often", "Echo": "sometimes"})
    report = lcdd.report()
    assert "kwelo: KeyPollInterval must be a number of milliseconds from 10 to 60000, not 'often'; using 100" in report
    assert "kwelo: Echo must be yes or no, not 'sometimes'; using no" in report
    assert lcdd.client().greeting.endswith("cellwid 6 cellhgt 8")


PACKAGE_CONFIG = Path(os.environ.get("KWELO_LCDD_CONFIG", "LCDd.conf"))


def test_the_packages_own_config_runs_lcdd_with_the_keypads_menu(processes, tmp_path, terminal):
    lcdd = Lcdd(processes, tmp_path, terminal.link, base_config=PACKAGE_CONFIG)
    client = lcdd.client()
    assert client.greeting.endswith("lcd wid 14 hgt 6 cellwid 6 cellhgt 8"), client.greeting
    terminal.press("*")  # the package's MenuKey
    assert wait_until(lambda: (lcdd.text_frame() or ["", ""])[1] == ">Options >    "), lcdd.text_frame()


def test_with_the_packages_config_the_report_tells_the_terminal_is_back(processes, tmp_path, terminal, glyphs):
    lcdd = Lcdd(processes, tmp_path, terminal.link, base_config=PACKAGE_CONFIG, report_level=None)
    client = lcdd.client()
    foreground_screen(client)
    client.expect("widget_add s w string", "widget_set s w 1 1 {still here}")
    assert wait_until(lambda: glyphs.row(terminal.lcd(), 0) == "still here    ")
    terminal.stop()
    assert wait_until(lambda: "kwelo: device gone" in lcdd.report()), lcdd.report()[-2000:]
    Simulator(processes, tmp_path, terminal.link)
    assert wait_until(lambda: f"kwelo: {terminal.link} is back; the whole frame goes out again" in lcdd.report()), \
        lcdd.report()[-2000:]


def test_with_the_packages_config_lcdprocs_load_screen_stays_in_normal_video(processes, tmp_path, terminal):
    # The Load screen asks for the backlight off below LowLoad: the driver
    # would show that as inverse video, but the package's Backlight= keeps it.
    lcdd = Lcdd(processes, tmp_path, terminal.link, base_config=PACKAGE_CONFIG, server={"WaitTime": "2"})
    config = tmp_path / "lcdproc.conf"
    config.write_text(f"[lcdproc]\nServer=127.0.0.1\nPort={lcdd.port}\nForeground=true\n\n"
                      "[Load]\nActive=true\nLowLoad=1000\nHighLoad=2000\n")
    start_client(processes, LCDPROC_CLIENT, "-c", str(config), "-s", "127.0.0.1", "-p", str(lcdd.port), "-f", "L")
    assert wait_until(lambda: any("LOAD" in frame[0] for frame in lcdd.text_frames(RECENT_FRAMES))), \
        lcdd.text_frame()
    time.sleep(1)  # a few of its frames on the line
    videos = [line.split(" RX ", 1)[1] for line in terminal.frames() if line.split(" RX ", 1)[1].split()[1] == "4D"]
    assert videos and all(video == "03 4D 00 4E" for video in videos), videos
    assert not terminal.lcd()[47][83], "the blank corner is light in normal video"


def test_after_an_unanswered_exchange_the_whole_frame_goes_out_again(processes, tmp_path, glyphs):
    # The first frame's fifth exchange gets no reply.
    terminal = Simulator(processes, tmp_path, tmp_path / "ttyKWELO", "--fault", "5:noreply")
    lcdd = Lcdd(processes, tmp_path, terminal.link, kwelo={"KeyPollInterval": "60000"})
    client = lcdd.client()
    foreground_screen(client)
    client.expect("widget_add s w string", "widget_set s w 1 2 {drawn again}")
    assert wait_until(lambda: glyphs.row(terminal.lcd(), 1) == "drawn again   "), glyphs.row(terminal.lcd(), 1)
    assert "kwelo: no reply within 300 ms; the whole frame goes out again" in lcdd.report()
    requests = [line.split(" RX ", 1)[1] for line in terminal.frames()]
    clears = [index for index, frame in enumerate(requests) if frame == "02 43 41"]
    assert len(clears) == 2 and clears[1] > 4, requests[:12]


def test_the_module_exports_only_what_lcdd_looks_up():
    symbols = subprocess.run(["nm", "-D", "--defined-only", KWELO_MODULE], check=True, capture_output=True,
                             text=True).stdout.split()[2::3]
    functions = ["init", "close", "width", "height", "clear", "flush", "string", "chr", "get_key", "vbar", "hbar",
                 "num", "icon", "cursor", "cellwidth", "cellheight", "backlight", "get_info"]
    assert sorted(symbols) == sorted(["api_version", "stay_in_foreground", "supports_multiple", "symbol_prefix"] +
                                     [f"kwelo_{name}" for name in functions])


@pytest.mark.parametrize("reverse, backlight, inverse", [
    ("no", "on", False),
    ("yes", "on", True),
    ("no", "off", True),   # no backlight on the terminal: "off" shows as the other video mode
    ("yes", "off", False),
])
def test_reverse_and_the_backlight_set_the_video_mode(processes, tmp_path, terminal, reverse, backlight, inverse):
    lcdd = Lcdd(processes, tmp_path, terminal.link, kwelo={"Reverse": reverse}, server={"Backlight": backlight},
                text_reference=False)
    client = lcdd.client()
    foreground_screen(client)
    client.expect("widget_add s w string", "widget_set s w 1 1 {video}")
    def video_set():
        return any(line.split(" RX ", 1)[1].split()[1] == "4D" for line in terminal.frames())

    assert wait_until(video_set), terminal.frames()
    assert wait_until(lambda: terminal.lcd()[47][83] == inverse), "the blank corner is dark in inverse video"
    time.sleep(0.3)
    assert terminal.lcd()[47][83] == inverse
