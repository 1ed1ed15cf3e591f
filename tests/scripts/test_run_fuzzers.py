"""scripts/run-fuzzers against stand-in fuzz programs that behave as
libFuzzer does towards it: they add an input to the first folder they are
given, print the executions, and for a finding write a file at the artifact
prefix and fail."""
import json
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("VUVI_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
RUNNER = SOURCE / "scripts" / "run-fuzzers"

FAKE_FUZZER = """#!/usr/bin/python3
import json, os, sys
arguments = sys.argv[1:]
folders = [a for a in arguments if not a.startswith("-")]
options = dict(a[1:].split("=", 1) for a in arguments if a.startswith("-"))
with open(os.path.join(os.path.dirname(__file__), "{name}.calls"), "a") as calls:
    calls.write(json.dumps({{"folders": folders, "options": options,
                             "first_empty": not os.listdir(folders[0])}}) + "\\n")
with open(os.path.join(folders[0], "grown"), "w") as grown:
    grown.write("x")
print("stat::number_of_executed_units: 123")
if "{behaviour}" == "breaks":
    with open(options["artifact_prefix"] + "crash-0badc0de", "w") as finding:
        finding.write("the input")
    print("broken: a rule", file=sys.stderr)
    sys.exit(77)
"""


class FuzzBuild:
    def __init__(self, root, targets, runs):
        self.root = root
        self.programs = root / "tests" / "fuzz"
        self.programs.mkdir(parents=True)
        for name, behaviour in targets.items():
            program = self.programs / f"fuzz_{name}"
            program.write_text(FAKE_FUZZER.format(name=name, behaviour=behaviour))
            program.chmod(0o755)
        (self.programs / "fuzz-runs.txt").write_text("".join(f"{name} {count}\n" for name, count in runs.items()))

    def calls(self, name):
        path = self.programs / f"{name}.calls"
        return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []

    def findings(self, name):
        folder = self.root / "fuzz-findings" / name
        return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def run(build, tmp_path, mode, env=None, path_first=None):
    scratch = tmp_path / "tmp"
    scratch.mkdir(exist_ok=True)
    environment = dict(os.environ, TMPDIR=str(scratch), **(env or {}))
    if path_first:
        environment["PATH"] = f"{path_first}:{environment['PATH']}"
    arguments = [str(RUNNER)] + (["--deterministic"] if mode == "deterministic" else []) + [str(build.root)]
    result = subprocess.run(arguments, env=environment, capture_output=True, text=True, timeout=60)
    assert list(scratch.iterdir()) == [], "the runner left its scratch folder behind"
    return result


# mode, targets (name: behaviour), executions table, environment,
# status, lines the output must hold, targets that must have been run.
CASES = {
    "a target that holds": (
        "deterministic", {"holds": "holds"}, {"holds": 500}, {"FUZZ_SEED": "9"},
        0, ["holds", "123 executions", "0 findings"], ["holds"]),
    "a finding fails the run, is kept, and the others still run": (
        "deterministic", {"breaks": "breaks", "holds": "holds"}, {"breaks": 5, "holds": 5}, {},
        1, ["fuzz breaks failed (status 77)", "kept: {root}/fuzz-findings/breaks/crash-0badc0de",
            "tests/fuzz/regressions/<target>/"], ["breaks", "holds"]),
    "a finding in a timed run": (
        "timed", {"breaks": "breaks"}, {}, {"FUZZ_SECONDS": "1"},
        1, ["kept: {root}/fuzz-findings/breaks/crash-0badc0de"], ["breaks"]),
    "a target the table does not name": (
        "deterministic", {"breaks": "breaks", "holds": "holds"}, {"breaks": 5}, {},
        1, ["names no executions for holds"], []),
    "a skipped target is named and not run": (
        "deterministic", {"breaks": "breaks", "holds": "holds"}, {"breaks": 5, "holds": 5}, {"FUZZ_SKIP": "breaks"},
        0, ["breaks           skipped (FUZZ_SKIP)"], ["holds"]),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_verdict_findings_and_output(tmp_path, case):
    mode, targets, runs, env, status, lines, ran = case
    build = FuzzBuild(tmp_path / "build", targets, runs)
    result = run(build, tmp_path, mode, env)
    output = result.stdout + result.stderr
    assert result.returncode == status, output
    for line in lines:
        assert line.format(root=build.root) in output, output
    assert sorted(name for name in targets if build.calls(name)) == ran
    for name, behaviour in targets.items():
        expected = ["crash-0badc0de"] if behaviour == "breaks" and name in ran else []
        assert build.findings(name) == expected


def test_deterministic_runs_start_from_the_same_inputs_with_the_tables_executions(tmp_path):
    build = FuzzBuild(tmp_path / "build", {"holds": "holds"}, {"holds": 4321})
    # A finding of an earlier run, kept for the developer, is not this run's.
    (build.root / "fuzz-findings" / "holds").mkdir(parents=True)
    (build.root / "fuzz-findings" / "holds" / "crash-earlier").write_text("old")
    for _ in range(2):
        result = run(build, tmp_path, "deterministic", {"FUZZ_SEED": "5"})
        assert result.returncode == 0, result.stdout + result.stderr
    calls = build.calls("holds")
    assert [call["first_empty"] for call in calls] == [True, True]
    for call in calls:
        assert call["options"]["seed"] == "5"
        assert call["options"]["runs"] == "4321"
        assert call["options"]["reload"] == "0"
        # What it grows goes to a folder of its own, never into the seeds.
        assert call["folders"][1:] == ["tests/fuzz/corpus/holds"]


def test_without_a_fixed_address_layout_the_compared_values_table_is_off(tmp_path):
    refusing = tmp_path / "bin"
    refusing.mkdir()
    (refusing / "setarch").write_text("#!/bin/sh\necho 'setarch: Operation not permitted' >&2\nexit 1\n")
    (refusing / "setarch").chmod(0o755)
    build = FuzzBuild(tmp_path / "build", {"holds": "holds"}, {"holds": 5})
    result = run(build, tmp_path, "deterministic", path_first=refusing)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "-use_cmp=0" in result.stdout
    assert build.calls("holds")[0]["options"]["use_cmp"] == "0"
