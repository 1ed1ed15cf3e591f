"""The Python side of make bench's kwelo figures. Prints one number, in
milliseconds:

    python_bench.py import                  importing kwelo
    python_bench.py clear DEVICE RUNS       the median t.clear()
    python_bench.py show DEVICE PICTURE     one t.show(PICTURE, fit=True, dither="floyd-steinberg")
"""
import sys
import time

start = time.perf_counter()
import kwelo  # noqa: E402  (timed)
imported = time.perf_counter()


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def main(mode, *arguments):
    if mode == "import":
        return (imported - start) * 1000
    device = arguments[0]
    with kwelo.Terminal(device) as terminal:
        if mode == "clear":
            for _ in range(3):  # as the C++ side: caches and the simulator's thread warm
                terminal.clear()
            times = []
            for _ in range(int(arguments[1])):
                before = time.perf_counter()
                terminal.clear()
                times.append(time.perf_counter() - before)
            return median(times) * 1000
        before = time.perf_counter()
        terminal.show(arguments[1], fit=True, dither="floyd-steinberg")
        return (time.perf_counter() - before) * 1000


if __name__ == "__main__":
    print(f"{main(*sys.argv[1:]):.4f}")
