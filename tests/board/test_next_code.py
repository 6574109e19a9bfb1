"""supervisor.set_next_code_file and the run loop's rules for when the
chosen file runs, stays and reloads, against a Python model of those rules
over random plans; and the file's working directory."""
import random
import re

from harness import WAIT_TEXT, Board, board_with_drive

RELOAD_ON_SUCCESS, RELOAD_ON_ERROR = 0x01, 0x02
STICKY_ON_SUCCESS, STICKY_ON_ERROR, STICKY_ON_RELOAD, NEWLY_SET = 0x04, 0x08, 0x10, 0x20
OPTION_BITS = {"reload_on_success": RELOAD_ON_SUCCESS, "reload_on_error": RELOAD_ON_ERROR,
               "sticky_on_success": STICKY_ON_SUCCESS, "sticky_on_error": STICKY_ON_ERROR,
               "sticky_on_reload": STICKY_ON_RELOAD}

# Every program of the drive is this one: it takes the next step of the
# plan, says which file it is, chooses the next file if the step says so,
# and ends as the step says.
RUNNER = """import supervisor
with open('/step.txt') as f:
    step = int(f.read())
with open('/step.txt', 'w') as f:
    f.write(str(step + 1))
with open('/plan.txt') as f:
    call, outcome = f.read().split('\\n')[step].split('|')
print('RAN', __file__.lstrip('/'), step)
if call != '-':
    name, _, opts = call.partition(':')
    kw = {o: True for o in opts.split(',') if o}
    supervisor.set_next_code_file(None if name == 'None' else name, **kw)
if outcome == 'error':
    raise ValueError('planned')
if outcome == 'reload':
    supervisor.reload()
    while True:
        pass
"""


class Model:
    """The run loop's next-code rules."""

    def __init__(self):
        self.config = None  # [filename ("" for the default list), options]

    def run(self, call, outcome):
        """One run: the file that runs, and whether the board waits after."""
        opts = 0
        name = "code.py"
        if self.config is not None:
            self.config[1] &= ~NEWLY_SET
            opts = self.config[1]
            name = self.config[0] or "code.py"
        if call != "-":
            target, _, flags = call.partition(":")
            options = 0
            for f in filter(None, flags.split(",")):
                options |= OPTION_BITS[f]
            target = "" if target == "None" else target
            self.config = None if options == 0 and not target else [target, options | NEWLY_SET]
        if outcome == "reload":
            situation, skip_wait = NEWLY_SET | STICKY_ON_RELOAD, True
        elif outcome == "ok":
            situation, skip_wait = NEWLY_SET | STICKY_ON_SUCCESS, bool(opts & RELOAD_ON_SUCCESS)
        else:
            situation, skip_wait = NEWLY_SET | STICKY_ON_ERROR, bool(opts & RELOAD_ON_ERROR)
        if self.config is not None and self.config[1] & situation == 0:
            self.config = None
        return name, not skip_wait


def random_plan(rng, steps):
    plan = []
    for _ in range(steps):
        if rng.random() < 0.5:
            call = "-"
        else:
            target = rng.choice(["a.py", "b.py", "code.py", "None"])
            flags = [f for f in OPTION_BITS if rng.random() < 0.3]
            call = target + ":" + ",".join(flags)
        outcome = rng.choices(["ok", "error", "reload"], [5, 3, 2])[0]
        plan.append(call + "|" + outcome)
    return plan


