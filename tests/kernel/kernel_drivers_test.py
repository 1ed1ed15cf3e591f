#!/usr/bin/env python3
"""The tool against the kernel's own serial8250 and ftdi_sio drivers: a
Linux guest under QEMU runs the probe (driver_probe.cpp) on a 16550 UART
and on an FTDI adapter, each wired to a kwelosim on this side, and QEMU's
trace shows what reached the lines.

Asserts order and state, never durations: the emulated UART and adapter
transmit instantly. Exit status 77 (skipped) where QEMU cannot run here,
with the reason on stderr."""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest_image  # noqa: E402
import guest_rig  # noqa: E402
import qemu_trace  # noqa: E402

SKIPPED = 77
UART, FTDI = "/dev/ttyS1", "/dev/ttyUSB0"
LINE_SETTINGS = "9600 E 8 1"


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, what, condition, detail=""):
        print(("ok    " if condition else "FAIL  ") + what + ("" if condition else ": " + str(detail)))
        if not condition:
            self.failures.append(what)
        return condition


def describe_pulse(pulse):
    raised, lowered, between = pulse
    text = "DTR %d RTS %d raised, lowered %d writes later" % (raised.value[0], raised.value[1], between)
    if raised.time is not None and lowered.time is not None:
        text += " (%.0f us in the emulator)" % ((lowered.time - raised.time) * 1e6)
    return text


def check_exchange(checks, guest, name, path, events_of, simulator):
    received_before = len(simulator.requests())
    report, line, trace = guest.step("exchange " + path)
    checks.expect(name + ": the tool opens the port", report.get("open") == "ok", line)
    checks.expect(name + ": 9600 8E1 read back (tcgetattr)", report.get("settings") == "9600-8E1", line)
    checks.expect(name + ": HUPCL set, no hardware flow control",
                  report.get("hupcl") == "1" and report.get("crtscts") == "0", line)
    checks.expect(name + ": DTR and RTS low once open (TIOCMGET)", report.get("lines_after_open") == "dtr0,rts0", line)
    checks.expect(name + ": both commands accepted", report.get("results") == "0,0", line)
    # The 16550's register says "transmitter empty" once idle; QEMU's FTDI
    # never reports it (a real FT232 does), so there only an answer counts.
    lsr = report.get("lsr", "")
    print("info  %s: TIOCSERGETLSR after an exchange answers %s" % (name, lsr))
    checks.expect(name + ": TIOCSERGETLSR answers" + (" TEMT once idle" if path == UART else ""),
                  lsr == "0x01" if path == UART else lsr.startswith("0x"), lsr)

    events = events_of(trace)
    if path == UART:
        events = qemu_trace.strip_console_tail(events, line)
        if not checks.expect(name + ": no data after the last modem-line change", events is not None):
            return
    settings = [e.value for e in events if e.kind == "settings"]
    checks.expect(name + ": the driver set " + LINE_SETTINGS, settings and settings[-1] == LINE_SETTINGS, settings)

    pulse = qemu_trace.open_pulse(events)
    if not checks.expect(name + ": open raises the modem lines, the tool lowers them", pulse is not None, events[:10]):
        return
    print("info  %s: open pulse: %s" % (name, describe_pulse(pulse)))
    print("info  %s: the two exchanges took %s ms" % (name, report.get("ms")))
    checks.expect(name + ": the tool's first write to the device after the open lowers the lines", pulse[2] == 0,
                  pulse)
    after_open = events[events.index(pulse[1]):]
    checks.expect(name + ": DTR stays low after the open pulse",
                  not any(e.value[0] for e in qemu_trace.line_states(after_open)), after_open)

    sent = report.get("sent", "").split(",")
    keyed, outside = qemu_trace.windows(after_open)
    checks.expect(name + ": one RTS window per request", len(keyed) == len(sent), (keyed, sent))
    checks.expect(name + ": no data while RTS is down", not outside, outside)
    if path == UART:
        # RTS up before the first byte and down after the last: each window
        # holds exactly its frame.
        checks.expect(name + ": each RTS window holds exactly its request",
                      [bytes(w).hex().upper() for w in keyed] == sent, (keyed, sent))
    else:
        checks.expect(name + ": each RTS window holds its request's transfers", all(keyed), keyed)
    print("info  %s: RTS released %s ms after the last data write (emulator time)"
          % (name, ", ".join("%.1f" % (d * 1e3) for d in qemu_trace.release_delays(after_open))))
    checks.expect(name + ": the terminal received the requests intact",
                  simulator.requests()[received_before:] == sent, simulator.requests()[received_before:])
    lines = qemu_trace.line_states(events)
    checks.expect(name + ": DTR and RTS low after close (HUPCL)",
                  lines and tuple(lines[-1].value) == (False, False), lines[-3:])


