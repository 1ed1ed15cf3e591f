"""The test guest: Debian's current kernel, the USB serial modules it needs,
and an initramfs of busybox, the modules, the probe and an init script.

The kernel package is fetched with apt-get download and unpacked with
dpkg-deb into a cache directory, once per package name; it is never
installed (that would rebuild the host's initramfs)."""

import glob
import lzma
import os
import bz2
import shutil
import struct
import subprocess
import tempfile
import zlib

METAPACKAGE = "linux-image-amd64"
# What the probe needs: the xHCI controller QEMU's usb-serial hangs off, and
# the FTDI driver. Their dependencies come from modules.dep.
WANTED_MODULES = ["xhci-pci", "ftdi_sio"]


class Unavailable(Exception):
    """The guest cannot be put together here; the message says why."""


def _run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def kernel_package():
    """The package linux-image-amd64 depends on today, e.g. linux-image-6.1.0-58-amd64."""
    try:
        out = _run(["apt-cache", "depends", METAPACKAGE]).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key.endswith("Depends") and value.strip().startswith("linux-image-"):
            return value.strip()
    return None


def fetch_kernel_deb(cache):
    """The kernel package's .deb in cache, downloaded when not there yet.
    Offline, the newest one cached earlier does."""
    os.makedirs(cache, exist_ok=True)
    package = kernel_package()
    if package:
        cached = sorted(glob.glob(os.path.join(cache, package + "_*.deb")))
        if cached:
            return cached[-1]
        # Into a directory of its own first, so a broken download is never
        # taken for a cached one.
        with tempfile.TemporaryDirectory(dir=cache) as partial:
            try:
                _run(["apt-get", "download", package], cwd=partial)
                debs = glob.glob(os.path.join(partial, "*.deb"))
                if debs:
                    target = os.path.join(cache, os.path.basename(debs[0]))
                    os.replace(debs[0], target)
                    return target
            except (OSError, subprocess.CalledProcessError):
                pass
    cached = sorted(glob.glob(os.path.join(cache, "linux-image-*.deb")), key=os.path.getmtime)
    if cached:
        return cached[-1]
    if not package:
        raise Unavailable("apt-cache cannot resolve %s (no package lists?) and nothing is cached" % METAPACKAGE)
    raise Unavailable("apt-get download %s failed (no network?) and nothing is cached in %s" % (package, cache))


# Compressed kernels as scripts/extract-vmlinux finds them: the first place
# where a known compression's magic starts a stream that unpacks to an ELF.
def _unxz(data):
    return lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data)


def _ungzip(data):
    return zlib.decompressobj(31).decompress(data)


def _unbzip2(data):
    return bz2.BZ2Decompressor().decompress(data)


