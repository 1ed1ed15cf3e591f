"""Drive the Kwelo display terminal (84 x 48 LCD, five-key buffer) over its serial line."""

import os
from types import TracebackType
from typing import Any, Callable, Literal, Optional, Sequence, Type, TypedDict, Union

__version__: str
WIDTH: int
HEIGHT: int
PACKED_SIZE: int

_Path = Union[str, os.PathLike[str], os.PathLike[bytes]]
_BytesLike = Union[bytes, bytearray, memoryview]
# A path, a PIL image, the 504 packed bytes, or 48 rows of 84 pixels
# (a 2-D buffer of shape (48, 84) or nested sequences; true is black), or
# with grey=True grey levels of any size (0 black, 255 white).
Picture = Union[_Path, _BytesLike, Sequence[Sequence[Any]], Any]
Dither = Literal["floyd-steinberg", "atkinson", "ordered"]
CursorStyle = Literal["off", "underline", "blink"]

class Error(Exception): ...
class NoReply(Error): ...
class InvalidReply(Error): ...
class Refused(Error):
    status: int
    def __init__(self, message: str, status: int) -> None: ...
class DeviceGone(Error): ...
class NotSent(Error): ...
class NotOpen(Error): ...
class PortError(OSError): ...

class Terminal:
    def __init__(self, path: _Path, *, echo: bool = False) -> None: ...
    @property
    def path(self) -> str: ...
    @property
    def echo(self) -> bool: ...
    @property
    def closed(self) -> bool: ...
    on_exchange: Optional[Callable[[bytes, bytes, int, float], object]]
    def close(self) -> None: ...
    def __enter__(self) -> "Terminal": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...
    def reset(self) -> None: ...
    def clear(self) -> None: ...
    def video(self, inverse: bool) -> None: ...
    def cursor_style(self, style: CursorStyle) -> None: ...
    def text_cursor(self, x: int, y: int) -> None: ...
    def graphics_cursor(self, x: int, y: int) -> None: ...
    def print(self, text: str) -> bytes: ...
    def write_graphics(self, data: Union[_BytesLike, Sequence[int]]) -> None: ...
    def read_keys(self) -> bytes: ...
    def show(
        self,
        picture: Picture,
        *,
        fit: bool = False,
        threshold: Optional[int] = None,
        dither: Optional[Dither] = None,
        invert: bool = False,
        grey: bool = False,
        changed: bool = False,
        home: bool = True,
        progress: Optional[Callable[[int, int], object]] = None,
    ) -> int: ...
    def text_page(self, text: str, *, row: int = 0, clear: bool = False) -> None: ...

def pack(
    picture: Picture,
    *,
    fit: bool = False,
    threshold: Optional[int] = None,
    dither: Optional[Dither] = None,
    invert: bool = False,
    grey: bool = False,
) -> bytes: ...
def unpack(data: Union[_BytesLike, Sequence[int]]) -> list[list[bool]]: ...

class _Port(TypedDict):
    path: str
    kind: Literal["serial", "simulated"]
    stable_path: Optional[str]
    driver: Optional[str]
    vid: Optional[str]
    pid: Optional[str]
    manufacturer: Optional[str]
    product: Optional[str]
    serial: Optional[str]
    in_use_by: Optional[str]
    console: Optional[bool]
    login: Optional[str]
    served_by: Optional[str]
    accessible: Optional[bool]
    description: str

def ports(
    *,
    sysfs_root: str = "/sys",
    dev_root: str = "/dev",
    proc_root: str = "/proc",
    simulator_dir: Optional[str] = None,
) -> list[_Port]: ...
