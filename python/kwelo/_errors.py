"""The exceptions of kwelo: Error and its kinds for what became of an
exchange, and PortError for a port that opened but cannot serve."""


class Error(Exception):
    """An exchange with the terminal did not go through; the kinds below tell why."""


class NoReply(Error):
    """No reply came within the time limit (300 ms)."""


class InvalidReply(Error):
    """Bytes came, but not one whole valid reply frame; the message says when
    they were the request itself (an adapter that echoes what it sends)."""


class Refused(Error):
    """The terminal answered with a status other than 00; it is in .status."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status

    def __reduce__(self):
        return (type(self), (str(self), self.status))


class DeviceGone(Error):
    """The device hung up. The next call opens the same path again."""


class NotSent(Error):
    """The frame did not leave: the adapter took only part of it, or it did
    not go out within the write time-out (flow control, a stalled adapter)."""


class NotOpen(Error):
    """The terminal was closed."""


class PortError(OSError):
    """The port opened but cannot serve: it is not a serial device, it refuses
    9600 baud 8E1, or another program holds it."""
