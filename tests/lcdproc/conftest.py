"""Fixtures for the LCDd tests: `processes` reaps whatever a test started,
passed or failed; `glyphs` reads text back from the simulated LCD. Without
LCDd (or the module) every test skips, saying why, and the run ends with
status 77 so that CTest counts it skipped."""
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))
import lcdd_harness  # noqa: E402

_outcomes = {"skipped": 0, "other": 0}


@pytest.fixture
def processes():
    started = lcdd_harness.Processes()
    yield started
    started.stop_all()


@pytest.fixture(scope="session")
def glyphs(tmp_path_factory):
    started = lcdd_harness.Processes()
    try:
        yield lcdd_harness.Glyphs(started, tmp_path_factory.mktemp("glyphs"))
    finally:
        started.stop_all()


def pytest_collection_modifyitems(config, items):
    reason = lcdd_harness.missing_parts()
    if reason:
        for item in items:
            item.add_marker(pytest.mark.skip(reason=reason))


def pytest_runtest_logreport(report):
    if report.when == "call" or (report.when == "setup" and report.skipped):
        _outcomes["skipped" if report.skipped else "other"] += 1


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _outcomes["skipped"] and not _outcomes["other"]:
        session.exitstatus = 77
