"""Every example program of docs/library.md, run against kwelosim: the
```python ones under the module's Python, the ```cpp ones compiled against
the built library. Each runs in a scratch folder holding docs/examples/,
with the device path (a link named ttyKWELO there) as its argument, and
must print the ```text block that follows it, if there is one.

The HTML comment above a program says how it is run:
  <!-- example -->                         it ends by itself, exit status 0
  <!-- example: keys down ok -->           these keys are pressed once it runs
  <!-- example: interrupt after N frames --> stopped with SIGINT once kwelosim
                                            has received N frames
"""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
LIBRARY_MD = SOURCE / "docs" / "library.md"
RUN_TIMEOUT_S = 60


def examples():
    """(line, language, code, how, expected lines or None) for each example."""
    text = LIBRARY_MD.read_text(encoding="utf-8")
    pattern = re.compile(r"<!-- example(?::\s*(?P<how>[^>]*?))?\s*-->\s*\n```(?P<language>\w+)\n(?P<code>.*?)```\n"
                         r"(?:\s*```text\n(?P<output>.*?)```\n)?", re.S)
    found = []
    for match in pattern.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        output = match.group("output")
        found.append(pytest.param(match.group("language"), match.group("code"), match.group("how") or "",
                                  None if output is None else output.splitlines(), id=f"library.md:{line}"))
    return found


def test_every_program_in_the_document_is_marked_as_an_example():
    text = LIBRARY_MD.read_text(encoding="utf-8")
    programs = len(re.findall(r"^```(?:python|cpp)$", text, re.M))
    assert programs == len(examples()) >= 6


def build_cpp(code, folder):
    source, program = folder / "example.cpp", folder / "example"
    source.write_text(code)
    include_dirs = [d for d in os.environ.get("KWELO_INCLUDE_DIRS", "").split(":") if d]
    library = os.environ.get("KWELO_LIBRARY")
    if not library:
        pytest.skip("KWELO_LIBRARY not given: run through CTest")
    command = [os.environ.get("CXX", "c++"), "-std=c++20", "-Wall", "-Wextra", "-Werror", str(source), "-o",
               str(program), *("-I" + d for d in include_dirs), library,
               "-Wl,-rpath," + str(pathlib.Path(library).parent)]
    compiled = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    assert compiled.returncode == 0, compiled.stdout
    return [str(program)]


def frame_count(sim):
    return len(sim.frames())


@pytest.mark.parametrize("language, code, how, expected", examples())
def test_example(kwelosim, tmp_path, language, code, how, expected):
    shutil.copytree(SOURCE / "docs" / "examples", tmp_path / "docs" / "examples")
    sim = kwelosim(link=tmp_path / "ttyKWELO")
    if language == "python":
        if "import kwelo.luma" in code:
            pytest.importorskip("luma.core")
        (tmp_path / "example.py").write_text(code)
        command = [sys.executable, "example.py"]
    else:
        command = build_cpp(code, tmp_path)
    program = subprocess.Popen(command + ["ttyKWELO"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    try:
        keys = re.fullmatch(r"keys (.+)", how)
        interrupt = re.fullmatch(r"interrupt after (\d+) frames", how)
        if keys:
            sim.press(*keys.group(1).split())
        if interrupt:
            give_up = time.monotonic() + RUN_TIMEOUT_S
            while frame_count(sim) < int(interrupt.group(1)) and program.poll() is None:
                assert time.monotonic() < give_up, "the example sent too few frames"
                time.sleep(0.05)
            program.send_signal(signal.SIGINT)
        out, err = program.communicate(timeout=RUN_TIMEOUT_S)
    finally:
        if program.poll() is None:
            program.kill()
            program.communicate()
    assert program.returncode in ((0, -signal.SIGINT) if interrupt else (0,)), err
    assert err == "" or interrupt, err
    if expected is not None:
        assert [line.rstrip() for line in out.splitlines()] == expected
    if interrupt:
        assert frame_count(sim) >= int(interrupt.group(1))
