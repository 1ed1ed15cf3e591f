"""scripts/test-tsan on a machine whose kernel leaves ThreadSanitizer no room:
a limit on the address space makes every TSan program abort at start, as a
high vm.mmap_rnd_bits does. The step must then be skipped, with the reason,
not fail and not build."""
import os
import pathlib
import resource
import subprocess

SOURCE = pathlib.Path(os.environ.get("VUVI_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SCRIPT = SOURCE / "scripts" / "test-tsan"
# Enough for the compiler, far too little for TSan's shadow memory.
ADDRESS_SPACE = 4 << 30


def refusing_machine():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def test_a_machine_that_refuses_tsan_skips_with_the_reason(tmp_path):
    environment = dict(os.environ, TMPDIR=str(tmp_path))
    for arguments, status in (["--probe"], 77), ([], 0):
        build = tmp_path / "build-tsan"
        result = subprocess.run([str(SCRIPT), *arguments, str(build)], env=environment, capture_output=True,
                                text=True, timeout=120, preexec_fn=refusing_machine)
        output = result.stdout + result.stderr
        assert result.returncode == status, output
        assert "test-tsan: skipped: ThreadSanitizer cannot run on this machine: ThreadSanitizer" in output
        assert "vm.mmap_rnd_bits" in output
        assert not build.exists(), "a skipped step configured a tree"
    assert list(tmp_path.iterdir()) == [], "the probe left its scratch folder behind"
