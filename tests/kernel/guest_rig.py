"""A QEMU guest with two serial devices, each wired to a kwelosim on the
host: a 16550 UART (the kernel's serial8250) and an FTDI adapter on xHCI
(ftdi_sio). The guest's console is the first UART on this process's pipes;
the probe in the guest takes one step per line there. QEMU traces every
register write of the UARTs and every control request and bulk transfer of
the adapter to a log, in order.

Everything started here runs in a process group of its own and dies with
this process (PR_SET_PDEATHSIG), so nothing outlives a test that fails, is
interrupted or is killed at its time-out."""

import ctypes
import json
import os
import queue
import select
import shutil
import signal
import socket
import subprocess
import termios
import threading
import time
import tty

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _start(args, **kwargs):
    return subprocess.Popen(args, start_new_session=True, preexec_fn=_die_with_parent, **kwargs)


def _stop(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()


class StepFailed(Exception):
    pass


class Kwelosim:
    """A headless simulated terminal on a pty, logging every frame."""

    def __init__(self, binary, workdir, name, extra=()):
        self.log = os.path.join(workdir, name + "-frames.log")
        self.stderr = open(os.path.join(workdir, name + "-kwelosim.err"), "w")
        self.process = _start([binary, "--headless", "--log", self.log, *extra], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        self.device = self.process.stdout.readline().strip()
        if not self.device:
            raise StepFailed("kwelosim did not start (see %s)" % self.stderr.name)

    def requests(self):
        """The frames received so far, in hex ("034C004F")."""
        try:
            with open(self.log) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        return ["".join(line.split()[2:]).split("[")[0] for line in lines if line.split()[1:2] == ["RX"]]

    def close(self):
        _stop(self.process)
        self.process.stdout.close()
        self.stderr.close()


class Relay(threading.Thread):
    """Bytes both ways between a QEMU socket chardev and a kwelosim pty.

    The emulated devices send as fast as the guest runs, and a guest that
    the host's scheduler holds up leaves gaps inside a frame that a line at
    9600 baud never has (the terminal drops a frame after 20 ms of
    silence): what the guest sends goes on once it has been quiet for a
    moment, in one piece."""

    QUIET = 0.05

    def __init__(self, socket_path, pty_path, stop):
        super().__init__(daemon=True)
        self.socket_path, self.pty_path, self.stop = socket_path, pty_path, stop
        self.error = None

    def run(self):
        try:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            while not self.stop.is_set():
                try:
                    sock.connect(self.socket_path)
                    break
                except (FileNotFoundError, ConnectionRefusedError):
                    time.sleep(0.02)
            pty = os.open(self.pty_path, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(pty, termios.TCSANOW)
            pending, last = b"", 0.0
            try:
                while not self.stop.is_set():
                    ready, _, _ = select.select([sock, pty], [], [], self.QUIET / 5 if pending else 0.1)
                    now = time.monotonic()
                    if sock in ready:
                        data = sock.recv(4096)
                        if not data:
                            return
                        pending, last = pending + data, now
                    if pending and now - last >= self.QUIET:
                        os.write(pty, pending)
                        pending = b""
                    if pty in ready:
                        sock.sendall(os.read(pty, 4096))
            finally:
                os.close(pty)
                sock.close()
        except OSError as error:
            self.error = error


class Guest:
    def __init__(self, kernel, initramfs, kwelosim, workdir):
        self.workdir = workdir
        self.trace = os.path.join(workdir, "trace.log")
        self.console = []  # every line the guest printed
        self._lines = queue.Queue()
        self._stop = threading.Event()
        self._processes = []
        self.uart_sim = self.ftdi_sim = None
        self.qemu = None
        try:
            self.uart_sim = Kwelosim(kwelosim, workdir, "uart")
            self.ftdi_sim = Kwelosim(kwelosim, workdir, "ftdi")
            self._boot(kernel, initramfs)
        except BaseException:
            self.close()
            raise

    def _boot(self, kernel, initramfs):
        uart_sock = os.path.join(self.workdir, "uart.sock")
        ftdi_sock = os.path.join(self.workdir, "ftdi.sock")
        self.qmp_path = os.path.join(self.workdir, "qmp.sock")
        self._qemu_err = open(os.path.join(self.workdir, "qemu.err"), "w")
        self.qemu = _start([
            "qemu-system-x86_64", "-accel", "tcg", "-machine", "pc", "-m", "128", "-nodefaults",
            "-display", "none", "-no-reboot", "-serial", "stdio",
            "-kernel", kernel, "-initrd", initramfs, "-append", "console=ttyS0 loglevel=1 panic=-1",
            "-chardev", "socket,id=uart,path=%s,server=on,wait=off" % uart_sock,
            "-device", "isa-serial,chardev=uart",
            "-chardev", "socket,id=ftdi,path=%s,server=on,wait=off" % ftdi_sock,
            "-device", "qemu-xhci", "-device", "usb-serial,chardev=ftdi,id=ftdi",
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
            # The bulk-out transfers of the FTDI (endpoint 2 out, xHCI
            # endpoint id 4) are its data writes.
            "-trace", "serial_*", "-trace", "usb_serial_*", "-trace", "usb_xhci_xfer_start",
            "-msg", "timestamp=on", "-D", self.trace,
        ], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._qemu_err)
        self._threads = [
            threading.Thread(target=self._read_console, daemon=True),
            Relay(uart_sock, self.uart_sim.device, self._stop),
            Relay(ftdi_sock, self.ftdi_sim.device, self._stop),
        ]
        for thread in self._threads:
            thread.start()
        self._qmp = None
        self._qmp_events = []

    def _read_console(self):
        buffer = b""
        while True:
            data = self.qemu.stdout.read1(4096)
            if not data:
                self._lines.put(None)
                return
            buffer += data
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                text = line.decode("latin-1").rstrip("\r")
                self.console.append(text)
                self._lines.put(text)

    def wait_line(self, prefix, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise StepFailed("no line '%s...' from the guest within %d s" % (prefix, timeout))
            try:
                line = self._lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise StepFailed("the guest stopped before '%s...'" % prefix)
            if line.startswith("@fail"):
                raise StepFailed("guest: " + line)
            if line.startswith(prefix):
                return line

    def trace_size(self):
        try:
            return os.path.getsize(self.trace)
        except FileNotFoundError:
            return 0

    def trace_since(self, offset):
        with open(self.trace, "rb") as f:
            f.seek(offset)
            return f.read().decode("latin-1")

    def send(self, command):
        self.qemu.stdin.write((command + "\n").encode())
        self.qemu.stdin.flush()

    def step(self, command, timeout=30):
        """The probe's report as a dict, its line, and the trace written
        from just before the step to its report."""
        start = self.trace_size()
        self.send(command)
        line = self.wait_line("@done " + command.split()[0], timeout)
        return parse_report(line), line, self.trace_since(start)

    # QMP: one command at a time, events kept for wait_event.
    def qmp(self, command, **arguments):
        if self._qmp is None:
            self._qmp = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self._qmp.connect(self.qmp_path)
            self._qmp_file = self._qmp.makefile("rwb")
            self._qmp_message()  # the greeting
            self.qmp("qmp_capabilities")
        self._qmp_file.write(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
        self._qmp_file.flush()
        while True:
            message = self._qmp_message()
            if "return" in message:
                return message["return"]
            if "error" in message:
                raise StepFailed("QMP %s: %s" % (command, message["error"].get("desc")))

    def _qmp_message(self):
        line = self._qmp_file.readline()
        if not line:
            raise StepFailed("QMP connection closed")
        message = json.loads(line)
        if "event" in message:
            self._qmp_events.append(message)
        return message

    def wait_event(self, name, timeout):
        deadline = time.monotonic() + timeout
        self._qmp.settimeout(timeout)
        while not any(e["event"] == name for e in self._qmp_events):
            if time.monotonic() > deadline:
                raise StepFailed("no QMP event %s within %d s" % (name, timeout))
            self._qmp_message()
        self._qmp.settimeout(None)
        self._qmp_events = [e for e in self._qmp_events if e["event"] != name]

    def unplug_ftdi(self):
        self.qmp("device_del", id="ftdi")
        self.wait_event("DEVICE_DELETED", 20)

    def replug_ftdi(self):
        self.qmp("device_add", driver="usb-serial", chardev="ftdi", id="ftdi")

    def shut_down(self, timeout=20):
        """Asks the probe to end, which powers the guest off."""
        self.send("quit")
        self.wait_line("@done quit", timeout)
        self.qemu.wait(timeout)

    def close(self):
        self._stop.set()
        if self.qemu:
            _stop(self.qemu)
            for stream in (self.qemu.stdin, self.qemu.stdout, self._qemu_err):
                try:
                    stream.close()
                except OSError:
                    pass
        for sim in (self.uart_sim, self.ftdi_sim):
            if sim:
                sim.close()
        if getattr(self, "_qmp", None):
            self._qmp.close()
        for thread in getattr(self, "_threads", []):
            thread.join(2)

    def keep_logs(self, where):
        """The trace, the console and the simulators' logs, for a failure."""
        shutil.rmtree(where, ignore_errors=True)
        shutil.copytree(self.workdir, where, ignore=shutil.ignore_patterns("*.sock"))
        with open(os.path.join(where, "console.log"), "w") as f:
            f.write("\n".join(self.console) + "\n")


def parse_report(line):
    """'@done step a=1 b=x' -> {'a': '1', 'b': 'x'}."""
    report = {}
    for word in line.split()[2:]:
        key, sep, value = word.partition("=")
        if sep:
            report[key] = value
    return report
