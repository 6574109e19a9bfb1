#!/usr/bin/env python3
"""Generates settings.toml test cases with CPython's tomllib as the oracle.

Writes a C++ include file of constant tables for tests/unit/test_settings.cpp.
Each case is a whole file and a key to look up at its top level. The files
stay inside the subset that the settings reader accepts and TOML defines
alike: top-level key = value lines with basic strings (escapes TOML knows),
integers (decimal with a sign, 0x/0o/0b without one, single underscores
between digits), floats, booleans, comments, blank lines, a table header.
What tomllib answers becomes the expectation, by these rules:

- a str is the value's UTF-8 bytes;
- an int inside the 32-bit range is that int; one outside it is a bad value
  (the reader's integers are 32-bit, and an integer never turns into a
  float);
- a float is CPython's double rounded to single precision (the reader's
  floats are single precision; the test allows a relative error of 1e-6,
  since the VM's single-precision parser can be a few units in the last
  place off for long significands, as float() is);
- a key that tomllib does not find at the top level (absent, or only under
  a table header) is not found;
- text that tomllib refuses is a bad value, or an invalid escape where the
  refusal is a code point that is no Unicode scalar value.

Usage: gen_settings_cases.py --out FILE
"""
import argparse
import math
import random
import struct
import tomllib

from cpython_cases import c_string, write_generated

KIND_STR, KIND_INT, KIND_FLOAT, KIND_BOOL, KIND_NOT_FOUND, KIND_BAD, KIND_UNICODE = range(7)
KIND_NAMES = ["KIND_STR", "KIND_INT", "KIND_FLOAT", "KIND_BOOL", "KIND_NOT_FOUND", "KIND_BAD", "KIND_UNICODE"]


def with_underscores(rng, digits):
    out = digits[0]
    for d in digits[1:]:
        if rng.random() < 0.2:
            out += "_"
        out += d
    return out


def int_text(rng, value, base):
    if base == 10:
        text = with_underscores(rng, str(abs(value)))
        sign = "-" if value < 0 else rng.choice(["", "", "+"])
        return sign + text
    digits = {16: "%x", 8: "%o", 2: "{:b}"}[base]
    body = digits % value if base != 2 else digits.format(value)
    if base == 16 and rng.random() < 0.5:
        body = body.upper()
    return {16: "0x", 8: "0o", 2: "0b"}[base] + with_underscores(rng, body)


def random_int_value(rng):
    kind = rng.random()
    if kind < 0.3:
        return rng.randint(-1000, 1000)
    if kind < 0.8:
        return rng.randint(-2**31, 2**31 - 1)
    # beyond 32 bits but inside TOML's 64
    return rng.choice([-1, 1]) * rng.randint(2**31, 2**40)


def random_float_text(rng):
    mantissa = str(rng.randint(0, 99999))
    frac = str(rng.randint(0, 999999))
    sign = rng.choice(["", "", "-", "+"])
    shape = rng.random()
    if shape < 0.4:
        return sign + with_underscores(rng, mantissa) + "." + frac
    if shape < 0.7:
        return sign + mantissa + "." + frac + "e" + rng.choice(["", "-", "+"]) + str(rng.randint(0, 30))
    if shape < 0.85:
        return sign + mantissa + "E" + rng.choice(["", "-"]) + str(rng.randint(0, 30))
    return sign + rng.choice(["inf", "nan"])


STRING_PIECES = ["a", "Z", " ", "x y", "#", "=", "'", "\u00e9", "\u20ac", "\U0001F40D", "[", "0x10", "true"]
ESCAPES = ["\\n", "\\t", "\\\"", "\\\\", "\\b", "\\f", "\\r", "\\u00e9", "\\u20AC", "\\U0001F40D", "\\u0041"]


def random_string_text(rng):
    parts = []
    for _ in range(rng.randint(0, 6)):
        parts.append(rng.choice(STRING_PIECES) if rng.random() < 0.6 else rng.choice(ESCAPES))
    return '"' + "".join(parts) + '"'


def random_tail(rng):
    return rng.choice(["", "", " ", "  # comment", "\t#x", " #"])


