"""Each error class, from the line's faults (kwelosim --fault) and from
opening, and the reopen after a hang-up."""
import errno

import pytest

import kwelo
from conftest import frame


def test_the_error_hierarchy():
    for kind in (kwelo.NoReply, kwelo.InvalidReply, kwelo.Refused, kwelo.DeviceGone, kwelo.NotSent, kwelo.NotOpen):
        assert issubclass(kind, kwelo.Error)
    assert issubclass(kwelo.Error, Exception) and not issubclass(kwelo.Error, OSError)
    assert issubclass(kwelo.PortError, OSError)


@pytest.mark.parametrize("fault, error, words, code", [
    ("noreply", kwelo.NoReply, "no reply", -10),
    ("late=500ms", kwelo.NoReply, "no reply", -10),
    ("badcheck", kwelo.InvalidReply, "invalid reply", -30),
    ("garbage", kwelo.InvalidReply, "invalid reply", -30),
    ("status=07", kwelo.Refused, "07", 7),
])
def test_a_faulty_reply_raises_its_error(kwelosim, fault, error, words, code):
    sim = kwelosim("--fault", "2:" + fault)
    results = []
    with kwelo.Terminal(sim.path) as terminal:
        terminal.on_exchange = lambda request, reply, result, seconds: results.append(result)
        terminal.clear()
        with pytest.raises(error, match=words) as raised:
            terminal.clear()
        assert "echo" not in str(raised.value)
        terminal.clear()  # the next exchange goes through again
    assert sim.frames() == [frame("C")] * 3
    assert results == [0, code, 0]


def test_refused_carries_the_status(kwelosim):
    sim = kwelosim("--fault", "status=C3")
    with kwelo.Terminal(sim.path) as terminal, pytest.raises(kwelo.Refused) as raised:
        terminal.reset()
    assert raised.value.status == 0xC3


def test_an_echoed_request_is_named_as_an_echo(kwelosim):
    # What an RS-485 adapter that hears itself hands back: the request.
    sim = kwelosim("--fault", "garbage=" + frame("S", 1, 2).hex())
    with kwelo.Terminal(sim.path) as terminal, pytest.raises(kwelo.InvalidReply, match="echo"):
        terminal.text_cursor(1, 2)


def test_calls_after_close_raise_not_open(sim):
    terminal = kwelo.Terminal(sim.path)
    terminal.close()
    terminal.close()
    for call in (terminal.clear, terminal.read_keys, lambda: terminal.show(bytes(504))):
        with pytest.raises(kwelo.NotOpen):
            call()
    assert sim.frames() == []


def test_after_a_hang_up_the_next_call_opens_the_path_again(kwelosim, tmp_path):
    link = tmp_path / "ttyKWELO"
    first = kwelosim("--fault", "2:hangup", link=link)
    terminal = kwelo.Terminal(link)
    terminal.clear()
    with pytest.raises(kwelo.DeviceGone):
        terminal.clear()
    assert first.wait_exit() == 3
    # Still gone: the open error, as opening would raise it.
    with pytest.raises(FileNotFoundError) as missing:
        terminal.clear()
    assert missing.value.filename == str(link)
    second = kwelosim(link=link)
    terminal.clear()
    terminal.close()
    assert second.frames() == [frame("C")]


def test_opening_a_missing_device_raises_file_not_found(tmp_path):
    path = str(tmp_path / "ttyNONE")
    with pytest.raises(FileNotFoundError) as raised:
        kwelo.Terminal(path)
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == path
    assert raised.value.strerror == f"cannot open {path}: No such file or directory"


# COM names are the devices they name in vuvictl and vuvi: the error names
# the device tried. A path that only ends in one is a path.
@pytest.mark.parametrize("opener", [kwelo.Terminal, kwelo.AsyncTerminal], ids=["Terminal", "AsyncTerminal"])
@pytest.mark.parametrize("given, device", [
    ("COM200", "/dev/ttyS199"),
    ("com200", "/dev/ttyS199"),
    ("Com200", "/dev/ttyS199"),
    ("./COM200", "./COM200"),
    ("COM", "COM"),
])
def test_com_names_open_the_device_they_name(opener, given, device):
    with pytest.raises(OSError) as raised:
        opener(given)
    assert raised.value.filename == device


def test_opening_what_is_not_a_serial_device_raises_port_error(tmp_path):
    path = tmp_path / "plain-file"
    path.write_bytes(b"")
    with pytest.raises(kwelo.PortError) as raised:
        kwelo.Terminal(path)
    assert raised.value.filename == str(path)
    assert raised.value.strerror == f"cannot open {path}: not a serial device"


def test_a_port_held_by_another_terminal_raises_port_error(sim):
    with kwelo.Terminal(sim.path):
        with pytest.raises(kwelo.PortError) as raised:
            kwelo.Terminal(sim.path)
    assert raised.value.filename == sim.path


def test_an_echoing_adapter_needs_echo_true(kwelosim):
    sim = kwelosim("--echo")
    with kwelo.Terminal(sim.path, echo=True) as terminal:
        terminal.clear()
        assert terminal.read_keys() == bytes(5)
        terminal.show(bytes(504))
    with kwelo.Terminal(sim.path) as terminal, pytest.raises(kwelo.InvalidReply, match=r"echo=True"):
        terminal.reset()
