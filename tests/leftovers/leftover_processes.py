#!/usr/bin/env python3
"""Fails when a process started from the build tree is still running after
the tests: a program built there, or a script run from there or from the
tests' sources. It names each one (its working folder shows which test left
it) and then ends it, so that the next run starts clean. Processes that ran
before the tests began (a developer's window, a simulator left open) are
noted at the start and left alone.

    leftover_processes.py note BUILD_DIR SOURCE_DIR FILE    before the tests
    leftover_processes.py check BUILD_DIR SOURCE_DIR FILE   after them
"""
import os
import signal
import sys
import time

GRACE_S = 3  # a program told to stop a moment ago may still be on its way out


def ancestors():
    pids, pid = set(), os.getpid()
    while pid > 1:
        pids.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as stat:
                pid = int(stat.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            break
    return pids


def link(pid, name):
    try:
        return os.readlink(f"/proc/{pid}/{name}").removesuffix(" (deleted)")
    except OSError:
        return ""


def start_time(pid):
    """When the process started, in clock ticks since boot: with the pid, it
    tells a process from a later one that got the same number."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return ""


def started_from(prefixes, program_prefixes):
    """{(pid, start time): description} of the processes whose program or
    script lies under one of the folders."""
    found, skip = {}, ancestors()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in skip:
            continue
        pid = int(entry)
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        exe = link(pid, "exe")
        # The interpreter's script: the first argument that is no option.
        script = next((a for a in argv[1:2] if not a.startswith("-")), "")
        if exe.startswith(program_prefixes) or script.startswith(prefixes):
            found[(pid, start_time(pid))] = (
                f"pid {pid}: {' '.join(argv) or exe} (working folder {link(pid, 'cwd') or '?'})")
    return found


def main(argv):
    if len(argv) != 5 or argv[1] not in ("note", "check"):
        raise SystemExit(__doc__)
    build = os.path.realpath(argv[2]) + "/"
    tests = os.path.realpath(argv[3]) + "/tests/"
    notes = argv[4]
    if argv[1] == "note":
        with open(notes, "w") as out:
            for pid, started in started_from((build, tests), (build,)):
                out.write(f"{pid} {started}\n")
        return 0
    try:
        with open(notes) as noted:
            before = {tuple(line.split()) for line in noted if line.strip()}
    except OSError:
        before = set()
    deadline = time.monotonic() + GRACE_S
    while True:
        left = {key: text for key, text in started_from((build, tests), (build,)).items()
                if (str(key[0]), key[1]) not in before}
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    if not left:
        return 0
    print(f"{len(left)} process(es) started from {build} outlived the tests:", file=sys.stderr)
    for description in left.values():
        print(f"  {description}", file=sys.stderr)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid, _ in left:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        time.sleep(1)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
