"""kwelo.ports: the machine's serial devices, as vuvictl ports lists them."""
from . import _kwelo


def ports(*, sysfs_root="/sys", dev_root="/dev", proc_root="/proc", simulator_dir=None):
    """The serial devices of this machine, found from sysfs without opening
    any, then the simulated terminals (kwelosim) this user runs: a list of
    dicts with the keys path, kind ('serial' or 'simulated'), stable_path (its
    /dev/serial/by-id/ link), driver, vid, pid, manufacturer, product, serial,
    in_use_by ('' for no one), console (the kernel console writes there),
    login (the getty or login shell on it, '' for none), served_by (the
    simulator of a simulated terminal), accessible (this user may open it)
    and description (as vuvictl ports words it); None where unknown. The
    roots can name other trees laid out as sysfs, /dev and /proc are;
    simulator_dir another folder of simulators' registrations than the
    user's own."""
    return _kwelo.ports(sysfs_root=sysfs_root, dev_root=dev_root, proc_root=proc_root, simulator_dir=simulator_dir)
