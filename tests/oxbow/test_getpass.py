#!/usr/bin/env python3
"""getpass on the bare VM's console: the prompt, the line editing rules
(backspace takes a whole character, Ctrl-D only on an empty line, other
control characters ignored, carriage return ends the line), Ctrl-C and end
of input, and the prompt on a stream. Expectations come from the getpass
rules in docs/design.md."""
import argparse
import os
import subprocess
import sys

failures = []

SCRIPT = """
import getpass, io, sys
kw = eval(sys.argv[1])
try:
    print(repr(getpass.getpass(**kw)))
except BaseException as e:
    print(type(e).__name__)
"""


def run(oxbow, typed, kw="{}"):
    p = subprocess.run([oxbow, "-c", SCRIPT, kw], input=typed, capture_output=True, timeout=60)
    return p.stdout.decode("utf-8", "replace"), p.returncode


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxbow", required=True)
    oxbow = os.path.abspath(ap.parse_args().oxbow)

    cases = [
        ("plain", b"secret\r", "Password: \r\n'secret'\n"),
        ("backspace takes a whole character", "a\u00e9\x08b\r".encode(), "Password: \r\n'ab'\n"),
        ("DEL takes a three-byte character", "x\u20ac\x7f\u20ac\r".encode(), "Password: \r\n'x\u20ac'\n"),
        ("backspace on nothing", b"\x08\x7fab\r", "Password: \r\n'ab'\n"),
        ("ctrl-d with text is ignored", b"a\x04b\r", "Password: \r\n'ab'\n"),
        ("control characters are ignored", b"a\x01\x1bb\tc\nd\r", "Password: \r\n'abcd'\n"),
        ("ctrl-d on nothing", b"\x04", "Password: EOFError\n"),
        ("ctrl-c", b"ab\x03cd\r", "Password: KeyboardInterrupt\n"),
        ("input ends after text", b"abc", "Password: 'abc'\n"),
        ("input ends at once", b"", "Password: EOFError\n"),
        ("not UTF-8", b"\xff\r", "Password: \r\nUnicodeError\n"),
    ]
    for name, typed, want in cases:
        check(name, run(oxbow, typed), (want, 0))
    check("prompt", run(oxbow, b"1234\r", "{'prompt': 'PIN? '}"), ("PIN? \r\n'1234'\n", 0))
    check("prompt positional", run(oxbow, b"x\r", "{'prompt': b'> '}"), ("> \r\n'x'\n", 0))
    # With a stream, the prompt and the line end go there, not to the console.
    out, rc = run(oxbow, b"pw\r", "{'stream': sys.stderr}")
    check("stream", (out, rc), ("'pw'\n", 0))
    check("stream without write", run(oxbow, b"pw\r", "{'stream': 5}"), ("OSError\n", 0))

    for f in failures:
        print("FAIL", f)
    print(f"{'FAILED' if failures else 'passed'}: getpass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
