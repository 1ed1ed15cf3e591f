import os
from typing import Union

from PIL.Image import Image
from luma.core.device import device as _luma_device

from . import Terminal

class device(_luma_device):
    width: int
    height: int
    size: tuple[int, int]
    bounding_box: tuple[int, int, int, int]
    rotate: int
    mode: str
    persist: bool
    def __init__(
        self,
        terminal_or_path: Union[Terminal, str, os.PathLike[str], os.PathLike[bytes]],
        *,
        rotate: int = 0,
        echo: bool = False,
    ) -> None: ...
    @property
    def terminal(self) -> Terminal: ...
    def display(self, image: Image) -> None: ...
    def clear(self) -> None: ...
    def hide(self) -> None: ...
    def show(self) -> None: ...
    def contrast(self, level: int) -> None: ...
    def cleanup(self) -> None: ...
