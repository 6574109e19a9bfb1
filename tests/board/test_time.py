"""time and rtc on the board: the clock starts in 2000 at every reset and
keeps what a program set across soft reboots (dates past 2068 too), the
time source goes with the program's VM, sleep follows the board's clock
(exact on the virtual clock) and Ctrl-C ends it."""
import time

from harness import Board


def _date(c, expr="rtc.RTC().datetime"):
    return eval(c.run(f"print(tuple({expr}))").decode())


def test_the_clock_starts_in_2000_and_keeps_a_set_date(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        c.run("import rtc, time")
        assert _date(c)[:4] == (2000, 1, 1, 0)
        assert c.run("print(rtc.RTC() is rtc.RTC(), rtc.RTC().calibration)") == b"True 0\r\n"
        assert b"NotImplementedError: calibration" in c.run("rtc.RTC().calibration = 3")
        c.run("rtc.RTC().datetime = time.struct_time((2024, 3, 1, 12, 0, 0, 0, 0, 0))")
        d = _date(c)
        assert d[:5] == (2024, 3, 1, 12, 0) and d[5] < 5 and d[6:] == (4, 61, -1)
        assert 0 <= int(c.run("print(time.time() - 1709294400)")) < 5
        assert b"ValueError: tm_mon must be 1-12" in c.run("rtc.RTC().datetime = (2024, 13, 1, 0, 0, 0, 0, 0, 0)")
        assert _date(c)[:4] == (2024, 3, 1, 12)


def test_a_soft_reboot_keeps_the_clock_and_drops_the_time_source(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        # 2077 lies beyond what a signed offset from 2000 holds.
        c.run("import rtc, time; rtc.RTC().datetime = (2077, 3, 1, 12, 0, 0, 0, 0, 0)")
        c.send("class Source:\r    datetime = (2030, 1, 2, 3, 4, 5, 0, 0, 0)\r\r\r\r")
        c.expect("\r\n>>> ")
        c.run("rtc.set_time_source(Source())")
        assert _date(c, "time.localtime()") == (2030, 1, 2, 3, 4, 5, 2, 2, -1)
        c.send("\x04")
        c.expect("soft reboot")
        c.enter_repl()
        c.run("import time")
        assert _date(c, "time.localtime()")[:4] == (2077, 3, 1, 12)
        # A reset loses what the program set: 2000 again.
        b.control({"cmd": "reset"})
        b.wait_boot(2)
        c.enter_repl()
        c.run("import time")
        assert _date(c, "time.localtime()")[:3] == (2000, 1, 1)


def test_sleep_on_the_virtual_clock_is_exact_and_quick(ctx):
    b = Board(ctx.fernlight, args=["--virtual-clock"])
    try:
        # The console is opened once the boot window is over: opening it
        # during the window queues a status-bar update that keeps the
        # window's idle from waiting, and the virtual clock then stands.
        b.start(open_console=False)
        b.wait_for(lambda: b.status()["time_ms"] > 1100, what="the end of the boot window")
        c = b.open_console()
        c.prompt()
        c.run("import time, rtc")
        started = time.monotonic()
        got = c.run("t = time.monotonic_ns(); s = rtc.RTC().datetime; time.sleep(100); "
                    "print(time.monotonic_ns() - t, time.mktime(rtc.RTC().datetime) - time.mktime(s))", timeout=30)
        ns, secs = map(int, got.split())
        # The board's 100 s pass on its own clock, not the host's.
        assert 100 * 10**9 <= ns < 100 * 10**9 + 10**8
        assert secs in (100, 101)
        assert time.monotonic() - started < 20
    finally:
        b.stop()


def test_ctrl_c_ends_a_sleep(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        c.send("import time; time.sleep(60)\r")
        c.expect("time.sleep(60)\r\n")
        time.sleep(0.3)
        sent = time.monotonic()
        c.send("\x03")
        c.expect("KeyboardInterrupt")
        assert time.monotonic() - sent < 5
        c.expect(">>> ")
        assert c.run("print('awake')") == b"awake\r\n"
