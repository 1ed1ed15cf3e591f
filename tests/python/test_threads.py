"""Threads: exchanges run without the GIL, two Terminals work at once on
two threads, and one Terminal used from a second thread refuses it."""
import threading
import time

import kwelo
from conftest import frame


def test_two_terminals_on_two_threads_at_once(kwelosim):
    slow = kwelosim("--response-delay", "200")
    quick = kwelosim()
    failures = []

    def clear_slowly():
        try:
            with kwelo.Terminal(slow.path) as terminal:
                terminal.clear()
        except Exception as error:  # reported by the test, not lost in the thread
            failures.append(error)

    with kwelo.Terminal(quick.path) as terminal:
        worker = threading.Thread(target=clear_slowly)
        worker.start()
        try:
            while not slow.frames() and worker.is_alive():
                time.sleep(0.002)
            # The slow terminal is waiting for its reply, without the GIL:
            # this thread runs, and its own terminal answers meanwhile.
            terminal.clear()
            terminal.read_keys()
            assert worker.is_alive()
        finally:
            worker.join()
    assert failures == []
    assert slow.frames() == [frame("C")]
    assert quick.frames() == [frame("C"), frame("T")]


def test_one_terminal_used_from_a_second_thread_is_refused(sim, terminal):
    inside = threading.Event()
    release = threading.Event()
    refused = []

    def second_thread():
        inside.wait(10)
        for call in (terminal.clear, terminal.close):
            try:
                call()
            except kwelo.Error as error:
                refused.append(error)
        release.set()

    def progress(sent, _):
        if sent == 16:  # the first thread is in the middle of its upload
            inside.set()
            release.wait(10)

    other = threading.Thread(target=second_thread)
    other.start()
    try:
        terminal.show(bytes(504), progress=progress)
    finally:
        release.set()
        inside.set()
        other.join()
    assert len(refused) == 2 and all(type(error) is kwelo.Error for error in refused)
    assert sim.frames() == [frame("s", 0, 0)] + [frame("H", *bytes(16))] * 31 + [frame("H", *bytes(8))]
    terminal.clear()  # free again


def test_the_progress_and_observer_callbacks_may_run_python_threads(sim, terminal):
    # Both take the GIL back; a thread started from them runs and ends.
    seen = []

    def progress(sent, _):
        worker = threading.Thread(target=seen.append, args=(sent,))
        worker.start()
        worker.join()

    terminal.on_exchange = lambda *_: seen.append("exchange")
    terminal.show(bytes(504), home=False, progress=progress)
    assert seen.count("exchange") == 32 and len(seen) == 64
