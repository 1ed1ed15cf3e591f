"""The device a starting kwelosim serves, as it prints it: the first line on
its standard output. Shared by the Python module's and the LCDd tests."""
import os
import select
import time


def device_line(process, timeout):
    """Reads the first line of process's stdout, a byte at a time so that
    nothing after it is taken from the pipe; raises RuntimeError when none
    comes within timeout seconds or kwelosim ends first."""
    line = b""
    give_up = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        left = give_up - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            raise RuntimeError("kwelosim printed no device path")
        byte = os.read(process.stdout.fileno(), 1)
        if not byte:
            raise RuntimeError("kwelosim ended: " + process.stderr.read().decode(errors="replace"))
        line += byte
    return line.decode().strip()
