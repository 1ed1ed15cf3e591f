"""The Python side of make bench's kwelo figures. Prints one number, in
milliseconds:

    python_bench.py import                  importing kwelo
    python_bench.py clear DEVICE RUNS       the median t.clear()
    python_bench.py show DEVICE PICTURE     one t.show(PICTURE, fit=True, dither="floyd-steinberg")
    python_bench.py async-clear DEVICE RUNS the median await t.clear() of an AsyncTerminal
    python_bench.py ten DEVICE ROUNDS       the median of ten awaited clears on one AsyncTerminal
    python_bench.py ten-each DEVICE DEVICE2 ROUNDS   the same on two at once, under asyncio.gather
"""
import asyncio
import sys
import time

start = time.perf_counter()
import kwelo  # noqa: E402  (timed)
imported = time.perf_counter()


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


async def ten_clears(terminal):
    for _ in range(10):
        await terminal.clear()


async def timed_async(mode, arguments):
    devices = arguments[:-1]
    terminals = [kwelo.AsyncTerminal(device) for device in devices]
    try:
        for terminal in terminals:
            for _ in range(3):  # as the C++ side: caches and the simulator's thread warm
                await terminal.clear()
        times = []
        for _ in range(int(arguments[-1])):
            before = time.perf_counter()
            if mode == "async-clear":
                await terminals[0].clear()
            else:
                await asyncio.gather(*(ten_clears(terminal) for terminal in terminals))
            times.append(time.perf_counter() - before)
        return median(times) * 1000
    finally:
        for terminal in terminals:
            await terminal.close()


def main(mode, *arguments):
    if mode == "import":
        return (imported - start) * 1000
    if mode in ("async-clear", "ten", "ten-each"):
        return asyncio.run(timed_async(mode, arguments))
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
