"""kwelo.AsyncTerminal against kwelosim: the calls of Terminal as
coroutines, with its frames, results, errors and argument checks; the event
loop never waits for the line; cancelling; the key streams; closing."""
import asyncio
import gc
import inspect
import os
import signal
import subprocess
import sys
import threading
import warnings

import pytest

import calls
import kwelo
from conftest import frame

TIMEOUT_S = 30


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, TIMEOUT_S))


def on(path, coroutine_function, **options):
    """Runs coroutine_function(terminal) on an AsyncTerminal opened at path."""
    async def main():
        async with kwelo.AsyncTerminal(path, **options) as terminal:
            return await coroutine_function(terminal)
    return run(main())


@pytest.mark.parametrize("call, sent", calls.SENT)
def test_each_method_sends_its_frame(sim, call, sent):
    on(sim.path, call)
    assert sim.frames() == [sent]


def test_each_method_returns_what_terminals_does(kwelosim):
    sim = kwelosim("--key", "1", "--key", "up")

    async def calls_(t):
        return [await t.read_keys(), await t.print("Grüße"), await t.show(bytes(504)), await t.clear(),
                await t.text_page("Hallo", row=5), await t.show(bytes(504), changed=True)]
    assert on(sim.path, calls_) == [bytes([0x31, 0x1E, 0, 0, 0]), "Grüße".encode("cp1252"), 33, None, None, 33]


@pytest.mark.parametrize("call, error, words", calls.REFUSED)
def test_bad_arguments_are_refused_before_anything_is_queued(sim, call, error, words):
    async def refused(t):
        with pytest.raises(error, match=words):
            result = call(t)
            if inspect.isawaitable(result):
                await result
    on(sim.path, refused)
    assert sim.frames() == []


def test_warnings_name_the_callers_line_and_come_before_anything_is_queued(sim):
    async def warned(t):
        with pytest.warns(UserWarning, match="'ω'") as caught:
            assert await t.print("ω=1") == b"?=1"
        assert caught[0].filename == __file__
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(UserWarning):
                await t.text_page("☃")
    on(sim.path, warned)
    assert sim.frames() == [frame("P", *b"?=1")]


@pytest.mark.parametrize("fault, error, words", [
    ("2:noreply", kwelo.NoReply, "no reply within 300 ms"),
    ("2:garbage", kwelo.InvalidReply, "invalid reply"),
    ("2:status=07", kwelo.Refused, "terminal status 07"),
    ("2:hangup", kwelo.DeviceGone, "device gone"),
])
def test_a_failed_exchange_raises_the_error_terminal_raises(kwelosim, fault, error, words):
    sim = kwelosim("--fault", fault)

    async def failing(t):
        await t.clear()
        with pytest.raises(error, match=words):
            await t.clear()
        if error is not kwelo.DeviceGone:
            await t.clear()  # the next one goes through again
    on(sim.path, failing)


@pytest.mark.parametrize("name, content, error", [
    ("ttyNONE", None, FileNotFoundError),
    ("plain-file", b"", kwelo.PortError),
])
def test_opening_fails_as_terminals_does(tmp_path, name, content, error):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(error) as raised:
        kwelo.AsyncTerminal(path)
    assert raised.value.filename == str(path)


def test_requests_of_many_tasks_run_in_the_order_made(sim):
    async def many(t):
        return await asyncio.gather(t.clear(), t.text_cursor(1, 2), t.print("a"), t.read_keys(), t.print("b"))
    assert on(sim.path, many) == [None, None, b"a", bytes(5), b"b"]
    assert sim.frames() == [frame("C"), frame("S", 1, 2), frame("P", *b"a"), frame("T"), frame("P", *b"b")]


def test_the_event_loop_runs_while_the_line_is_busy(kwelosim):
    sim = kwelosim("--response-delay", "200")
    ticks = []

    async def ticking():
        while True:
            ticks.append(1)
            await asyncio.sleep(0.01)

    async def busy(t):
        ticker = asyncio.ensure_future(ticking())
        await t.clear()
        ticker.cancel()
        return len(ticks)
    assert on(sim.path, busy) >= 3


