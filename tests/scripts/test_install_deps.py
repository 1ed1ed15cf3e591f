"""scripts/install-deps against stand-ins for dpkg, apt and the service
tools: when it installed lcdproc itself, it disables and stops the LCDd
service that package enabled, and a tool that fails or is missing there
does not fail the run; when lcdproc was there already, the service is left
as the admin has it."""
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("VUVI_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SCRIPT = SOURCE / "scripts" / "install-deps"
SERVICE_TOOLS = ["deb-systemd-helper", "update-rc.d", "invoke-rc.d", "systemctl"]


def stand_ins(folder, missing, service_status):
    """A bin folder: dpkg-query knows every package but those missing,
    apt-get does nothing, sudo runs its command, the service tools log
    their arguments and end with service_status (None: not there)."""
    folder.mkdir()
    log = folder / "calls.log"
    scripts = {
        "dpkg-query": f'for package; do :; done; case " {" ".join(missing)} " in *" $package "*) exit 1 ;; esac; '
                      'printf "install ok installed"',
        "apt-get": 'echo "apt-get $*" >> "$LOG"',
        "sudo": '"$@"',
    }
    if service_status is not None:
        scripts.update({tool: f'echo "{tool} $*" >> "$LOG"; exit {service_status}' for tool in SERVICE_TOOLS})
    for name, body in scripts.items():
        path = folder / name
        path.write_text(f"#!/bin/sh\n{body}\n")
        path.chmod(0o755)
    return log


def run(tmp_path, missing, service_status=0):
    bin_folder = tmp_path / "bin"
    log = stand_ins(bin_folder, missing, service_status)
    # Only the stand-ins and the shell's basics: no real package tool runs.
    basics = tmp_path / "basics"
    basics.mkdir()
    for tool in ("bash", "sh", "grep", "id", "cat", "echo", "printf"):
        real = subprocess.run(["bash", "-c", f"command -v {tool}"], capture_output=True, text=True).stdout.strip()
        if real.startswith("/"):
            (basics / tool).symlink_to(real)
    environment = {"PATH": f"{bin_folder}:{basics}", "LOG": str(log), "HOME": str(tmp_path)}
    result = subprocess.run(["bash", str(SCRIPT)], env=environment, capture_output=True, text=True, timeout=60)
    calls = log.read_text().splitlines() if log.exists() else []
    return result, calls


@pytest.mark.parametrize("service_status", [0, 1, None], ids=["tools work", "tools fail", "tools missing"])
def test_installing_lcdproc_disables_and_stops_its_service(tmp_path, service_status):
    result, calls = run(tmp_path, ["lcdproc", "cmake"], service_status)
    assert result.returncode == 0, result.stdout + result.stderr
    assert any(call.startswith("apt-get install") and " lcdproc" in call for call in calls), calls
    assert "disabling and stopping lcdproc.service" in result.stdout
    if service_status is not None:
        assert "deb-systemd-helper disable lcdproc.service" in calls
        assert "update-rc.d lcdproc disable" in calls
        assert "invoke-rc.d lcdproc stop" in calls or "systemctl stop lcdproc.service" in calls, calls


def test_an_lcdproc_installed_before_keeps_its_service(tmp_path):
    result, calls = run(tmp_path, ["cmake"])
    assert result.returncode == 0, result.stdout + result.stderr
    assert any(call.startswith("apt-get install") for call in calls), calls
    assert not [call for call in calls if call.split()[0] in SERVICE_TOOLS], calls


def test_nothing_missing_installs_nothing(tmp_path):
    result, calls = run(tmp_path, [])
    assert result.returncode == 0, result.stdout + result.stderr
    assert calls == []
