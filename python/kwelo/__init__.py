"""Drive the Kwelo display terminal (84 x 48 LCD, five-key buffer) over its
serial line.

    import kwelo
    with kwelo.Terminal("/dev/ttyUSB0") as t:
        t.clear()
        t.text_page("Hallo Welt")
        t.show("logo.png", fit=True, dither="atkinson")
        keys = t.read_keys()

kwelo.AsyncTerminal is the same for asyncio (await t.clear(), async for key
in t.keys()); kwelo.luma.device makes the terminal a luma.core device.
kwelo.pack and kwelo.unpack convert pictures without a port. Errors of the
line are kwelo.Error and its kinds; argument errors are TypeError and
ValueError, raised before anything is sent. What vuvictl would say about a
text or a picture comes as a UserWarning.
"""
from ._kwelo import HEIGHT, PACKED_SIZE, WIDTH, __version__
from ._errors import DeviceGone, Error, InvalidReply, NoReply, NotOpen, NotSent, PortError, Refused
from ._pictures import pack, unpack
from ._ports import ports
from ._terminal import Terminal
from ._async import AsyncTerminal

__all__ = [
    "Terminal", "AsyncTerminal", "pack", "unpack", "ports",
    "Error", "NoReply", "InvalidReply", "Refused", "DeviceGone", "NotSent", "NotOpen", "PortError",
    "WIDTH", "HEIGHT", "PACKED_SIZE",
]

# help(), repr() and pickle name them where users find them.
for _name in __all__:
    if isinstance(globals()[_name], type) or callable(globals()[_name]):
        globals()[_name].__module__ = __name__
del _name
