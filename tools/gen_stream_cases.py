#!/usr/bin/env python3
"""Generates io.StringIO and io.BytesIO operation sequences with CPython as the oracle.

Writes a C++ include file of constant tables for tests/unit/test_stringio.cpp:
fixed-seed random sequences of write, read, readinto, readline, readlines,
seek, tell, getvalue, flush, close and line iteration on a StringIO or BytesIO, each
operation with what CPython's io module gives, and the file's value at the
end.

Where the rules and CPython differ the cases keep to the common ground or
carry the rule's answer:
- positions count bytes here and characters in CPython, so StringIO text is
  ASCII;
- CPython's StringIO refuses non-zero seeks relative to the position or the
  end (OSError), which the rules allow: StringIO seeks with whence 1 or 2 use
  offset 0;
- a negative absolute seek raises ValueError in CPython and OSError 22 by
  the rule: those cases expect "!OSError" (the position does not move in
  either);
- StringIO takes only str and BytesIO only bytes here, since the rules let
  both take any readable buffer; readinto (which CPython's StringIO lacks)
  is tried on BytesIO only, into a buffer of '.' bytes, and gives the count
  and the buffer afterwards;
- flush of a closed BytesIO raises in CPython and does nothing by the rule,
  so it is not generated;
- a write of nothing at a position past the end fills the gap with zeros by
  the rule and leaves the file alone in CPython, so writes are never empty.

Usage: gen_stream_cases.py --out FILE
"""
import argparse
import io
import random

from cpython_cases import c_string, outcome, write_generated

MAX_OPS = 12
TEXT_ALPHABET = "ab\n\n xyz0"


def rand_text(rng, n):
    return "".join(rng.choice(TEXT_ALPHABET) for _ in range(n))


def gen_ops(rng, bytes_io):
    ops = []
    closed = False
    for _ in range(rng.randint(1, MAX_OPS)):
        kind = rng.choice(["write", "write", "write", "read", "read_n", "readline", "readline_n", "readlines",
                           "seek", "seek", "seek_w", "tell", "getvalue", "iter", "flush", "close", "readinto"])
        if kind == "readinto" and not bytes_io:
            kind = "read"  # CPython's StringIO has no readinto
        if kind == "close" and rng.random() < 0.6:
            kind = "tell"
        if kind == "flush" and bytes_io and closed:
            continue
        a, b, data = 0, 0, ""
        if kind == "write":
            data = rand_text(rng, rng.randint(1, 6))
        elif kind == "readinto":
            a = rng.choice([0, 1, 3, 8])
        elif kind in ("read_n", "readline_n"):
            a = rng.choice([-3, -1, 0, 1, 2, 3, 5, 20])
        elif kind == "seek":
            a = rng.choice([-2, 0, 1, 2, 3, 5, 9, 30])
        elif kind == "seek_w":
            b = rng.choice([0, 1, 2])
            if bytes_io or b == 0:
                a = rng.choice([-40, -3, -1, 0, 1, 2, 6])
            else:
                a = 0
        if kind == "close":
            closed = True
        ops.append((kind, a, b, data))
    return ops


def run_op(f, kind, a, b, data, bytes_io):
    payload = data.encode("ascii") if bytes_io else data
    if kind == "write":
        return f.write(payload)
    if kind == "read":
        return f.read()
    if kind == "read_n":
        return f.read(a)
    if kind == "readline":
        return f.readline()
    if kind == "readline_n":
        return f.readline(a)
    if kind == "readlines":
        return f.readlines()
    if kind == "readinto":
        buf = bytearray(b"." * a)
        n = f.readinto(buf)
        return (n, bytes(buf))
    if kind == "seek":
        return f.seek(a)
    if kind == "seek_w":
        return f.seek(a, b)
    if kind == "tell":
        return f.tell()
    if kind == "getvalue":
        return f.getvalue()
    if kind == "iter":
        return list(f)
    if kind == "flush":
        return f.flush()
    if kind == "close":
        return f.close()
    raise ValueError(kind)


def rule_answer(kind, a, b):
    """The rule's answer where it differs from CPython's on purpose, else None."""
    if (kind == "seek" or (kind == "seek_w" and b == 0)) and a < 0:
        return "!OSError"
    return None


def cases(rng):
    out = []
    for _ in range(1500):
        bytes_io = rng.random() < 0.5
        init_kind = rng.choice(["none", "value", "value"])
        init = rand_text(rng, rng.randint(0, 8))
        ops = gen_ops(rng, bytes_io)
        if bytes_io:
            f = io.BytesIO(init.encode("ascii")) if init_kind == "value" else io.BytesIO()
        else:
            f = io.StringIO(init) if init_kind == "value" else io.StringIO()
        results = []
        for kind, a, b, data in ops:
            got = outcome(lambda: run_op(f, kind, a, b, data, bytes_io))
            rule = rule_answer(kind, a, b)
            if rule is not None:
                assert got.startswith("!"), (kind, a, b, got)
                got = rule
            results.append(got)
        final = outcome(f.getvalue)
        out.append((bytes_io, init_kind == "value", init, ops, results, final))
    return out


def render(all_cases):
    """The include file: one table row a case."""
    lines = ["// Generated by tools/gen_stream_cases.py: expectations computed by CPython.",
             "static const StreamCase stream_cases[] = {"]
    for bytes_io, has_init, init, ops, results, final in all_cases:
        op_text = ", ".join("{%s, %d, %d, %s, %s}" % (c_string(kind), a, b, c_string(data), c_string(res))
                            for (kind, a, b, data), res in zip(ops, results))
        lines.append("    {%s, %s, %s, %d, {%s}, %s}," % ("true" if bytes_io else "false",
                                                     "true" if has_init else "false", c_string(init),
                                                     len(ops), op_text, c_string(final)))
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    write_generated(ap.parse_args().out, render(cases(random.Random(4808))))


if __name__ == "__main__":
    main()
