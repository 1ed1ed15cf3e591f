"""kwelo.ports: the machine's serial devices, as vuvictl ports lists them."""
from . import _kwelo


def ports(*, sysfs_root="/sys", dev_root="/dev"):
    """The serial devices of this machine, found from sysfs without opening any:
    a list of dicts with the keys path, stable_path (its /dev/serial/by-id/
    link), driver, vid, pid, manufacturer, product, serial, in_use_by ('' for
    no one) and accessible (this user may open it); None where unknown. The
    roots can name other trees laid out as sysfs and /dev are."""
    return _kwelo.ports(sysfs_root=sysfs_root, dev_root=dev_root)
