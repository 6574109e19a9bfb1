"""Resets as the chip has them: the terminal stays attached, RAM is lost,
the saved word carries safe-mode reasons, the reset window with its LED
pattern, faults, --exit-on-reset and the power cycle."""
import os
import signal
import time

from harness import Board, BoardError

SAFE_MODE_LINE = "You are in safe mode because:"


def test_reset_keeps_the_terminal_attached_and_loses_ram(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        c.run("x = 42")
        b.control({"cmd": "reset"})
        st = b.wait_boot(2)
        assert st["reset_cause"] == "reset-pin"
        c.enter_repl()
        assert b"NameError" in c.run("x")
        # A software reset from Python, on the same terminal.
        c.send("import microcontroller; microcontroller.reset()\r")
        st = b.wait_boot(3)
        assert st["reset_cause"] == "software"
        c.enter_repl()
        assert c.run("print('same terminal')") == b"same terminal\r\n"


def test_a_reset_in_the_window_enters_user_safe_mode_once(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        time.sleep(0.3)  # inside the 1-second window
        b.control({"cmd": "reset"})
        b.wait_boot(2)
        c.expect(SAFE_MODE_LINE)
        c.expect("You pressed the reset button during boot.")
        c.enter_repl()
        # The reason was consumed: a reset after the window starts normally.
        b.control({"cmd": "reset"})
        b.wait_boot(3)
        time.sleep(1.5)
        b.control({"cmd": "reset"})
        b.wait_boot(4)
        c.enter_repl()
        # From boot 3 on no safe-mode text appears.
        assert SAFE_MODE_LINE.encode() not in c.buf[c.buf.rfind(b"You pressed"):]


def test_watchdog_and_brownout_resets_skip_the_window(ctx):
    with Board(ctx.fernlight, args=["--virtual-clock"]) as b:
        b.console.prompt()
        for boot, cause in ((2, "watchdog"), (3, "brownout")):
            b.control({"cmd": "reset", "cause": cause})
            b.wait_boot(boot)
            b.console.enter_repl()
            events = [(e["t_ms"], e["on"]) for e in b.led_log() if e["boot"] == boot and e["led"] == "LED1"]
            # No yellow blinking window (lit 125 ms at a time): only the
            # wait's green blinks (100 ms) and the REPL's white flash.
            lit = [round(off[0] - on[0], 3) for on, off in zip(events, events[1:]) if on[1] and not off[1]]
            assert lit and 125.0 not in lit, lit[:20]


def test_the_window_blinks_the_led_yellow(ctx):
    with Board(ctx.fernlight, args=["--virtual-clock"]) as b:
        b.console.prompt()
        events = [(e["t_ms"], e["on"]) for e in b.led_log() if e["boot"] == 1 and e["led"] == "LED1"]
        # Yellow for the first 125 ms of every 250 ms of the 1-second
        # window, then off. On the virtual clock every change falls where
        # the pattern says for the time it is made; the first output to a
        # terminal that opens during the window waits 50 ms, which may
        # move one change later than the 125 ms step.
        start = events[0][0]
        window = [(round(t - start, 3), on) for t, on in events if t - start < 1000]
        assert window[0] == (0.0, True), events
        assert [on for t, on in window] == [True, False] * (len(window) // 2), events
        assert all(on == (t % 250 < 125) for t, on in window), events
        assert len(window) >= 6 and all(t2 - t <= 125 + 50 + 1 for (t, _), (t2, _) in zip(window, window[1:])), events
        # Then only the REPL's white flash.
        assert [on for t, on in events if t - start >= 1000] == [True, False], events


def test_on_next_reset_and_the_saved_word(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        time.sleep(1.0)
        c.run("import microcontroller as m")
        assert b"ValueError: Invalid run_mode" in c.run("m.on_next_reset(1)")
        c.run("m.on_next_reset(m.RunMode.SAFE_MODE)")
        assert b.status()["saved_word"] == "0xAD000AAF"
        # NORMAL takes the wish back.
        c.run("m.on_next_reset(m.RunMode.NORMAL)")
        assert b.status()["saved_reason"] == 0
        c.send("m.reset()\r")
        b.wait_boot(2)
        c.enter_repl()
        assert SAFE_MODE_LINE.encode() not in c.buf[c.buf.rfind(b"m.reset()"):]
        time.sleep(1.0)
        c.run("import microcontroller as m")
        c.run("m.on_next_reset(m.RunMode.SAFE_MODE)")
        c.send("m.reset()\r")
        b.wait_boot(3)
        c.expect(SAFE_MODE_LINE)
        c.expect("The program asked for safe mode at the next reset.")
        c.enter_repl()
        assert b.status()["boot_saved_word"] == "0xAD000AAF"


def test_unbalanced_enable_interrupts_resets_and_a_second_fault_halts(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        time.sleep(1.0)
        c.send("import microcontroller; microcontroller.enable_interrupts()\r")
        b.wait_boot(2)
        c.expect("crashed hard")
        c.expect("Interrupts were enabled more often than they were disabled.")
        c.enter_repl()
        # In a crash's safe mode a second fault halts, so its text stays up.
        c.send("import microcontroller; microcontroller.enable_interrupts()\r")
        b.wait_for(lambda: b.status()["state"] == "halted", what="the halt")
        assert b.status()["boot"] == 2
        # A reset gets the board going again, normally.
        b.control({"cmd": "reset"})
        b.wait_boot(3)
        c.enter_repl()


def test_a_processor_fault_enters_hard_fault_safe_mode(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        time.sleep(1.0)
        b.control({"cmd": "fault", "what": "processor"})
        st = b.wait_boot(2)
        assert st["boot_saved_word"] == "0xAD0004AF"
        c.expect("The processor hit a fault")
        c.enter_repl()
        # The firmware process dying outright is a fault as well.
        b.control({"cmd": "reset"})
        b.wait_boot(3)
        c.enter_repl()
        time.sleep(1.0)
        os.kill(b.status()["pid"], signal.SIGKILL)
        st = b.wait_boot(4)
        assert st["boot_saved_word"] == "0xAD0004AF"
        c.expect("The processor hit a fault")


def test_gpio_start_failure_is_programmatic_safe_mode(ctx):
    with Board(ctx.fernlight) as b:
        b.console.enter_repl()
        b.control({"cmd": "fault", "what": "gpio-init"})
        b.control({"cmd": "reset"})
        b.wait_boot(2)
        b.console.expect("The program asked for safe mode at the next reset.")


def test_exit_on_reset_reports_the_reason_and_the_next_start_continues(ctx):
    b = Board(ctx.fernlight, args=["--exit-on-reset"])
    try:
        b.start()
        c = b.console
        c.enter_repl()
        time.sleep(1.0)
        c.send("import microcontroller as m; m.on_next_reset(m.RunMode.SAFE_MODE); m.reset()\r")
        assert b.finish() == 64 + 10
        # The same state folder: the next start is that reset's boot. (What it
        # printed before the port was opened is gone; a soft reboot prints
        # the safe-mode text again.)
        b.start()
        b.console.prompt()
        b.console.send("\x04")
        b.console.expect("The program asked for safe mode at the next reset.")
        st = b.status()
        assert st["boot"] == 2 and st["reset_cause"] == "software"
        b.control({"cmd": "reset"})
        assert b.finish() == 64
    finally:
        b.stop()


def test_too_little_ram_is_no_heap_safe_mode(ctx):
    b = Board(ctx.fernlight, args=["--exit-on-reset", "--ram", "8192"])
    try:
        b.start()
        assert b.finish() == 64 + 9
        # In that safe mode the VM cannot start either: a second fault, a halt.
        b.start()
        b.wait_for(lambda: b.status()["state"] == "halted", what="the halt")
    finally:
        b.stop()


def test_power_cycle_forgets_the_saved_word(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        time.sleep(1.0)
        c.run("import microcontroller as m; m.on_next_reset(m.RunMode.SAFE_MODE)")
        b.control({"cmd": "power-cycle"})
        st = b.wait_for(lambda: b.status()["reset_cause"] == "power-on" and b.status(), what="power-on")
        assert st["boot"] == 1 and st["boot_saved_word"] == "0x00000000"
        c.enter_repl()


def test_virtual_clock_advances_only_while_the_board_waits(ctx):
    with Board(ctx.fernlight, args=["--virtual-clock"]) as b:
        c = b.console
        c.prompt()
        t0 = b.status()["time_ms"]
        time.sleep(0.3)
        assert b.status()["time_ms"] == t0
        started = time.monotonic()
        c.run("import microcontroller; microcontroller.delay_us(5_000_000)")
        assert time.monotonic() - started < 2.0
        assert b.status()["time_ms"] - t0 >= 5000
