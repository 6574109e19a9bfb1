#!/usr/bin/env python3
"""Generates str and bytes test cases with CPython as the oracle.

Writes a C++ include file of constant tables for tests/unit/test_str_cpython.cpp:
method calls on str and bytes receivers (searching, splitting, stripping,
partitioning, replacing, joining, case and class tests) and % and
str.format formatting of integers and strings, each with the repr CPython
gives for the result, or the exception type it raises.

Inputs are drawn (from a fixed seed) only where the system's documented
rules and CPython agree: text of ASCII letters, spaces, commas, line feeds
and a few multi-byte characters with no case and no Unicode space property;
start and end bounds inside the text; no centring; case changes and
character classes of str only on ASCII text (bytes classes are ASCII in
both); no float formatting without an explicit type; field widths only for
ASCII text (widths count bytes here, characters in CPython).

An argument is written as a tag and its text: "s" str, "b" bytes, "i" int,
"n" None, "L" list of str and "T" tuple of str (each item ended by \\x1f),
"l"/"t" the same with bytes items. An expectation is the result's repr, or
"!" and the exception type name.

Usage: gen_str_cases.py --out FILE
"""
import argparse
import io
import random

from cpython_cases import c_string, outcome, write_generated

ALPHABET = ["a", "b", "c", "A", "B", " ", " ", ",", "\n", "é", "€", "\U0001d11e", "ab", "ba"]
ASCII_ALPHABET = ["a", "b", "C", "d", "E", "1", "2", " ", "_", "-", "Ab"]
SEP = "\x1f"


def text(rng, alphabet, max_parts=6):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, max_parts)))


def arg(value):
    if value is None:
        return "n"
    if isinstance(value, bool):
        raise ValueError("bool arguments are not encoded")
    if isinstance(value, int):
        return "i%d" % value
    if isinstance(value, str):
        return "s" + value
    if isinstance(value, bytes):
        return b"b" + value
    if isinstance(value, (list, tuple)):
        is_bytes = bool(value) and isinstance(value[0], bytes)
        tag = ("L" if isinstance(value, list) else "T")
        if is_bytes:
            return tag.lower().encode() + b"".join(v + b"\x1f" for v in value)
        return tag + "".join(v + SEP for v in value)
    raise ValueError(value)


def method_cases(rng):
    cases = []

    def add(recv, name, *args):
        def run():
            return getattr(recv, name)(*args)
        cases.append((recv, name, args, outcome(run)))

    for _ in range(400):
        s = text(rng, ALPHABET)
        n = len(s)
        sub = text(rng, ALPHABET, 2)
        start = rng.randint(-n - 1, n) if n else 0
        end = rng.randint(-n - 1, n) if n else 0
        sep = rng.choice([",", " ", "a", "ab", "é", "\U0001d11e", ""])
        maxsplit = rng.choice([-1, 0, 1, 2])
        for recv, conv in ((s, lambda x: x), (s.encode(), lambda x: x.encode())):
            add(recv, "find", conv(sub))
            add(recv, rng.choice(["find", "rfind", "index", "rindex", "count"]), conv(sub), start)
            if recv is s:
                add(recv, rng.choice(["find", "rfind", "count"]), conv(sub), start, end)
            add(recv, "count", conv(sub))
            add(recv, rng.choice(["startswith", "endswith"]), conv(sub))
            add(recv, rng.choice(["startswith", "endswith"]), (conv(sub), conv(sep)), start)
            add(recv, "split")
            add(recv, "split", None, maxsplit)
            add(recv, "split", conv(sep), maxsplit)
            add(recv, "rsplit", conv(sep), maxsplit)
            add(recv, "splitlines")
            add(recv, rng.choice(["strip", "lstrip", "rstrip"]))
            add(recv, rng.choice(["strip", "lstrip", "rstrip"]), conv(text(rng, ALPHABET, 3)))
            add(recv, rng.choice(["partition", "rpartition"]), conv(sep))
            add(recv, "replace", conv(sub), conv(text(rng, ALPHABET, 2)))
            add(recv, "replace", conv(sub), conv(text(rng, ALPHABET, 2)), maxsplit)
            add(conv(sep), "join", [conv(text(rng, ALPHABET, 2)) for _ in range(rng.randint(0, 4))])
        t = text(rng, ASCII_ALPHABET)
        for recv in (t, t.encode()):
            for name in ("lower", "upper", "isspace", "isalpha", "isdigit", "isupper", "islower"):
                add(recv, name)
        raw = s.encode()
        for name in ("lower", "upper", "isalpha", "isupper", "islower"):
            add(raw, name)
        add(s, "encode")
        add(raw, "decode")
        add(raw, "hex")
        add(raw, "hex", ":")
    return cases


