"""kwelosim for the kwelo module's tests: each test starts the simulators it
needs through the `kwelosim` fixture, which reaps them when the test ends,
passed or failed."""
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from kwelosim_device import device_line  # noqa: E402

KWELOSIM = os.environ.get("KWELOSIM", "kwelosim")
START_TIMEOUT_S = 10


class Simulator:
    """One `kwelosim --headless` with a frame log, serving at .path."""

    def __init__(self, folder, args, link):
        self.log = folder / f"frames-{time.monotonic_ns()}.log"
        command = [KWELOSIM, "--headless", "--log", str(self.log)]
        if link:
            command += ["--link", str(link)]
        self.process = subprocess.Popen(command + list(args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        try:
            self.device = device_line(self.process, START_TIMEOUT_S)
        except BaseException:
            # Not yet in the fixture's list: reaped here.
            self.process.kill()
            self.process.wait()
            raise
        self.path = str(link) if link else self.device

    def frames(self):
        """The request frames received so far, oldest first."""
        if not self.log.exists():
            return []
        return [bytes.fromhex(line.split(" RX ", 1)[1]) for line in self.log.read_text().splitlines()
                if " RX " in line]

    def press(self, *keys):
        """Keys by their names: "1", "up", "ok"..."""
        self.process.stdin.write((" ".join(keys) + "\n").encode())
        self.process.stdin.flush()

    def wait_exit(self, timeout=START_TIMEOUT_S):
        return self.process.wait(timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()


@pytest.fixture
def kwelosim(tmp_path):
    """start(*args, link=None) -> Simulator; all of them stopped afterwards."""
    started = []

    def start(*args, link=None):
        simulator = Simulator(tmp_path, args, link)
        started.append(simulator)
        return simulator

    yield start
    for simulator in started:
        simulator.stop()


@pytest.fixture
def sim(kwelosim):
    """One plain kwelosim."""
    return kwelosim()


@pytest.fixture
def terminal(sim):
    """A kwelo.Terminal on `sim`, closed afterwards."""
    import kwelo
    with kwelo.Terminal(sim.path) as opened:
        yield opened


def frame(letter, *arguments):
    """A request frame as on the line: length, letter, arguments, check byte."""
    body = bytes([len(arguments) + 2, ord(letter), *arguments])
    check = 0
    for byte in body:
        check ^= byte
    return body + bytes([check])
