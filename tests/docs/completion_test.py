#!/usr/bin/env python3
"""Loads vuvictl's bash completion into a plain bash (no bash-completion
package) and checks that it completes what `vuvictl --help` lists: the
command names (also after help), each command's options and values, and
the global options.

    completion_test.py VUVICTL COMPLETION.bash
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from man_pages_test import CHOICES, OPTION, run_help  # noqa: E402

# Completes the words given as arguments, the last one being the word under
# the cursor, as bash does on Tab; prints one candidate a line.
COMPLETE = r'''
source "$COMPLETION" || exit 3
spec=$(complete -p vuvictl 2>/dev/null) || exit 4
function=$(sed -n 's/.* -F \([^ ]*\) .*/\1/p' <<< "$spec")
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$function" vuvictl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


def complete(completion, *words, runtime_dir=None):
    env = {"COMPLETION": completion, "PATH": "/usr/bin:/bin"}
    if runtime_dir:
        env["XDG_RUNTIME_DIR"] = runtime_dir
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "bash", "vuvictl", *words],
                            capture_output=True, text=True, env=env, timeout=30)
    if result.returncode != 0:
        raise SystemExit(f"completing {words}: bash exited {result.returncode}: {result.stderr}")
    return {line for line in result.stdout.splitlines() if line}


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    vuvictl, completion = argv[1], argv[2]
    help = run_help(vuvictl, [])
    problems = []

    def expect(words, wanted):
        got = complete(completion, *words)
        missing = sorted(set(wanted) - got)
        if missing:
            problems.append(f"'vuvictl {' '.join(words)}<Tab>' offers {sorted(got)}, without {missing}")

    expect([""], help.commands)
    # "help COMMAND" is that command's own help.
    expect(["help", ""], [command for command in help.commands if command != "help"])
    expect(["--"], [o for o in help.option_block if o.startswith("--")])
    for command, lines in help.commands.items():
        for line in lines:
            expect([command, "--"], [o for o in OPTION.findall(line) if o.startswith("--")])
            words = line.split("  ")[0].split()
            for i, word in enumerate(words):
                group = CHOICES.search(word)
                if not group:
                    continue
                before = words[i - 1].strip("[") if i else ""
                at = [command, before, ""] if before.startswith("--") else [command, ""]
                expect(at, group.group(1).split("|"))
    # The picture options, with the values --help gives for them.
    lines = help.text.splitlines()
    start = next((i + 1 for i, line in enumerate(lines) if line.endswith("Picture options:")), len(lines))
    for line in lines[start:]:
        if not line.startswith("  "):
            break
        option = OPTION.match(line.strip())
        if not option:
            continue
        for command in ("image", "pack"):
            expect([command, "--"], [option.group(1)])
        group = CHOICES.search(line)
        if group:
            expect(["pack", option.group(1), ""], group.group(1).split("|"))

    # After --port: devices that exist and the running simulators, never a
    # pattern that matched nothing; a simulator that has ended is not offered.
    with tempfile.TemporaryDirectory() as runtime_dir:
        folder = Path(runtime_dir) / "kwelosim"
        folder.mkdir(mode=0o700)
        (folder / str(os.getpid())).symlink_to("/dev/pts/running-simulator")
        (folder / "999999999").symlink_to("/dev/pts/ended-simulator")
        got = complete(completion, "--port", "", runtime_dir=runtime_dir)
        if "/dev/pts/running-simulator" not in got:
            problems.append(f"'vuvictl --port <Tab>' does not offer the running simulator: {sorted(got)}")
        if "/dev/pts/ended-simulator" in got:
            problems.append("'vuvictl --port <Tab>' offers a simulator that has ended")
        patterns = sorted(word for word in got if "*" in word)
        if patterns:
            problems.append(f"'vuvictl --port <Tab>' offers patterns that matched nothing: {patterns}")

    for problem in dict.fromkeys(problems):
        print(f"completion: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