def check_kill(checks, guest, name, path, events_of):
    report, line, trace = guest.step("kill " + path)
    checks.expect(name + ": a process keyed the lines and was killed",
                  report.get("keyed") == "1" and report.get("killed") == "1", line)
    events = events_of(trace)
    if path == UART:
        events = qemu_trace.strip_console_tail(events, line) or events
    lines = [tuple(e.value) for e in qemu_trace.line_states(events)]
    keyed = (True, True) in lines
    checks.expect(name + ": DTR and RTS up while the killed process held the port", keyed, lines)
    if keyed:
        after = lines[len(lines) - 1 - lines[::-1].index((True, True)):]
        checks.expect(name + ": DTR and RTS low after SIGKILL (HUPCL)", after[-1] == (False, False), after)


def check_unplug(checks, guest):
    received_before = len(guest.ftdi_sim.requests())
    guest.send("upload " + FTDI)
    # Unplugged once a few chunks have reached the terminal.
    deadline = time.monotonic() + 30
    while len(guest.ftdi_sim.requests()) < received_before + 3:
        if time.monotonic() > deadline:
            raise guest_rig.StepFailed("the upload did not start")
        time.sleep(0.02)
    guest.unplug_ftdi()
    line = guest.wait_line("@done upload", 30)
    report = guest_rig.parse_report(line)
    chunks = int(report.get("chunks", "-1"))
    checks.expect("ftdi_sio: an unplug mid-upload ends it as device gone",
                  report.get("gone") == "1" and 0 < chunks < 32, line)
    checks.expect("ftdi_sio: the gone device is closed at once", report.get("open") == "0", line)
    cpu, wall = int(report.get("cpu_ms", "0")), int(report.get("wall_ms", "0"))
    print("info  ftdi_sio: upload until gone: %d ms CPU in %d ms" % (cpu, wall))
    # A loop that spins on the hung-up descriptor would use all of it.
    checks.expect("ftdi_sio: the upload until gone uses little CPU", cpu <= wall / 2, line)

    guest.replug_ftdi()
    report, line, trace = guest.step("replug " + FTDI)
    checks.expect("ftdi_sio: the replugged adapter comes back as " + FTDI,
                  report.get("present") == "1" and report.get("usb_devices") == FTDI, line)
    checks.expect("ftdi_sio: the next command after the replug works",
                  report.get("result") == "0" and report.get("gone") == "0", line)
    settings = [e.value for e in qemu_trace.ftdi_events(trace) if e.kind == "settings"]
    checks.expect("ftdi_sio: the reopened adapter is set to " + LINE_SETTINGS,
                  settings and settings[-1] == LINE_SETTINGS, settings)


PORT_FIELDS = ["path", "stable_path", "driver", "vid", "pid", "manufacturer", "product", "serial", "in_use_by",
               "accessible", "console", "login"]