def random_value_text(rng):
    r = rng.random()
    if r < 0.35:
        return int_text(rng, *random_int_choice(rng))
    if r < 0.6:
        return random_float_text(rng)
    if r < 0.7:
        return rng.choice(["true", "false"])
    return random_string_text(rng)


def random_int_choice(rng):
    base = rng.choice([10, 10, 16, 8, 2])
    value = random_int_value(rng)
    if base != 10:
        value = abs(value)
    return value, base


# Text both refuse.
REFUSED = [
    "012", "+012", "00", "0_0", "1__2", "_1", "1_", "0x", "0x_1", "0b2", "0o8", "tru", "True", "1.5.5", "01.5",
    "-01.5", '"abc', '"a" b', '"a\\', "1 2", "inf5", "- 1", "++1", "0x1.5", '"\\u12G4"', '"\\U0001F40"',
]
# Escapes TOML refuses because the code point is no scalar value.
UNICODE = ['"\\uD800"', '"\\uDFFF"', '"\\U00110000"', '"\\UFFFFFFFF"']

KEYS = ["FERNDRIVE_HEAP_START_SIZE", "key", "a_b", "x-1", "K"]


def make_file(rng):
    key = rng.choice(KEYS)
    lines = []
    if rng.random() < 0.3:
        lines.append("# settings")
    if rng.random() < 0.3:
        lines.append("")
    if rng.random() < 0.3:
        lines.append("other = 5")
    if rng.random() < 0.2:
        lines.append(key + "_longer = 7")  # a key that only starts like it
    lines.append(rng.choice(["", " ", "\t"]) + key + rng.choice([" = ", "=", "  =\t"]) + random_value_text(rng)
                 + random_tail(rng))
    if rng.random() < 0.2:
        lines.append("[section]")
        lines.append("inner = 1")
    return "\n".join(lines) + rng.choice(["\n", "", "\r\n"]), key


def single_precision(x):
    return struct.unpack("<f", struct.pack("<f", x))[0] if math.isfinite(x) and abs(x) < 3.4e38 else x


def expectation(text, key):
    try:
        doc = tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        msg = str(e).lower()
        if "unicode" in msg or "scalar" in msg:
            return KIND_UNICODE, ""
        return KIND_BAD, ""
    if key not in doc or isinstance(doc[key], dict):
        return KIND_NOT_FOUND, ""
    v = doc[key]
    if isinstance(v, bool):
        return KIND_BOOL, "true" if v else "false"
    if isinstance(v, int):
        if -2**31 <= v < 2**31:
            return KIND_INT, str(v)
        return KIND_BAD, ""
    if isinstance(v, float):
        if math.isnan(v):
            return KIND_FLOAT, "nan"
        f = single_precision(v)
        if math.isinf(f):
            return KIND_FLOAT, "inf" if f > 0 else "-inf"
        return KIND_FLOAT, repr(f)
    return KIND_STR, v


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(20261021)
    cases = []
    for _ in range(600):
        cases.append(make_file(rng))
    for bad in REFUSED + UNICODE:
        cases.append(("key = " + bad + "\n", "key"))
    cases.append(("[t]\nkey = 1\n", "key"))
    cases.append(("key = 1\nkey2 = 2\n", "key2"))
    cases.append(("other = 1\n", "key"))
    rows = []
    for text, key in cases:
        kind, value = expectation(text, key)
        if kind == KIND_FLOAT and value not in ("nan", "inf", "-inf") and abs(float(value)) > 3.4e38:
            continue
        rows.append("    {%s, %s, %s, %s}," % (c_string(text), c_string(key), KIND_NAMES[kind], c_string(value)))
    out = ["// Generated by tools/gen_settings_cases.py from CPython's tomllib; do not edit.",
           "enum settings_case_kind_t { " + ", ".join(KIND_NAMES) + " };",
           "struct settings_case_t { const char *file; const char *key; settings_case_kind_t kind; "
           "const char *value; };",
           "static const settings_case_t settings_cases[] = {"] + rows + ["};", ""]
    write_generated(args.out, "\n".join(out))


if __name__ == "__main__":
    main()
