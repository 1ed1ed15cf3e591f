#!/usr/bin/env python3
"""Checks that a manual page keeps up with its program's --help: every
command the help lists has an entry of its own in the page, naming the
options and values the help gives it; every option in the help's Options
block is an entry's tag; every other option and every listed value
(a|b|c) the help mentions appears in the page. For vuvictl, each command's
own --help is read too.

    man_pages_test.py PROGRAM PAGE.1 [PROGRAM PAGE.1 ...]
"""
import re
import subprocess
import sys
from pathlib import Path

OPTION = re.compile(r"(?<![\w-])(--?[a-zA-Z][\w-]*)")
CHOICES = re.compile(r"(?<![\w|-])([a-z][\w-]*(?:\|[a-z][\w-]*)+)(?![\w|-])")
NAME = re.compile(r"^[a-z][a-z-]*$")

ESCAPES = {"-": "-", "(aq": "'", "(dq": '"', "(mu": "x", "(en": "-", "(em": "-",
           "(rs": "\\", "e": "\\", "&": "", " ": " ", "|": "", "^": ""}


def plain(roff):
    """One line of roff as the reader sees it, without fonts."""
    def escape(match):
        text = match.group(1)
        if text.startswith("f"):
            return ""
        return ESCAPES.get(text, "")
    return re.sub(r"\\(f\(..|f\[[^]]*\]|f.|\(..|[-e& |^])", escape, roff)


def macro_words(arguments):
    return [quoted if bare == "" else bare for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', arguments)]


def flatten(line):
    """A source line as text: alternating-font macros join their words,
    .B and .I keep the spaces, other requests show nothing."""
    if not line.startswith((".", "'")):
        return plain(line)
    match = re.match(r"[.'](\S+)\s*(.*)", line)
    if not match:
        return ""
    name, arguments = match.groups()
    words = [plain(word) for word in macro_words(arguments)]
    if name in ("B", "I", "SM", "SB"):
        return " ".join(words)
    if name in ("BR", "RB", "BI", "IB", "IR", "RI"):
        return "".join(words)
    if name in ("SH", "SS"):
        return " ".join(words)
    return ""


class Page:
    """A manual page's sections, and its entries (.TP: a tag and a body)."""

    def __init__(self, source):
        self.entries = []  # (section, tag, body)
        self.text = []
        section, entry, expect_tag = "", None, False
        for line in source.splitlines():
            if line.startswith(".SH"):
                section = flatten(line)
                entry = None
                continue
            if line.startswith(".TP"):
                expect_tag = True
                continue
            if re.match(r"\.(PP|P|LP|SH|SS)\b", line):
                entry = None
            text = flatten(line)
            self.text.append(text)
            if expect_tag:
                entry = [section, text, ""]
                self.entries.append(entry)
                expect_tag = False
            elif entry is not None:
                entry[2] += " " + text
        self.text = " ".join(self.text)

    def entries_for(self, command):
        return [tag + " " + body for _, tag, body in self.entries if command in tag_names(tag)]

    def tags(self):
        return [tag for _, tag, _ in self.entries]


def tag_names(tag):
    names = []
    for word in re.split(r"[\s,|]+", tag.strip()):
        if not NAME.match(word):
            break
        names.append(word)
    return names


def command_names(synopsis):
    """"reset | cls" names two commands, "video normal|inverse" one."""
    words = synopsis.split()
    names = words[:1]
    while len(words) > len(names) * 2 and words[len(names) * 2 - 1] == "|":
        names.append(words[len(names) * 2])
    return names


def has_word(text, word):
    return re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text) is not None


class Help:
    """What a --help text lists: its commands (each with the words of its
    lines), the options of its Options block, and every option and value
    list mentioned anywhere."""

    def __init__(self, text):
        self.text = text
        self.commands = {}
        self.option_block = []
        block = None
        last = None
        for line in text.splitlines():
            if re.match(r"^\S.*:$", line):
                block = line[:-1]
                last = None
                continue
            if not line.strip():
                block = None
                continue
            if block == "Commands":
                if re.match(r"^  [a-z]", line):
                    last = line.strip()
                    for name in command_names(last.split("  ")[0]):
                        self.commands.setdefault(name, []).append(last)
                elif last is not None and line.startswith("   "):
                    for name in command_names(last.split("  ")[0]):
                        self.commands[name].append(line.strip())
            elif block == "Options" and re.match(r"^  -", line):
                self.option_block += OPTION.findall(line.split("  ")[1])

    def options(self):
        return sorted(set(OPTION.findall(self.text)))

    def choices(self):
        return sorted({value for group in CHOICES.findall(self.text) for value in group.split("|")})


def check(program, page_path):
    name = Path(program).name
    page = Page(Path(page_path).read_text(encoding="utf-8"))
    helps = [run_help(program, [])]
    problems = []
    for command in helps[0].commands:
        own = run_help(program, [command])
        if own.text != helps[0].text:
            helps.append(own)

    for help in helps:
        for command, lines in help.commands.items():
            entries = page.entries_for(command)
            if not entries:
                problems.append(f"command '{command}' has no entry of its own")
                continue
            said = " ".join(entries)
            for line in lines:
                for word in OPTION.findall(line) + [v for g in CHOICES.findall(line) for v in g.split("|")]:
                    if not has_word(said, word):
                        problems.append(f"'{command}' does not mention {word} (help: {line})")
        tags = " ".join(page.tags())
        for option in help.option_block:
            if not has_word(tags, option):
                problems.append(f"option {option} has no entry")
        for word in help.options() + help.choices():
            if not has_word(page.text, word):
                problems.append(f"'{word}' from --help is not in the page")

    for problem in dict.fromkeys(problems):
        print(f"{name}: {page_path}: {problem}", file=sys.stderr)
    return not problems


def run_help(program, words):
    result = subprocess.run([program, *words, "--help"], capture_output=True, text=True,
                            env={"QT_QPA_PLATFORM": "offscreen", "LC_ALL": "C.UTF-8"}, timeout=60)
    if result.returncode != 0:
        raise SystemExit(f"{program} {' '.join(words)} --help exited {result.returncode}: {result.stderr}")
    return Help(result.stdout)


def main(argv):
    pairs = argv[1:]
    if not pairs or len(pairs) % 2:
        raise SystemExit(__doc__)
    ok = True
    for program, page in zip(pairs[::2], pairs[1::2]):
        ok &= check(program, page)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
