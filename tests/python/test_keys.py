"""Terminal.keys(): the key codes as they are pressed, in order, read at a
steady interval (tested on a clock of the test's own), until a read fails
or the caller stops."""
import os
import signal
import threading

import pytest

import kwelo
from conftest import frame


def test_keys_come_in_the_order_pressed(kwelosim):
    sim = kwelosim("--key", "1", "--key", "up")
    with kwelo.Terminal(sim.path) as terminal:
        seen = []
        for key in terminal.keys(interval=0.01):
            seen.append(key)
            if len(seen) == 2:
                sim.press("ok", "down", "0x41")
            if len(seen) == 5:
                break
        assert seen == [0x31, 0x1E, 0x0D, 0x1F, 0x41]
        terminal.clear()  # free for other calls after the loop
    assert set(sim.frames()) == {frame("T"), frame("C")}


@pytest.mark.parametrize("fault, error", [
    ("3:hangup", kwelo.DeviceGone),
    ("3:noreply", kwelo.NoReply),
    ("3:status=07", kwelo.Refused),
])
def test_a_read_that_fails_ends_it_with_its_error(kwelosim, fault, error):
    sim = kwelosim("--key", "5", "--fault", fault)
    seen = []
    with kwelo.Terminal(sim.path) as terminal, pytest.raises(error):
        for key in terminal.keys(interval=0.01):
            seen.append(key)
    assert seen == [0x35]
    assert sim.frames() == [frame("T")] * 3


class OutOfReads(Exception):
    pass


class Clock:
    """time.monotonic and time.sleep for the key reads: each read takes the
    next of `durations` seconds (then OutOfReads), each sleep is noted."""

    def __init__(self, durations):
        self.now = 1000.0
        self.durations = list(durations)
        self.sleeps = []

    def monotonic(self):
        return self.now

    def sleep(self, seconds):
        self.sleeps.append(round(seconds, 6))
        self.now += seconds

    def read(self, *_):
        if not self.durations:
            raise OutOfReads
        self.now += self.durations.pop(0)


def test_reads_start_an_interval_apart_and_a_slow_one_is_followed_at_once(terminal, monkeypatch):
    import kwelo._terminal
    clock = Clock([0.1, 0.2, 0.7, 0.1])
    monkeypatch.setattr(kwelo._terminal, "time", clock)
    terminal.on_exchange = clock.read
    with pytest.raises(OutOfReads):
        list(terminal.keys(interval=0.5))
    # The third read is behind its time: the fourth goes at once, and the
    # interval counts from there.
    assert clock.sleeps == [0.4, 0.3, 0.4]


def test_ctrl_c_stops_it(sim, terminal):
    def interrupt():
        while len(sim.frames()) < 3:
            threading.Event().wait(0.005)
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            for _ in terminal.keys(interval=0.02):
                pass
    finally:
        sender.join()
    reads = len(sim.frames())
    terminal.clear()  # the terminal is not left in a call
    assert sim.frames()[reads:] == [frame("C")]