def test_two_terminals_run_at_once_under_gather(kwelosim):
    slow, quick = kwelosim("--response-delay", "300"), kwelosim()

    async def main():
        async with kwelo.AsyncTerminal(slow.path) as s, kwelo.AsyncTerminal(quick.path) as q:
            slow_clear = asyncio.ensure_future(s.clear())

            async def quick_ones():
                while not slow.frames():
                    await asyncio.sleep(0.002)
                for _ in range(3):
                    await q.clear()
                return slow_clear.done()
            return await asyncio.gather(slow_clear, quick_ones())
    # The quick terminal answered three times while the slow one waited.
    assert run(main()) == [None, False]
    assert slow.frames() == [frame("C")] and quick.frames() == [frame("C")] * 3


def test_cancelling_a_shows_task_stops_the_upload_between_chunks(kwelosim):
    # Slow replies leave the loop a second or more to cancel in, however busy
    # the machine.
    sim = kwelosim("--response-delay", "50")

    async def cancelled(t):
        two_chunks = asyncio.Event()
        upload = asyncio.ensure_future(t.show(bytes([0xFF]) * 504, progress=lambda sent, _: sent >= 32 and two_chunks.set()))
        await two_chunks.wait()
        upload.cancel()
        with pytest.raises(asyncio.CancelledError):
            await upload
        # Usable, and what the LCD shows is not known: the same picture again
        # goes out whole.
        assert await t.show(bytes([0xFF]) * 504, changed=True) == 33
    on(sim.path, cancelled)
    # Where the second upload starts (its graphics cursor) is where the
    # first one stopped: the log may lag behind the cancel, not behind that.
    frames = sim.frames()
    home = frame("s", 0, 0)
    assert frames[0] == home and home in frames[1:]
    stopped = frames.index(home, 1)
    assert 3 <= stopped < 33 and len(frames) - stopped == 33


def test_a_stopped_upload_leaves_the_screen_unknown(sim):
    async def stopped(t):
        def progress(sent, _):
            if sent == 48:
                raise RuntimeError("enough")
        with pytest.raises(RuntimeError, match="enough"):
            await t.show(bytes(504), progress=progress)
        return await t.show(bytes(504), changed=True)
    assert on(sim.path, stopped) == 33  # the whole picture again


def test_cancelling_a_queued_request_sends_nothing_of_it(kwelosim):
    sim = kwelosim("--response-delay", "200")

    async def queued(t):
        first = asyncio.ensure_future(t.clear())
        second = asyncio.ensure_future(t.print("nie"))
        while not sim.frames():
            await asyncio.sleep(0.002)
        second.cancel()
        await first
        with pytest.raises(asyncio.CancelledError):
            await second
        await t.reset()
    on(sim.path, queued)
    assert sim.frames() == [frame("C"), frame("R")]


def test_on_exchange_and_progress_run_on_the_loops_thread(sim):
    seen = []

    async def watched(t):
        loop_thread = threading.get_ident()
        t.on_exchange = lambda *exchange: seen.append((threading.get_ident() == loop_thread, exchange[:3]))
        progress = []
        await t.clear()
        await t.show(bytes(504), home=False, progress=lambda sent, total: progress.append(
            (threading.get_ident() == loop_thread, sent, total)))
        assert progress[-1] == (True, 504, 504) and all(on_loop for on_loop, _, _ in progress)
        with pytest.raises(kwelo.Refused):
            await t.text_cursor(84, 0)
        t.on_exchange = None
        await t.clear()
    on(sim.path, watched)
    assert seen[0] == (True, (frame("C"), bytes([2, 0, 2]), 0))
    assert seen[-1] == (True, (frame("S", 84, 0), bytes([2, 3, 1]), 3))
    assert len(seen) == 1 + 32 + 1 and all(on_loop for on_loop, _ in seen)


def test_what_on_exchange_raises_is_raised_by_the_call_and_stops_an_upload(sim):
    async def raising(t):
        def observer(request, *_):
            if request[1] == ord("H"):
                raise RuntimeError("observer broke")
        t.on_exchange = observer
        with pytest.raises(RuntimeError, match="observer broke"):
            await t.show(bytes(504))
        t.on_exchange = None
        await t.clear()
    on(sim.path, raising)
    assert 2 <= len(sim.frames()) - 1 < 33