def test_next_code_stickiness_follows_the_model(ctx):
    rng = random.Random(1021)
    steps = 60
    plan = random_plan(rng, steps)
    b = Board(ctx.fernlight)
    try:
        b.prepare_drive({"/boot.py": "import storage\nstorage.remount('/', readonly=False)\n",
                         "/code.py": RUNNER, "/a.py": RUNNER, "/b.py": RUNNER,
                         "/plan.txt": "\n".join(plan + ["-|ok"] * 4), "/step.txt": "0"})
        b.start()
        c = b.console
        model = Model()
        ran = re.compile(rb"RAN (\S+) (\d+)\r\n")
        for step, line in enumerate(plan):
            call, outcome = line.split("|")
            want_file, want_wait = model.run(call, outcome)
            m = ran.search(c.expect(ran))
            assert (m.group(1).decode(), int(m.group(2))) == (want_file, step), (step, plan[:step + 1], m.group(0))
            # What follows the run: the wait (answered with Ctrl-D), or at
            # once the next run.
            nxt = c.expect(re.compile(re.escape(WAIT_TEXT) + b"|" + rb"soft reboot\r\n"))
            waited = nxt.endswith(WAIT_TEXT)
            assert waited == want_wait, (step, plan[:step + 1], nxt[-300:])
            if waited:
                c.send("\x04")
                c.expect("soft reboot\r\n")
    finally:
        b.stop()


def test_the_next_file_runs_from_its_working_directory(ctx):
    code = ("import os, supervisor\n"
            "print('ran', __file__, 'in', os.getcwd())\n"
            "if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n"
            "    os.mkdir('/work')\n"
            "    open('/work/job.py', 'w').write(open('/code.py').read())\n"
            "    # A relative name is found in the working directory.\n"
            "    supervisor.set_next_code_file('job.py', working_directory='/work', sticky_on_success=True)\n")
    files = {"/boot.py": "import storage\nstorage.remount('/', readonly=False)\n", "/code.py": code}
    with board_with_drive(ctx.fernlight, files) as b:
        c = b.console
        c.expect(b"ran code.py in /\r\n")
        c.expect(WAIT_TEXT)
        c.send("\x04")
        c.expect(b"ran /work/job.py in /work\r\n")
        c.expect(WAIT_TEXT)
        c.send("\r")
        c.expect(">>> ")
        # The working directory goes away: said so, and the file is looked
        # for from "/" (where it is not either).
        c.run("import os")
        c.run("os.remove('/work/job.py'); os.rmdir('/work')")
        c.send("\x04")
        out = c.expect(WAIT_TEXT)
        assert b"/work not found.\r\n" in out and b"/work/job.py not found.\r\n" in out, out
        assert b"ran code.py in /\r\n" in out, out
        # Errors of the call itself.
        c.send("\r")
        c.expect(">>> ")
        c.run("import supervisor")
        assert b"ValueError: File not found" in c.run("supervisor.set_next_code_file('nope.py')")
        assert b"ValueError: Invalid working_directory" in c.run(
            "supervisor.set_next_code_file('code.py', working_directory='/nowhere')")
        assert b"TypeError: filename must be of type str or None, not int" in c.run(
            "supervisor.set_next_code_file(5)")
        # None with no options clears the choice.
        c.run("supervisor.set_next_code_file('code.py', sticky_on_success=True)")
        c.run("supervisor.set_next_code_file(None)")


def test_the_running_files_name_outlives_a_new_choice(ctx):
    # The chosen file's name is the running file's name (the status bar
    # shows it) while the program itself replaces or clears the choice.
    code = "import supervisor\nsupervisor.set_next_code_file('job.py')\n"
    job = ("import supervisor\n"
           "supervisor.set_next_code_file(None)\n"
           "supervisor.set_next_code_file('other.py', sticky_on_success=True)\n"
           "supervisor.set_next_code_file('code.py')\n"
           "supervisor.status_bar.console = False\n"
           "supervisor.status_bar.console = True\n"
           "print('job done')\n")
    with board_with_drive(ctx.fernlight, {"/code.py": code, "/job.py": job, "/other.py": "print('other')\n"}) as b:
        c = b.console
        c.expect(WAIT_TEXT)
        c.send("\x04")
        out = c.expect(b"job done\r\n")
        assert out.endswith(b"\x1b]0;\xf0\x9f\x90\x8d/job.py | 11.0.0-alpha.2\x1b\\job done\r\n"), out
        c.expect(WAIT_TEXT)
        # The last choice holds: code.py runs next, then the default list.
        c.send("\x04")
        out = c.expect(WAIT_TEXT)
        assert b"/code.py output:\r\n" in out and b"job done" not in out, out