def check_ports(checks, guest):
    """The list the tool gives, from the guest's sysfs as the kernel made it."""
    before = len(guest.console)
    report, line, _ = guest.step("ports")
    ports = {}
    for text in guest.console[before:]:
        if text.startswith("@port "):
            fields = dict(zip(PORT_FIELDS, text[len("@port "):].split("\t")))
            ports[fields["path"]] = fields
    for path, port in sorted(ports.items()):
        print("info  ports: " + " | ".join("%s=%s" % (k, port[k]) for k in PORT_FIELDS[1:]).join([path + ": ", ""]))
    checks.expect("ports: both devices listed, and no UART-less ttyS", set(ports) == {"/dev/ttyS0", UART, FTDI},
                  sorted(ports))
    ftdi = ports.get(FTDI, {})
    checks.expect("ports: the FTDI with its driver and USB identity",
                  (ftdi.get("driver"), ftdi.get("vid"), ftdi.get("pid")) == ("ftdi_sio", "0403", "6001"), ftdi)
    checks.expect("ports: the FTDI's names as the device gives them",
                  all(ftdi.get(k, "-") != "-" for k in ("manufacturer", "product", "serial")), ftdi)
    # On a PC the firmware describes the UARTs (PNP0501), and the 8250's PNP
    # driver, "serial", holds them; elsewhere the platform driver does.
    checks.expect("ports: the UART with its driver", ports.get(UART, {}).get("driver") in ("serial", "serial8250"),
                  ports.get(UART))
    # The guest boots with console=ttyS0: the kernel's own lists say so.
    consoles = {path: port.get("console") for path, port in ports.items()}
    checks.expect("ports: ttyS0 is the kernel console, the UART and the FTDI are not",
                  consoles == {"/dev/ttyS0": "1", UART: "0", FTDI: "0"}, consoles)


def run(args, workdir):
    kernel, initramfs = guest_image.prepare(args.cache, args.probe, os.path.join(workdir, "initramfs.cpio"))
    checks = Checks()
    guest = None
    try:
        guest = guest_rig.Guest(kernel, initramfs, args.kwelosim, workdir)
        guest.wait_line("@ready", 120)
        drivers = [("serial8250", UART, qemu_trace.uart_events, guest.uart_sim),
                   ("ftdi_sio", FTDI, qemu_trace.ftdi_events, guest.ftdi_sim)]
        for name, path, events_of, simulator in drivers:
            check_exchange(checks, guest, name, path, events_of, simulator)
            check_kill(checks, guest, name, path, events_of)
        check_unplug(checks, guest)
        check_ports(checks, guest)
        guest.shut_down()
    except guest_rig.StepFailed as error:
        checks.expect("the guest ran every step", False, error)
    finally:
        signal.alarm(0)  # the clean-up runs to its end
        if guest:
            guest.close()
        last_failure = os.path.join(os.path.dirname(os.path.abspath(args.cache)), "last-failure")
        if not checks.failures:
            shutil.rmtree(last_failure, ignore_errors=True)  # not to be taken for this run's
        if guest and (checks.failures or args.keep_logs):
            kept = args.keep_logs or last_failure
            guest.keep_logs(kept)
            print("console, trace and frame logs kept in " + kept)
        if guest and checks.failures:
            print("\n".join("console: " + line for line in guest.console[-15:]))
    return 1 if checks.failures else 0


def time_is_up(*_):
    raise guest_rig.StepFailed("the test's time limit has passed")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--kwelosim", required=True)
    parser.add_argument("--cache", required=True, help="where the kernel package and its unpacked parts stay")
    parser.add_argument("--time-limit", type=float, default=170)
    parser.add_argument("--keep-logs", metavar="DIR", help="keep the trace, console and frame logs here, also on success")
    args = parser.parse_args()
    # A time-out's SIGTERM unwinds through the clean-up like an error.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGALRM, time_is_up)
    signal.alarm(int(args.time_limit))
    if not shutil.which("qemu-system-x86_64"):
        print("SKIP: qemu-system-x86_64 is not installed (scripts/install-deps --kernel)", file=sys.stderr)
        return SKIPPED
    # Beside the cache, so a run killed outright leaves nothing in /tmp and
    # the next run clears it; a socket's path must stay short, though.
    workdir = os.path.join(os.path.dirname(os.path.abspath(args.cache)), "run")
    if len(workdir) > 80:
        workdir = tempfile.mkdtemp(prefix="kernel-drivers-")
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    try:
        return run(args, workdir)
    except guest_image.Unavailable as why:
        print("SKIP: " + str(why), file=sys.stderr)
        return SKIPPED
    except guest_rig.StepFailed as error:  # the time limit, before the guest was up
        print("FAIL  " + str(error))
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
