"""The LCDd driver's figures for `make bench`: Debian's LCDd with kwelo.so
against a paced kwelosim (each byte takes its time on the line), driven by a
client over TCP. Prints one line per figure for vuvi_bench:

    figure<TAB>name<TAB>ratio<TAB>measured<TAB>reference<TAB>goal<TAB>met (yes, no or -)

    lcdd_bench.py TESTS_DIR
"""
import os
import random
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, sys.argv[1])
from lcdd_harness import Glyphs, Lcdd, Processes, Simulator  # noqa: E402

ROUNDS = 20
FRAME_S = 0.125
BUSY_S = 12


def percentile(values, fraction):
    ordered = sorted(values)
    rank = max(1, min(len(ordered), int(-(-fraction * len(ordered) // 1))))
    return ordered[rank - 1]


def figure(name, ratio, measured, reference, goal, met):
    print("\t".join(["figure", name, ratio, measured, reference, goal,
                     "-" if met is None else ("yes" if met else "no")]))


def log_lines(simulator, start):
    lines = simulator.log.read_text().splitlines()
    return lines[start:], len(lines)


def update_on_the_line(lines):
    """The drawing exchanges among log lines (key reads left out): their
    number, and the time from the first request to the last reply."""
    first = last = None
    count = 0
    request_is_key_read = False
    for line in lines:
        parts = line.split()
        if len(parts) < 3 or parts[1] not in ("RX", "TX"):
            continue
        if parts[1] == "RX":
            request_is_key_read = parts[3] == "54"
            if request_is_key_read:
                continue
            count += 1
            if first is None:
                first = float(parts[0]) - (len(parts) - 2) * 11 / 9600  # its first byte
        elif not request_is_key_read and first is not None:
            last = float(parts[0])
    return count, (last - first) * 1000 if first is not None and last is not None else None


def shown_when(simulator, glyphs, rows):
    """The moment the screen file first shows these rows (text by row
    number): its changes looked for every millisecond, each read once."""
    seen = None
    give_up = time.monotonic() + 5
    while time.monotonic() < give_up:
        try:
            stamp = os.stat(simulator.screen).st_mtime_ns
        except FileNotFoundError:
            stamp = None
        now = time.monotonic()
        if stamp != seen:
            seen = stamp
            lcd = simulator.lcd()
            if all(glyphs.row(lcd, row).startswith(text) for row, text in rows.items()):
                return now
        time.sleep(0.001)
    raise RuntimeError("the LCD did not show " + repr(rows))


def measure_updates(processes, folder, glyphs):
    simulator = Simulator(processes, folder, Path(folder) / "ttyBENCH", "--paced")
    lcdd = Lcdd(processes, folder, simulator.link, text_reference=False)
    client = lcdd.client()
    client.expect("screen_add s", "screen_set s -priority foreground -heartbeat off")
    for row in range(1, 7):
        client.expect(f"widget_add s r{row} string")
    pause = random.Random(7)

    def settle():
        # LCDd's next frame comes anywhere from 0 to 125 ms later.
        time.sleep(0.4 + pause.uniform(0, FRAME_S))
        return log_lines(simulator, 0)[1]

    def on_the_line(start_line):
        time.sleep(0.2)
        return update_on_the_line(log_lines(simulator, start_line)[0])

    # One row: from the widget_set to the LCD showing it, and the line's part.
    one_row, one_row_line, one_row_exchanges = [], [], []
    for round_ in range(ROUNDS):
        start_line = settle()
        text = f"Load {round_ * 7 % 100:3d}.{round_ % 10}"
        started = time.monotonic()
        client.expect(f"widget_set s r3 1 3 {{{text}}}")
        one_row.append((shown_when(simulator, glyphs, {2: text}) - started) * 1000)
        count, line_ms = on_the_line(start_line)
        one_row_exchanges.append(count)
        one_row_line.append(line_ms)

    # The whole screen: every row new.
    whole, whole_line, whole_exchanges = [], [], []
    for round_ in range(ROUNDS // 2):
        start_line = settle()
        rows = [f"{chr(65 + (round_ + row) % 26) * 3}{round_:02d} row {row}.{round_ % 10}{'=' * 3}"[:14]
                for row in range(1, 7)]
        started = time.monotonic()
        for row, text in enumerate(rows, 1):
            client.expect(f"widget_set s r{row} 1 {row} {{{text}}}")
        whole.append((shown_when(simulator, glyphs, dict(enumerate(rows))) - started) * 1000)
        count, line_ms = on_the_line(start_line)
        whole_exchanges.append(count)
        whole_line.append(line_ms)
    return (one_row, one_row_line, one_row_exchanges), (whole, whole_line, whole_exchanges)


def measure_frame_interval(processes, folder):
    """LCDd's frames, as its text driver prints them, while a client changes
    the whole screen faster than the line can take it."""
    simulator = Simulator(processes, folder, Path(folder) / "ttyBUSY", "--paced")
    lcdd = Lcdd(processes, folder, simulator.link)
    client = lcdd.client()
    client.expect("screen_add s", "screen_set s -priority foreground -heartbeat off")
    for row in range(1, 7):
        client.expect(f"widget_add s r{row} string")
    frames = []
    seen = [0]
    stop = threading.Event()

    def watch():
        while not stop.is_set():
            with lcdd._lock:
                count = lcdd._output.count(b"+--------------+\r\n|")
            if count > seen[0]:
                frames.extend([time.monotonic()] * (count - seen[0]))
                seen[0] = count
            time.sleep(0.001)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    ends = time.monotonic() + BUSY_S
    n = 0
    while time.monotonic() < ends:
        n += 1
        for row in range(1, 7):
            client.expect(f"widget_set s r{row} 1 {row} {{{n:06d}{row} busy }}")
        time.sleep(0.04)
    stop.set()
    watcher.join()
    return [(b - a) * 1000 for a, b in zip(frames[1:], frames[2:])]


def main():
    processes = Processes()
    try:
        with tempfile.TemporaryDirectory() as folder:
            glyphs = Glyphs(processes, folder)
            (one, one_line, one_count), (whole, whole_line, whole_count) = measure_updates(processes, folder,
                                                                                            glyphs)
            processes.stop_all()
            line_median = statistics.median(one_line)
            worst_count = max(one_count)
            figure("LCDd: one row's widget_set, the line's part",
                   f"{line_median:.1f} ms", f"median of {ROUNDS}, {worst_count} exchanges at most "
                   f"(p90 {percentile(one_line, 0.9):.1f} ms)",
                   "first request byte to last reply byte, paced kwelosim", "≤ 2 exchanges, ≤ 80 ms",
                   worst_count <= 2 and line_median <= 80)
            figure("LCDd: one row's widget_set to the LCD showing it",
                   f"{statistics.median(one):.1f} ms",
                   f"median of {ROUNDS} (p90 {percentile(one, 0.9):.1f} ms), LCDd's wait for its next frame "
                   "(0 to 125 ms) included", "client's success to kwelosim's screen file", "", None)
            figure("LCDd: the whole screen changed",
                   f"{statistics.median(whole_line):.1f} ms",
                   f"median of {len(whole)}, {max(whole_count)} exchanges at most; "
                   f"widget_set to shown {statistics.median(whole):.1f} ms",
                   "six rows of text, paced kwelosim", "", None)

            intervals = measure_frame_interval(processes, folder)
            p99 = percentile(intervals, 0.99)
            figure("LCDd's frame interval while the line is busy / 125 ms",
                   f"{p99 / (FRAME_S * 1000):.3f}",
                   f"p99 {p99:.1f} ms, median {statistics.median(intervals):.1f} ms of {len(intervals)} frames",
                   "LCDd's 8 frames a second", "≤ 1.1", p99 <= 1.1 * FRAME_S * 1000)
    finally:
        processes.stop_all()


if __name__ == "__main__":
    main()