def has_width(spec):
    """Whether a str field spec (%-style or format-style) has a width."""
    body = spec.split(":", 1)[1] if ":" in spec else spec.lstrip("%")
    body = body.lstrip("*<>^=-+ #")
    return body[:1].isdigit() and not body.startswith("0")


def format_cases(rng):
    cases = []
    ints = [0, 1, -1, 7, -42, 255, 4096, 65535, -65536, 2**30 - 1, -2**30, 2**31, -(2**40) - 3, 10**20]
    words = ["", "x", "ab", "héllo", "€€", "a\U0001d11eb"]
    int_specs = ["%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%x", "%#x", "%X", "%#X", "%o", "%#o",
                 "%.3d", "%8.3d", "%-+6d|", "%i", "%u", "%+05x"]
    str_specs = ["%s", "%5s", "%-5s|", "%.2s", "%r", "%.3r", "%6.1s|"]
    for v in ints:
        for spec in int_specs:
            cases.append(("%", spec, [v], outcome(lambda: spec % v)))
    for w in words:
        for spec in str_specs:
            if has_width(spec) and not w.isascii():
                continue  # widths count bytes here, characters in CPython
            cases.append(("%", spec, [w], outcome(lambda: spec % w)))
    cases.append(("%", "%c%c", [65, "é"], outcome(lambda: "%c%c" % (65, "é"))))
    cases.append(("%", "%s and %d", ["x", 3], outcome(lambda: "%s and %d" % ("x", 3))))
    cases.append(("%", "%5.2f|%-8.3e|%G", [3.14159, 12345.678, 1e-10], None))
    cases[-1] = cases[-1][:3] + (outcome(lambda: "%5.2f|%-8.3e|%G" % (3.14159, 12345.678, 1e-10)),)

    fmt_int_specs = ["{}", "{:5}", "{:<5}|", "{:^7}|", "{:*>6}", "{:=+7}", "{:+}", "{: }", "{:x}", "{:#x}",
                     "{:X}", "{:b}", "{:#b}", "{:o}", "{:#o}", "{:,}", "{:_}", "{:_x}", "{:08}", "{:#010x}",
                     "{:d}", "{!r}", "{!s:>4}", "{0}{0}"]
    fmt_str_specs = ["{}", "{:5}|", "{:>5}", "{:^6}|", "{:.2}", "{:*<4}", "{!r}", "{!r:>8}", "{:s}"]
    for v in ints:
        for spec in fmt_int_specs:
            cases.append(("f", spec, [v], outcome(lambda: spec.format(v))))
    for w in words:
        for spec in fmt_str_specs:
            if has_width(spec) and not w.isascii():
                continue  # widths count bytes here, characters in CPython
            cases.append(("f", spec, [w], outcome(lambda: spec.format(w))))
    for spec, vals in (("{:.2f}", [3.14159]), ("{:10.3e}", [-1234.56]), ("{:%}", [0.25]), ("{:.1%}", [0.125]),
                       ("{:+.0f}", [2.7]), ("{:F}", [1.5]), ("{1}{0}", ["a", "b"]), ("{{{}}}", [5])):
        cases.append(("f", spec, vals, outcome(lambda: spec.format(*vals))))
    rng.shuffle(cases)
    return cases


def write(out, method, formats):
    def args_c(args):
        parts = [c_string(arg(a)) for a in args]
        return "{" + ", ".join(parts + ["nullptr"] * (4 - len(parts))) + "}"

    with io.StringIO() as f:
        f.write("// Generated by tools/gen_str_cases.py: expectations computed by CPython.\n")
        f.write("static const StrMethodCase str_method_cases[] = {\n")
        for recv, name, args, exp in method:
            f.write("    {%s, %s, %d, %s, %s},\n" % (c_string(arg(recv)), c_string(name), len(args), args_c(args),
                                                    c_string(exp)))
        f.write("};\n")
        f.write("static const StrFormatCase str_format_cases[] = {\n")
        for kind, spec, args, exp in formats:
            encoded = []
            for a in args:
                if isinstance(a, float):
                    encoded.append("f" + repr(a))
                else:
                    encoded.append(arg(a))
            parts = [c_string(e) for e in encoded]
            f.write("    {'%s', %s, %d, {%s}, %s},\n" % ("m" if kind == "%" else "f", c_string(spec), len(args),
                                                       ", ".join(parts + ["nullptr"] * (3 - len(parts))),
                                                       c_string(exp)))
        f.write("};\n")
        write_generated(out, f.getvalue())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    opts = ap.parse_args()
    rng = random.Random(4202)
    write(opts.out, method_cases(rng), format_cases(rng))


if __name__ == "__main__":
    main()
