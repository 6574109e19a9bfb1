"""The board and microcontroller modules as a program sees them on the
board, and what a program leaves behind at a soft reboot."""
import time

from harness import Board


def _board_names():
    names = ["__name__", "board_id"]
    for port, count in ((0, 32), (1, 32), (2, 32), (3, 10), (4, 2)):
        names += [f"P{port}_{n}" for n in range(count)]
    return names + ["LED0", "LED1", "PB0"]


def test_board_names_pins_and_aliases(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        c.run("import board")
        assert c.run("print(board.board_id)") == b"max32690evkit\r\n"
        got = c.run("print(list(board.__dict__.keys()))").decode()
        assert eval(got) == _board_names()
        assert c.run("print(board.LED1, board.LED0, board.PB0, board.P3_9)") == \
            b"board.P2_12 board.P0_14 board.P4_0 board.P3_9\r\n"
        assert c.run("print(board.LED0 is board.P0_14, board.P0_0 is board.P0_1)") == b"True False\r\n"
        assert b"TypeError" in c.run("type(board.P0_0)()")


def test_microcontroller_members(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        c.run("import microcontroller as m")
        assert eval(c.run("print(list(m.__dict__.keys()))").decode()) == [
            "__name__", "cpu", "delay_us", "disable_interrupts", "enable_interrupts", "on_next_reset", "reset",
            "nvm", "watchdog", "ResetReason", "RunMode", "Pin", "pin", "Processor"]
        assert c.run("print(m.cpu.temperature, m.cpu.voltage, m.cpu.architecture, m.nvm, m.watchdog)") == \
            b"None None None None None\r\n"
        assert c.run("print(m.cpu.frequency)") == b"120000000\r\n"
        assert c.run("print(m.cpu.reset_reason)") == b"microcontroller.ResetReason.UNKNOWN\r\n"
        assert c.run("print(m.RunMode.SAFE_MODE, m.ResetReason.POWER_ON)") == \
            b"microcontroller.RunMode.SAFE_MODE microcontroller.ResetReason.POWER_ON\r\n"
        assert c.run("print(type(m.cpu.uid).__name__, len(m.cpu.uid), m.cpu.uid == m.cpu.uid, "
                     "m.cpu.uid is m.cpu.uid)") == b"bytearray 12 True False\r\n"
        assert c.run("print(list(m.pin.__dict__.keys()))") == b"['__name__']\r\n"
        assert b"ValueError: delay must be >= 0" in c.run("m.delay_us(-1)")
        assert c.run("m.delay_us(0); m.delay_us(1000); print('ok')") == b"ok\r\n"
        assert b"AttributeError" in c.run("m.cpu.frequency = 5")


def test_the_uid_is_the_boards_and_can_be_set(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        uid = b.control({"cmd": "uid"})["uid"]
        assert len(uid) == 24
        c.run("import microcontroller as m")
        assert c.run("print(''.join('%02X' % x for x in m.cpu.uid))").decode().strip() == uid
        assert b.control({"cmd": "uid", "set": "00112233445566778899AABB"})["ok"]
        assert c.run("print(''.join('%02X' % x for x in m.cpu.uid))") == b"00112233445566778899AABB\r\n"
        assert not b.control({"cmd": "uid", "set": "123"})["ok"]


def test_interrupt_masking_nests_and_a_soft_reboot_unmasks(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        # Masked twice, unmasked once: the console input still cannot arrive,
        # so both calls go on one line.
        assert c.run("import microcontroller as m; m.disable_interrupts(); m.disable_interrupts(); "
                     "m.enable_interrupts(); m.enable_interrupts(); print('unmasked')") == b"unmasked\r\n"
        # A program that ends with interrupts masked: the clean-up unmasks,
        # and the console works in the next VM.
        c.send("m.disable_interrupts(); raise SystemExit\r")
        c.expect("soft reboot")
        c.enter_repl()
        assert c.run("print('after reboot')") == b"after reboot\r\n"
        # Ctrl-D at an empty prompt is a soft reboot too.
        c.send("\x04")
        c.expect("soft reboot")
        c.enter_repl()
