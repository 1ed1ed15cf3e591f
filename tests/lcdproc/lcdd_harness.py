"""Debian's LCDd with the kwelo driver against kwelosim, for the tests and the
bench: each LCDd on a free TCP port of its own (never 13666, where a system
LCDd may listen), its text driver beside ours as a reference for what each
cell holds, clients over TCP, and the simulated LCD read from kwelosim's
screen file. Every process started here is stopped by `Processes.stop_all`."""
import os
import pty
import pwd
import re
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from kwelosim_device import device_line  # noqa: E402

LCDD = os.environ.get("LCDD", "/usr/sbin/LCDd")
KWELO_MODULE = os.environ.get("KWELO_MODULE", "")
KWELOSIM = os.environ.get("KWELOSIM", "kwelosim")
VUVICTL = os.environ.get("VUVICTL", "vuvictl")
LCDPROC_CLIENT = os.environ.get("LCDPROC_CLIENT", "/usr/bin/lcdproc")
LCDEXEC = os.environ.get("LCDEXEC", "/usr/bin/lcdexec")


def _multiarch():
    """Debian's multiarch folder name: the build's (CMake passes it), else the system's."""
    if os.environ.get("LCDD_MULTIARCH"):
        return os.environ["LCDD_MULTIARCH"]
    for command in (["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], ["gcc", "-print-multiarch"]):
        try:
            found = subprocess.run(command, capture_output=True, text=True, timeout=30).stdout.strip()
        except (OSError, subprocess.SubprocessError):
            continue
        if found:
            return found
    return None


MULTIARCH = _multiarch()
DEBIAN_DRIVERS = f"/usr/lib/{MULTIARCH}/lcdproc/"
START_TIMEOUT_S = 10


def missing_parts():
    """Why these tests cannot run here, or None."""
    if not os.access(LCDD, os.X_OK):
        return f"Debian's LCDd is not installed ({LCDD}; apt-get install lcdproc)"
    if not KWELO_MODULE or not os.path.exists(KWELO_MODULE):
        return "the driver module kwelo.so was not built"
    if not MULTIARCH:
        return "where Debian's LCDd drivers are is not known (neither dpkg-architecture nor gcc names the multiarch)"
    if not os.path.exists(os.path.join(DEBIAN_DRIVERS, "text.so")):
        return f"LCDd's text driver is missing from {DEBIAN_DRIVERS}"
    return None


def wait_until(check, timeout=START_TIMEOUT_S, interval=0.05):
    """check() until it gives something true; that, or the last answer."""
    give_up = time.monotonic() + timeout
    while True:
        answer = check()
        if answer or time.monotonic() > give_up:
            return answer
        time.sleep(interval)


def free_port():
    while True:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        if port != 13666:
            return port


class Processes:
    """What a test started, stopped in reverse order when it ends."""

    def __init__(self):
        self.started = []

    def add(self, process):
        self.started.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.started):
            stop_process(process)
        self.started.clear()


def stop_process(process, sig=signal.SIGTERM):
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def read_png(path):
    """48 rows of 84: True where the LCD is dark."""
    from PIL import Image
    with Image.open(path) as image:
        pixels = image.convert("L").load()
        width, height = image.size
        return [[pixels[x, y] < 128 for x in range(width)] for y in range(height)]


def cell_pixels(lcd, column, row):
    """A cell's 48 pixels, row by row; column and row 0-based."""
    return tuple(lcd[row * 8 + y][column * 6 + x] for y in range(8) for x in range(6))


class Simulator:
    """kwelosim --headless on a link, its LCD in a screen file, keys on stdin."""

    def __init__(self, processes, folder, link, *args):
        self.screen = Path(folder) / f"lcd-{time.monotonic_ns()}.png"
        self.log = Path(folder) / f"frames-{time.monotonic_ns()}.log"
        self.link = str(link)
        self.process = processes.add(subprocess.Popen(
            [KWELOSIM, "--headless", "--link", self.link, "--screen", str(self.screen), "--log", str(self.log),
             *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        self.device = device_line(self.process, START_TIMEOUT_S)
        wait_until(lambda: os.path.lexists(self.link))

    def lcd(self):
        for _ in range(20):
            try:
                return read_png(self.screen)
            except (OSError, SyntaxError):
                time.sleep(0.02)  # between the new file and its rename
        return read_png(self.screen)

    def press(self, *keys):
        self.process.stdin.write((" ".join(keys) + "\n").encode())
        self.process.stdin.flush()

    def frames(self):
        if not self.log.exists():
            return []
        return [line for line in self.log.read_text().splitlines() if " RX " in line]

    def stop(self):
        stop_process(self.process)


def config_text(base, drivers, sections):
    """An LCDd config: base (another config's text) with the settings of
    sections put in (replacing its own) and its drivers replaced."""
    out, current, done = [], None, set()

    def rest_of(section):
        done.add(section)
        return [f"{key}={value}" for key, value in sections.get(section, {}).items()
                if f"{section}.{key.lower()}" not in seen]

    seen = set()
    for line in base.splitlines():
        header = re.match(r"\s*\[(\w+)\]", line)
        if header:
            if current is not None:
                out += rest_of(current)
            current = header.group(1).lower()
            out.append(line)
            if current == "server":
                out += [f"Driver={name}" for name in drivers]
            continue
        setting = re.match(r"\s*(\w+)\s*=", line)
        if setting and current is not None:
            key = setting.group(1)
            if current == "server" and key.lower() == "driver":
                continue
            wanted = {k.lower(): v for k, v in sections.get(current, {}).items()}
            if key.lower() in wanted:
                seen.add(f"{current}.{key.lower()}")
                line = f"{key}={wanted[key.lower()]}"
        out.append(line)
    if current is not None:
        out += rest_of(current)
    for section in sections:
        if section not in done:
            out += ["", f"[{section}]"]
            if section == "server":
                out += [f"Driver={name}" for name in drivers]
            out += rest_of(section)
    return "\n".join(out) + "\n"


class Lcdd:
    """LCDd -f with the kwelo driver (and, unless told not to, the text
    driver as the reference) on a free port; its report in a file."""

    def __init__(self, processes, folder, device, *, kwelo=None, server=None, menu=None, text_reference=True,
                 report_level=4, user=None, base_config=None):
        """report_level None keeps the base config's ReportLevel."""
        self.folder = Path(folder)
        self.port = free_port()
        self.report_file = self.folder / f"lcdd-{self.port}.log"
        # LCDd puts DriverPath in front of each File: from the root, both
        # the module of the build and Debian's text driver are found.
        server_settings = {
            "DriverPath": "/",
            "Bind": "127.0.0.1",
            "Port": str(self.port),
            "ReportToSyslog": "no",
            "User": user or pwd.getpwuid(os.geteuid()).pw_name,
            "Foreground": "yes",
            "ServerScreen": "no",
            "WaitTime": "5",
            "Heartbeat": "off",
        }
        if report_level is not None:
            server_settings["ReportLevel"] = str(report_level)
        server_settings.update(server or {})
        kwelo_settings = {"File": os.path.abspath(KWELO_MODULE).lstrip("/"), "Device": str(device)}
        kwelo_settings.update(kwelo or {})
        drivers = ["kwelo", "text"] if text_reference else ["kwelo"]
        sections = {"server": server_settings, "menu": dict(menu or {}), "kwelo": kwelo_settings,
                    "text": {"File": f"{DEBIAN_DRIVERS.lstrip('/')}text.so", "Size": "14x6"}}
        self.config = self.folder / f"LCDd-{self.port}.conf"
        self.config.write_text(config_text(base_config.read_text() if base_config else "", drivers, sections))

        # The text driver prints each frame to its standard output: a
        # terminal, read all along so that LCDd never waits on it.
        master, slave = pty.openpty()
        self._output = bytearray()
        self._lock = threading.Lock()
        with open(self.report_file, "wb") as report:
            self.process = processes.add(subprocess.Popen(
                [LCDD, "-f", "-c", str(self.config)], stdin=subprocess.DEVNULL, stdout=slave, stderr=report))
        os.close(slave)
        self._reader = threading.Thread(target=self._read, args=(master,), daemon=True)
        self._reader.start()
        # LCDd listens before it loads its drivers; the driver's line says
        # it started, where the report level shows it, else the first answer
        # to a client (LCDd serves clients only once its drivers are in).
        if report_level is not None and report_level >= 4:
            started = wait_until(lambda: "kwelo: Kwelo display terminal on" in self.report() or
                                 self.process.poll() is not None)
        else:
            started = wait_until(lambda: self.listening() or self.process.poll() is not None)
            if started and self.process.poll() is None:
                try:
                    self.client().close()
                except (OSError, TimeoutError, ConnectionError):
                    started = False
        if not started or self.process.poll() is not None or not wait_until(self.listening):
            raise RuntimeError("LCDd did not start:\n" + self.report())

    def _read(self, master):
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            with self._lock:
                self._output += chunk
                if len(self._output) > 1 << 20:
                    del self._output[:len(self._output) - (1 << 19)]
        os.close(master)

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def report(self):
        return self.report_file.read_text(errors="replace")

    def text_frames(self, count):
        """The text driver's last whole frames, up to count, oldest first:
        each 6 rows of 14 characters."""
        with self._lock:
            output = self._output.decode("latin-1").replace("\r", "")
        frames = re.findall(r"\+-{14}\+\n((?:\|.{14}\|\n){6})\+-{14}\+", output)
        return [[line[1:15] for line in frame.splitlines()] for frame in frames[-count:]]

    def text_frame(self):
        """The text driver's last whole frame, or None."""
        frames = self.text_frames(1)
        return frames[-1] if frames else None

    def client(self):
        return Client(self.port)

    def stop(self):
        stop_process(self.process)


class Client:
    """One LCDproc protocol connection: replies in order, what LCDd sends of
    its own accord (listen, ignore, key, menuevent) kept aside."""

    ASYNC = ("listen ", "ignore ", "key ", "menuevent ")

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=START_TIMEOUT_S)
        self.buffer = b""
        self.events = []
        self.greeting = self.command("hello")

    def _line(self, timeout):
        give_up = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = give_up - time.monotonic()
            if left <= 0:
                return None
            self.socket.settimeout(left)
            try:
                chunk = self.socket.recv(4096)
            except socket.timeout:
                return None
            if not chunk:
                raise ConnectionError("LCDd closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace")

    def command(self, line, timeout=START_TIMEOUT_S):
        # LCDd hands the bytes to the driver as they come: one byte a cell.
        self.socket.sendall(line.encode("cp1252") + b"\n")
        while True:
            reply = self._line(timeout)
            if reply is None:
                raise TimeoutError(f"no reply to {line!r}")
            if reply.startswith(self.ASYNC):
                self.events.append(reply)
                continue
            return reply

    def expect(self, *lines):
        for line in lines:
            reply = self.command(line)
            assert reply == "success" or reply.startswith("connect "), f"{line!r}: {reply!r}"

    def wait_event(self, wanted, timeout=START_TIMEOUT_S):
        give_up = time.monotonic() + timeout
        while True:
            if wanted in self.events:
                return True
            left = give_up - time.monotonic()
            if left <= 0:
                return False
            line = self._line(left)
            if line is not None:
                self.events.append(line)

    def close(self):
        self.socket.close()


def start_client(processes, program, *args, stdout=None):
    return processes.add(subprocess.Popen([program, *args], stdin=subprocess.DEVNULL,
                                          stdout=stdout or subprocess.DEVNULL, stderr=subprocess.STDOUT))


class Glyphs:
    """The simulated terminal's own characters, as vuvictl prints them: to
    read the text on its LCD back."""

    def __init__(self, processes, folder):
        self.by_pixels = {}
        characters = [chr(code) for code in range(0x21, 0x7F)]
        for start in range(0, len(characters), 84):
            chunk = characters[start:start + 84]
            simulator = Simulator(processes, folder, Path(folder) / f"glyphs-{start}")
            session = []
            for row in range(0, len(chunk), 14):
                text = "".join(chunk[row:row + 14])
                quoted = text.replace("\\", "\\\\").replace('"', '\\"')
                session += [f"text-cursor 0 {row // 14}", f'print -- "{quoted}"']
            subprocess.run([VUVICTL, "--port", simulator.link, "--quiet", "run", "-"],
                           input="\n".join(session).encode(), check=True, timeout=60)
            lcd = simulator.lcd()
            for index, character in enumerate(chunk):
                self.by_pixels[cell_pixels(lcd, index % 14, index // 14)] = character
            simulator.stop()
        self.by_pixels[tuple([False] * 48)] = " "

    def row(self, lcd, row):
        """The row as text; '#' for a cell that is no character."""
        return "".join(self.by_pixels.get(cell_pixels(lcd, column, row), "#") for column in range(14))