def test_keys_come_in_the_order_pressed_and_breaking_out_stops_the_reads(kwelosim):
    sim = kwelosim("--key", "1", "--key", "up")

    async def following(t):
        seen = []
        async for key in t.keys(interval=0.01):
            seen.append(key)
            if len(seen) == 2:
                sim.press("ok", "down")
            if len(seen) == 4:
                break
        await asyncio.sleep(0.05)  # the iterator is finalized on the loop
        reads = len(sim.frames())
        await asyncio.sleep(0.2)
        assert len(sim.frames()) == reads
        await t.clear()
        return seen
    assert on(sim.path, following) == [0x31, 0x1E, 0x0D, 0x1F]


def test_keys_end_with_the_error_of_a_read_or_a_device_gone(kwelosim):
    sim = kwelosim("--key", "5", "--fault", "4:hangup")

    async def following(t):
        seen = []
        with pytest.raises(kwelo.DeviceGone):
            async for key in t.keys(interval=0.01):
                seen.append(key)
        return seen
    assert on(sim.path, following) == [0x35]


def test_keys_on_a_device_gone_already_raise_at_once(kwelosim, tmp_path):
    sim = kwelosim(link=tmp_path / "ttyKWELO")

    async def following(t):
        await t.clear()
        sim.stop()
        with pytest.raises((kwelo.DeviceGone, FileNotFoundError)):
            async for _ in t.keys():
                pass
    on(sim.path, following)


def test_closing_cancels_what_is_queued_and_ends_the_key_streams(kwelosim):
    sim = kwelosim("--response-delay", "100")

    async def main():
        t = kwelo.AsyncTerminal(sim.path)

        async def follow():
            async for _ in t.keys(interval=0.05):
                pass
        stream = asyncio.ensure_future(follow())
        queued = [asyncio.ensure_future(t.clear()) for _ in range(3)]
        while not sim.frames():
            await asyncio.sleep(0.002)
        await t.close()
        assert t.closed and repr(t) == f"<kwelo.AsyncTerminal {sim.path!r} closed>"
        results = await asyncio.gather(*queued, return_exceptions=True)
        assert any(isinstance(result, asyncio.CancelledError) for result in results)
        with pytest.raises(kwelo.NotOpen):
            await stream
        with pytest.raises(kwelo.NotOpen):
            await t.clear()
        await t.close()  # again: nothing
    run(main())
    with kwelo.Terminal(sim.path) as terminal:  # the port was released
        terminal.clear()


def test_one_terminal_serves_one_loop_after_another(sim):
    terminal = kwelo.AsyncTerminal(sim.path)
    run(terminal.clear())
    run(terminal.reset())
    run(terminal.close())
    assert sim.frames() == [frame("C"), frame("R")]


def test_a_terminal_whose_callback_refers_to_it_is_collected(sim):
    def open_in_a_cycle():
        terminal = kwelo.AsyncTerminal(sim.path)
        terminal.on_exchange = lambda *_: terminal.path
    open_in_a_cycle()
    gc.collect()
    with kwelo.Terminal(sim.path) as terminal:
        terminal.clear()


def run_script(code, *arguments, stop_after_frames=None, sim=None):
    program = subprocess.Popen([sys.executable, "-c", code, *arguments], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        if stop_after_frames:
            while len(sim.frames()) < stop_after_frames and program.poll() is None:
                threading.Event().wait(0.01)
            program.send_signal(signal.SIGINT)
        out, err = program.communicate(timeout=TIMEOUT_S)
    finally:
        if program.poll() is None:
            program.kill()
            program.communicate()
    return program.returncode, out, err


def test_a_program_that_leaves_without_closing_ends_at_once(sim):
    # Requests still queued, a key stream running: the exit closes the
    # terminal before the interpreter goes.
    code = """
import asyncio, sys, kwelo
t = kwelo.AsyncTerminal(sys.argv[1])
async def follow():
    async for _ in t.keys():
        pass
async def main():
    asyncio.ensure_future(follow())
    for _ in range(5):
        asyncio.ensure_future(t.show(bytes(504)))
    await asyncio.sleep(0.1)
asyncio.run(main())
print("left")
"""
    assert run_script(code, sim.path) == (0, "left\n", "")


def test_ctrl_c_stops_a_key_stream(sim):
    code = """
import asyncio, sys, kwelo
async def main():
    async with kwelo.AsyncTerminal(sys.argv[1]) as t:
        async for _ in t.keys(interval=0.01):
            pass
try:
    asyncio.run(main())
except KeyboardInterrupt:
    print("stopped")
"""
    status, out, err = run_script(code, sim.path, stop_after_frames=3, sim=sim)
    assert (status, out) == (0, "stopped\n"), err
