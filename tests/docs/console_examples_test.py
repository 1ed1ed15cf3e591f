#!/usr/bin/env python3
"""Runs every ```console example of the given Markdown files and compares
what it prints with what the example shows.

How an example is written so that it is checked:

- It is a fenced block that opens with ```console. Other blocks (```sh,
  plain ```) are not run.
- A line starting with "$ " is a command, run by bash; the lines below it,
  up to the next command, are what it prints, stdout and stderr together,
  in order. One line per command; a pipe, ";" or "&&" within it are fine.
- Each block runs on its own, in a fresh scratch folder that holds a copy
  of docs/examples/, so it names the pictures docs/examples/logo.bmp and so
  on, as from the top of a clone. The built vuvi, vuvictl and kwelosim are
  first on PATH; nothing else from the build or the user's setup is.
  Variables exported in a block last until its end.
- A command ending in "&" runs in the background, as a simulator does
  ("kwelosim --headless --link ttyKWELO &"). The lines below it are the first
  ones it prints, and the next command starts only once they are there, so
  show at least the first one (kwelosim's device path) to wait for it to
  be ready. Background commands are stopped with SIGTERM at the block's end.
  Put links and files into the current folder (ttyKWELO, not /tmp/...), so
  examples running at the same time do not meet.
- Compared line by line, with trailing spaces ignored and these masked on
  both sides: "[123] " at the start of a line (--timestamps) and the number
  in /dev/pts/N.
- A command that shows no output must print none.

    console_examples_test.py --path DIR[:DIR...] --examples DIR FILE.md...
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MARKER = "@@vuvi-example-step@@"
BACKGROUND_WAIT_S = 10
BLOCK_TIMEOUT_S = 120


def blocks_of(markdown):
    """(first line number, lines) of each ```console block."""
    blocks, current, start = [], None, 0
    for number, line in enumerate(markdown.splitlines(), 1):
        stripped = line.strip()
        if current is None and stripped == "```console":
            current, start = [], number + 1
        elif current is not None and stripped.startswith("```"):
            blocks.append((start, current))
            current = None
        elif current is not None:
            current.append(line)
    return blocks


def steps_of(lines):
    """(command, expected lines) of each "$ " line of a block."""
    steps = []
    for line in lines:
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
        elif line.strip():
            raise ValueError(f"output before the first command: {line!r}")
    return steps


def script_of(steps):
    """A bash script that runs the steps and separates their output."""
    out = ["set +e", "exec 2>&1", "background=()"]
    for index, (command, expected) in enumerate(steps):
        out.append(f"printf '%s\\n' '{MARKER}{index}'")
        if command.rstrip().endswith("&") and not command.rstrip().endswith("&&"):
            body = command.rstrip()[:-1]
            log = f"background-{index}.log"
            # Made here: the background shell may open it only after the
            # wait below first looks.
            out.append(f": > {log}")
            out.append(f"{{ {body} ; }} >> {log} 2>&1 &")
            out.append("background+=($!)")
            # Wait until it has printed what the example shows under it.
            out.append(f"for _ in $(seq {BACKGROUND_WAIT_S * 20}); do "
                       f"[ \"$(wc -l < {log})\" -ge {len(expected)} ] && break; sleep 0.05; done")
            out.append(f"head -n {len(expected)} {log}")
        else:
            out.append(command)
    out.append(f"printf '%s\\n' '{MARKER}end'")
    # "$!" is the subshell around a background command, not the program in
    # it; the whole process group (this script's, without job control) is.
    out.append("trap '' TERM; kill -TERM 0 2>/dev/null; wait")
    return "\n".join(out) + "\n"


def masked(line):
    line = re.sub(r"^\[\d+\] ", "[...] ", line.rstrip())
    return re.sub(r"/dev/pts/\d+", "/dev/pts/N", line)


def session_members(session):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == session and fields[0] != "Z":
                pids.append(int(entry))
    return pids


def end_session(leader):
    """Stops every process of the leader's session: SIGTERM, then SIGKILL
    for what is still there after a while."""
    for sig, grace_s in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        deadline = time.monotonic() + grace_s
        for pid in session_members(leader.pid):
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        while session_members(leader.pid) and time.monotonic() < deadline:
            leader.poll()
            time.sleep(0.05)
    leader.wait()


def run_block(steps, examples, path):
    with tempfile.TemporaryDirectory(prefix="vuvi-example-") as scratch:
        shutil.copytree(examples, Path(scratch) / "docs" / "examples")
        environment = {
            "PATH": os.pathsep.join([os.path.abspath(p) for p in path.split(os.pathsep)] + ["/usr/bin", "/bin"]),
            "HOME": scratch,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "TMPDIR": scratch,
        }
        # A session of its own, so that whatever the block starts can be
        # found and ended, also after a timeout or an exception here.
        bash = subprocess.Popen(["bash", "--norc", "--noprofile", "-c", script_of(steps)], text=True,
                                errors="replace", cwd=scratch, env=environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, start_new_session=True)
        try:
            stdout, _ = bash.communicate(timeout=BLOCK_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            stdout = f"{MARKER}timeout\nthe block did not end within {BLOCK_TIMEOUT_S} s\n"
        finally:
            end_session(bash)
    printed = {}
    current = None
    for line in stdout.splitlines():
        if line.startswith(MARKER):
            current = line[len(MARKER):]
            printed[current] = []
        elif current is not None:
            printed[current].append(line)
    return printed


def check_file(markdown_path, examples, path):
    failures = 0
    for first_line, lines in blocks_of(Path(markdown_path).read_text(encoding="utf-8")):
        where = f"{markdown_path}:{first_line}"
        try:
            steps = steps_of(lines)
        except ValueError as error:
            print(f"{where}: {error}")
            failures += 1
            continue
        printed = run_block(steps, examples, path)
        for index, (command, expected) in enumerate(steps):
            got = [masked(line) for line in printed.get(str(index), [])]
            want = [masked(line) for line in expected]
            if got != want:
                failures += 1
                print(f"{where}: $ {command}")
                print("  the example shows:")
                print("".join(f"    {line}\n" for line in want), end="")
                print("  it printed:")
                print("".join(f"    {line}\n" for line in got), end="")
        print(f"{where}: {len(steps)} command(s) checked")
    return failures


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--path", required=True, help="folders of the built programs, first on PATH")
    parser.add_argument("--examples", required=True, help="docs/examples, copied into each scratch folder")
    parser.add_argument("files", nargs="+")
    arguments = parser.parse_args(argv[1:])
    failures = sum(check_file(f, arguments.examples, arguments.path) for f in arguments.files)
    if failures:
        print(f"{failures} example command(s) printed something else than shown")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
