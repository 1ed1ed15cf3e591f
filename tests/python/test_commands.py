"""Each Terminal method against kwelosim: the frame it puts on the line,
what it returns, and the arguments it refuses before sending anything."""
import gc
import pathlib
import warnings

import pytest

import calls
import kwelo
from conftest import frame

ACCEPTED = bytes([0x02, 0x00, 0x02])


@pytest.mark.parametrize("call, sent", calls.SENT)
def test_each_method_sends_its_frame(sim, terminal, call, sent):
    call(terminal)
    assert sim.frames() == [sent]


def test_print_returns_the_windows_1252_bytes_sent(sim, terminal):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert terminal.print("Grüße 5 €") == "Grüße 5 €".encode("cp1252")
    assert sim.frames() == [frame("P", *"Grüße 5 €".encode("cp1252"))]


def test_print_warns_of_characters_sent_as_question_marks_and_cut(sim, terminal):
    with pytest.warns(UserWarning) as caught:
        sent = terminal.print("ω=1 ☃ 0123456789xyz")
    assert sent == b"?=1 ? 01234567"
    message = str(caught[0].message)
    assert "'ω' (U+03C9)" in message and "'☃' (U+2603)" in message
    assert "'89xyz'" in message
    assert caught[0].filename == __file__  # the caller's line, not kwelo's
    assert sim.frames() == [frame("P", *sent)]
    # Told before sending: a warning turned into an error sends nothing.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for call in (lambda: terminal.print("ω"), lambda: terminal.text_page("Grüße ☃")):
            with pytest.raises(UserWarning, match="'☃'|'ω'"):
                call()
    assert len(sim.frames()) == 1


def test_print_composes_letters_and_accents_written_apart(sim, terminal):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert terminal.print("Gru\u0308\u00dfe") == "Grüße".encode("cp1252")
    with pytest.warns(UserWarning) as caught:
        sent = terminal.print("x\u0304 0123456789au\u0308")
    assert sent == b"x? 0123456789a"
    message = str(caught[0].message)
    assert "'\u0304' (U+0304)" in message and "'x" not in message
    assert "'ü' not sent" in message


def test_read_keys_returns_the_five_key_bytes(kwelosim):
    sim = kwelosim("--key", "1", "--key", "up", "--key", "ok")
    with kwelo.Terminal(sim.path) as terminal:
        assert terminal.read_keys() == bytes([0x31, 0x1E, 0x0D, 0, 0])
        assert terminal.read_keys() == bytes(5)


def test_text_page_fills_rows_and_splits_at_line_feeds(sim, terminal):
    terminal.text_page("Temp 21.5\nC:\\tmp", row=2)
    assert sim.frames() == [
        frame("S", 0, 2), frame("P", *b"Temp 21.5     "),
        frame("S", 0, 3), frame("P", *b"C:\\tmp        "),
    ]


def test_text_page_with_clear_sends_cls_first_and_no_padding(sim, terminal):
    terminal.text_page("Hallo Welt", clear=True)
    assert sim.frames() == [frame("C"), frame("S", 0, 0), frame("P", *b"Hallo Welt")]


def test_text_page_refuses_text_below_the_last_row(sim, terminal):
    with pytest.raises(ValueError, match="1 row does not fit below row 5"):
        terminal.text_page("a\nb\nc", row=4)
    assert sim.frames() == []


@pytest.mark.parametrize("call, error, words", calls.REFUSED)
def test_bad_arguments_are_refused_before_anything_is_sent(sim, terminal, call, error, words):
    with pytest.raises(error, match=words):
        call(terminal)
    assert sim.frames() == []


def test_opening_takes_a_path_like_and_tells_its_options(sim):
    with kwelo.Terminal(pathlib.Path(sim.path), echo=False) as terminal:
        assert terminal.path == sim.path
        assert not terminal.echo and not terminal.closed
        terminal.clear()
    assert terminal.closed
    assert sim.frames() == [frame("C")]
    with kwelo.Terminal(sim.path, echo=True) as terminal:
        assert terminal.echo


@pytest.mark.parametrize("path, echo, error, words", [
    (None, False, TypeError, "path must be a str or os.PathLike"),
    ("", False, ValueError, "path must not be empty"),
    ("/dev/ttyS1", "yes", TypeError, "echo"),
])
def test_bad_open_arguments(path, echo, error, words):
    with pytest.raises(error, match=words):
        kwelo.Terminal(path, echo=echo)


def test_on_exchange_sees_each_exchange_as_the_traces_give_it(sim, terminal):
    seen = []
    terminal.on_exchange = lambda request, reply, result, seconds: seen.append((request, reply, result, seconds))
    assert terminal.on_exchange is not None
    terminal.clear()
    with pytest.raises(kwelo.Refused):
        terminal.text_cursor(84, 0)  # kwelosim takes the LCD's columns only: status 03
    request, reply, result, seconds = seen[0]
    assert (request, reply, result) == (frame("C"), ACCEPTED, 0)
    assert 0 < seconds < 1
    assert seen[1][:3] == (frame("S", 84, 0), bytes([0x02, 0x03, 0x01]), 3)
    terminal.on_exchange = None
    terminal.clear()
    assert len(seen) == 2