def _unzstd(data):
    if not shutil.which("zstd"):
        raise ValueError("no zstd")
    return subprocess.run(["zstd", "-dc"], input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


_COMPRESSIONS = [
    (b"\xfd7zXZ\x00", _unxz),
    (b"\x1f\x8b\x08", _ungzip),
    (b"\x28\xb5\x2f\xfd", _unzstd),
    (b"BZh", _unbzip2),
]


def extract_vmlinux(vmlinuz):
    """The uncompressed ELF kernel inside a bzImage, or None."""
    with open(vmlinuz, "rb") as f:
        data = f.read()
    for magic, unpack in _COMPRESSIONS:
        start = data.find(magic)
        while start >= 0:
            try:
                out = unpack(data[start:])
                if out[:4] == b"\x7fELF":
                    return out
            except (lzma.LZMAError, zlib.error, OSError, ValueError, EOFError):
                pass
            start = data.find(magic, start + 1)
    return None


def _module_order(modules_dep, wanted):
    """Module files (relative to the version's directory) in load order:
    each after everything it depends on."""
    deps = {}
    with open(modules_dep) as f:
        for line in f:
            target, _, rest = line.partition(":")
            deps[target.strip()] = rest.split()
    by_name = {}
    for path in deps:
        name = os.path.basename(path).split(".ko")[0]
        by_name[name.replace("_", "-")] = path
    order = []

    def visit(path):
        if path in order:
            return
        for dep in deps.get(path, []):
            visit(dep)
        order.append(path)

    for name in wanted:
        path = by_name.get(name.replace("_", "-"))
        if not path:
            raise Unavailable("the kernel package has no module %s" % name)
        visit(path)
    return order


def _read_module(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".xz"):
        return lzma.decompress(data)
    if path.endswith(".gz"):
        return zlib.decompress(data, 31)
    if path.endswith(".zst"):
        out = _unzstd(data)
        if not out:
            raise Unavailable("cannot unpack %s (zstd missing)" % path)
        return out
    return data


def unpack_kernel(deb, cache):
    """A directory with the guest's kernel (vmlinux, or vmlinuz where it
    cannot be unpacked) and modules/ with the modules and their load order.
    Made once per package."""
    name = os.path.basename(deb)[: -len(".deb")]
    target = os.path.join(cache, name)
    if os.path.exists(os.path.join(target, "modules", "order")):
        return target
    shutil.rmtree(target, ignore_errors=True)
    with tempfile.TemporaryDirectory(dir=cache) as work:
        root = os.path.join(work, "root")
        _run(["dpkg-deb", "-x", deb, root])
        vmlinuz = glob.glob(os.path.join(root, "boot", "vmlinuz-*"))
        versions = os.listdir(os.path.join(root, "lib", "modules"))
        if not vmlinuz or len(versions) != 1:
            raise Unavailable("%s holds no kernel and modules as expected" % deb)
        version_dir = os.path.join(root, "lib", "modules", versions[0])
        if not os.path.exists(os.path.join(version_dir, "modules.dep")):
            # The package leaves modules.dep to depmod at installation.
            _run(["busybox", "depmod", "-b", root, versions[0]])
        order = _module_order(os.path.join(version_dir, "modules.dep"), WANTED_MODULES)
        staged = os.path.join(work, "image")
        os.makedirs(os.path.join(staged, "modules"))
        names = []
        for path in order:
            base = os.path.basename(path)
            base = base[: base.index(".ko")] + ".ko"
            with open(os.path.join(staged, "modules", base), "wb") as f:
                f.write(_read_module(os.path.join(version_dir, path)))
            names.append(base)
        with open(os.path.join(staged, "modules", "order"), "w") as f:
            f.write("\n".join(names) + "\n")
        vmlinux = extract_vmlinux(vmlinuz[0])
        if vmlinux:
            with open(os.path.join(staged, "vmlinux"), "wb") as f:
                f.write(vmlinux)
        else:
            shutil.copy(vmlinuz[0], os.path.join(staged, "vmlinuz"))
        os.replace(staged, target)
    return target


def kernel_file(image_dir):
    for name in ("vmlinux", "vmlinuz"):
        path = os.path.join(image_dir, name)
        if os.path.exists(path):
            return path
    raise Unavailable("no kernel in %s" % image_dir)


def _is_static(path):
    """An ELF executable without a program interpreter runs in the bare guest."""
    with open(path, "rb") as f:
        header = f.read(64)
        if header[:4] != b"\x7fELF" or header[4] != 2:
            return False
        phoff, = struct.unpack_from("<Q", header, 32)
        phentsize, phnum = struct.unpack_from("<HH", header, 54)
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            kind, = struct.unpack("<I", f.read(4))
            if kind == 3:  # PT_INTERP
                return False
    return True


INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /run/lock /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
while read -r module; do
  insmod "/modules/$module" || echo "@fail insmod $module"
done </modules/order
# The FTDI enumerates a moment after its driver is in.
i=0
while [ ! -e /dev/ttyUSB0 ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
# The host's steps must not echo into the trace of the first UART.
stty -echo
/probe
poweroff -f
"""


def build_initramfs(image_dir, probe, out_path):
    """An uncompressed newc cpio: unpacking it costs the guest nothing."""
    busybox = shutil.which("busybox")
    if not busybox or not _is_static(os.path.realpath(busybox)):
        raise Unavailable("no static busybox (package busybox-static)")
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "bin"))
        shutil.copy(busybox, os.path.join(tree, "bin", "busybox"))
        shutil.copytree(os.path.join(image_dir, "modules"), os.path.join(tree, "modules"))
        shutil.copy(probe, os.path.join(tree, "probe"))
        if shutil.which("strip"):
            subprocess.run(["strip", os.path.join(tree, "probe")], check=False)
        with open(os.path.join(tree, "init"), "w") as f:
            f.write(INIT)
        os.chmod(os.path.join(tree, "init"), 0o755)
        names = subprocess.run(["find", "."], cwd=tree, check=True, stdout=subprocess.PIPE).stdout
        with open(out_path, "wb") as out:
            subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=tree, input=names, stdout=out, check=True)
    return out_path


def prepare(cache, probe, initramfs_path):
    """(kernel, initramfs) ready to boot."""
    for tool in ("apt-cache", "dpkg-deb", "cpio", "busybox"):
        if not shutil.which(tool):
            raise Unavailable("%s is missing (scripts/install-deps --kernel)" % tool)
    if not _is_static(probe):
        raise Unavailable("%s is not linked statically" % probe)
    image_dir = unpack_kernel(fetch_kernel_deb(cache), cache)
    return kernel_file(image_dir), build_initramfs(image_dir, probe, initramfs_path)
