"""QEMU's trace of the two serial devices, read back as what happened on
their lines: modem-line states, data written, line settings.

The 16550's events carry no port address, so the console UART's writes mix
with the tested one's; the steps keep the console silent except for the
probe's report line, which ends each step's trace (see strip_console_tail).
"""

import re
from typing import NamedTuple, Optional

_LINE = re.compile(r"^(?:\d+@(?P<time>[\d.]+):)?(?P<event>\w+) (?P<text>.*)$")

# 16550 registers (offsets), as hw/char/serial.c and the kernel name them.
_THR, _LCR, _MCR = 0, 3, 4
_LCR_DLAB = 0x80
_MCR_DTR, _MCR_RTS = 0x01, 0x02
# FTDI vendor requests as QEMU's usb-serial sees them: request type 0x40
# (vendor, device, out) in the high byte.
_FTDI_SET_MODEM_CTRL = 0x4001
_REQUEST_IN = 0x8000  # device to host: asks, changes nothing
_FTDI_DTR, _FTDI_RTS = 0x01, 0x02
# xHCI endpoint id of the adapter's bulk-out endpoint 2: 2 * 2 + 0.
_FTDI_BULK_OUT_EPID = 4


class Event(NamedTuple):
    time: Optional[float]
    kind: str  # "lines", "data", "settings", "other" (any other write to the device)
    value: object  # (dtr, rts); the byte (None where the trace has no bytes); "9600 E 8 1"


def uart_events(trace):
    """What the 16550s' register writes mean, in order."""
    events, lcr = [], 0
    for time, event, text in _parse(trace):
        if event == "serial_write":
            addr, val = (int(x, 16) for x in re.findall(r"0x([0-9a-f]+)", text))
            if addr == _LCR:
                lcr = val
            if addr == _MCR:
                events.append(Event(time, "lines", (bool(val & _MCR_DTR), bool(val & _MCR_RTS))))
            elif addr == _THR and not lcr & _LCR_DLAB:
                events.append(Event(time, "data", val))
            else:
                events.append(Event(time, "other", (addr, val)))
        elif event == "serial_update_parameters":
            m = re.search(r"baudrate=(\d+) parity='(\w)' data=(\d+) stop=(\d+)", text)
            events.append(Event(time, "settings", " ".join(m.groups())))
    return events


def ftdi_events(trace):
    """What the FTDI's control requests and bulk-out transfers mean, in order.
    Its modem-control request changes only the lines its mask names."""
    events, dtr, rts, baud = [], None, None, None
    for time, event, text in _parse(trace):
        if event == "usb_serial_handle_control":
            request, value = (int(x, 16) for x in re.findall(r"0x([0-9a-f]+)", text))
            if request == _FTDI_SET_MODEM_CTRL:
                mask, level = value >> 8, value & 0xFF
                if mask & _FTDI_DTR:
                    dtr = bool(level & _FTDI_DTR)
                if mask & _FTDI_RTS:
                    rts = bool(level & _FTDI_RTS)
                events.append(Event(time, "lines", (dtr, rts)))
            elif not request & _REQUEST_IN:
                events.append(Event(time, "other", (request, value)))
        elif event == "usb_serial_set_baud":
            baud = re.search(r"baud rate (\d+)", text).group(1)
        elif event == "usb_serial_set_data":
            m = re.search(r"parity (\w), data bits (\d+), stop bits (\d+)", text)
            events.append(Event(time, "settings", "%s %s" % (baud, " ".join(m.groups()))))
        elif event == "usb_xhci_xfer_start":
            if int(re.search(r"epid (\d+)", text).group(1)) == _FTDI_BULK_OUT_EPID:
                events.append(Event(time, "data", None))
    return events


def _parse(trace):
    for line in trace.splitlines():
        m = _LINE.match(line)
        if m:
            yield (float(m.group("time")) if m.group("time") else None), m.group("event"), m.group("text")


def strip_console_tail(events, console_line):
    """The events without the console's report line at their end (its
    characters and the CR LF the tty adds), or None when the data at the end
    is not exactly that line: then something else was sent after the step's
    last modem-line change."""
    expected = list((console_line + "\r\n").encode("latin-1"))
    tail = [e for e in events if e.kind == "data"][-len(expected):]
    if [e.value for e in tail] != expected:
        return None
    cut = 0
    for i, event in enumerate(events):
        if event is tail[0]:
            cut = i
            break
    if any(e.kind == "lines" for e in events[cut:]):
        return None
    return events[:cut]


def windows(events):
    """The data written while RTS was up, one list per RTS-up window, and the
    data written while it was down."""
    keyed, outside, current, rts = [], [], None, False
    for event in events:
        if event.kind == "lines":
            now = bool(event.value[1])
            if now and not rts:
                current = []
            if rts and not now:
                keyed.append(current)
                current = None
            rts = now
        elif event.kind == "data":
            (current if rts else outside).append(event.value)
    if current is not None:
        keyed.append(current)
    return keyed, outside


def release_delays(events):
    """Seconds from the last data write of each RTS window to RTS going down,
    in the emulator's time (for the record, never to assert: the emulated
    devices send instantly and the host's load stretches everything)."""
    delays, last_data, rts = [], None, False
    for event in events:
        if event.kind == "data" and rts:
            last_data = event
        elif event.kind == "lines":
            now = bool(event.value[1])
            if rts and not now and last_data and last_data.time is not None and event.time is not None:
                delays.append(event.time - last_data.time)
            if now and not rts:
                last_data = None
            rts = now
    return delays


def line_states(events):
    return [e for e in events if e.kind == "lines"]


def open_pulse(events):
    """The first raise of DTR or RTS and the state that lowers both again:
    (raised event, lowered event, writes to the device between), or None."""
    raised = None
    for i, event in enumerate(events):
        if event.kind != "lines":
            continue
        dtr, rts = event.value
        if raised is None and (dtr or rts):
            raised = i
        elif raised is not None and not dtr and not rts:
            return events[raised], event, i - raised - 1
    return None