def test_what_on_exchange_raises_is_raised_by_the_call(sim, terminal):
    def observer(*_):
        raise RuntimeError("observer broke")
    terminal.on_exchange = observer
    with pytest.raises(RuntimeError, match="observer broke"):
        terminal.clear()
    assert sim.frames() == [frame("C")]


def test_a_terminal_whose_callback_refers_to_it_is_collected(sim):
    def open_in_a_cycle():
        terminal = kwelo.Terminal(sim.path)
        terminal.on_exchange = lambda *_: terminal.path
    open_in_a_cycle()
    gc.collect()
    with kwelo.Terminal(sim.path) as terminal:  # the port was released
        terminal.clear()


def test_ports_lists_a_made_up_tree(tmp_path):
    usb = tmp_path / "sys/devices/pci0000:00/usb1/1-3"
    tty = usb / "1-3:1.0/tty/ttyACM0"
    tty.mkdir(parents=True)
    (tmp_path / "sys/class/tty").mkdir(parents=True)
    (tmp_path / "sys/bus/usb/drivers/cdc_acm").mkdir(parents=True)
    (tmp_path / "dev/serial/by-id").mkdir(parents=True)
    (usb / "idVendor").write_text("2341\n")
    (usb / "idProduct").write_text("0043\n")
    (usb / "product").write_bytes(b"Uno\xff\n")
    (tty / "dev").write_text("166:0\n")
    (tty / "device").symlink_to("../../../1-3:1.0")
    (usb / "1-3:1.0/driver").symlink_to("../../../../../../bus/usb/drivers/cdc_acm")
    (tmp_path / "sys/class/tty/ttyACM0").symlink_to("../../devices/pci0000:00/usb1/1-3/1-3:1.0/tty/ttyACM0")
    (tmp_path / "dev/ttyACM0").write_text("")
    (tmp_path / "dev/serial/by-id/usb-Arduino_Uno-if00").symlink_to("../../ttyACM0")
    (tmp_path / "proc/812").mkdir(parents=True)
    (tmp_path / "proc/consoles").write_text("ttyACM0              -W- (EC p  )  166:0\n")
    (tmp_path / "proc/812/stat").write_text(f"812 (agetty) S 1 812 812 {166 << 8} 812 0 0\n")
    (tmp_path / "run").mkdir(mode=0o700)

    ports = kwelo.ports(sysfs_root=str(tmp_path / "sys"), dev_root=str(tmp_path / "dev"),
                        proc_root=str(tmp_path / "proc"), simulator_dir=str(tmp_path / "run"))
    assert ports == [{
        "path": str(tmp_path / "dev/ttyACM0"), "kind": "serial",
        "stable_path": str(tmp_path / "dev/serial/by-id/usb-Arduino_Uno-if00"),
        "driver": "cdc_acm", "vid": "2341", "pid": "0043", "manufacturer": None,
        "product": "Uno\ufffd", "serial": None, "in_use_by": "", "console": True, "login": "agetty, process 812",
        "served_by": None, "accessible": True,
        "description": "cdc_acm, USB 2341:0043 Uno\ufffd; kernel console; login on it (agetty, process 812); "
                       "you may open it",
    }]
    # Without /proc: who is on it is not known.
    unknown = kwelo.ports(sysfs_root=str(tmp_path / "sys"), dev_root=str(tmp_path / "dev"),
                          proc_root=str(tmp_path / "nowhere"), simulator_dir=str(tmp_path / "run"))
    assert [(port["in_use_by"], port["console"], port["login"]) for port in unknown] == [(None, None, None)]
    assert isinstance(kwelo.ports(), list)


def test_ports_lists_the_running_simulators(kwelosim, tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path))
    first, second = kwelosim(), kwelosim()
    no_devices = {"sysfs_root": str(tmp_path / "no-sys")}
    listed = [(port["kind"], port["path"], port["served_by"], port["description"])
              for port in kwelo.ports(**no_devices)]
    assert listed == [("simulated", sim.device, f"kwelosim, process {sim.process.pid}",
                       f"simulated terminal (kwelosim, process {sim.process.pid}); free; you may open it")
                      for sim in sorted((first, second), key=lambda sim: sim.process.pid)]
    with kwelo.Terminal(first.device):
        held = {port["path"]: port["in_use_by"] for port in kwelo.ports(**no_devices)}
        assert held[first.device].startswith("python")
    first.stop()
    assert [port["path"] for port in kwelo.ports(**no_devices)] == [second.device]
    assert kwelo.ports(simulator_dir=str(tmp_path / "elsewhere"), **no_devices) == []
