#!/usr/bin/env python3
"""Generates float test cases with CPython as the oracle.

Writes a C++ include file of constant tables for tests/unit/test_parse_decimal.cpp
and tests/unit/test_objfloat.cpp:

- decimal texts with the single-precision value of the correctly rounded
  number (CPython's double, rounded to single precision; the double rounding
  cannot change the result of a decimal of at most 17 digits by more than the
  tolerance used for inexact cases, and the exact cases are those whose
  significand and power of ten are exact in single precision, where one
  rounding decides). A case is marked exact when the parser's significand is
  at most 2^24 and its decimal exponent lies in -10..10: the parser rounds
  once there and must agree bit for bit;
- arithmetic of single-precision operands (+ - * / % // and comparisons),
  computed in double and rounded to single precision, which gives the
  correctly rounded single-precision result for + - * / and % (each result
  is exact in double or rounded once from an exact value with more than
  twice the precision). Floor division is kept only where the
  single-precision steps of the rule give the same value as CPython's
  double ones.

- the repr CPython gives to decimals of at most 6 significant digits in
  the parser's exact range, with the single-precision float nearest to each:
  the shortest-repr text of that float once stored is the same text, since
  the nearest 6-digit mantissa of the stored value is that decimal and reads
  back.

Operands are stored floats: their two lowest mantissa bits repeat the two
above them, so that packing them into a handle keeps them exactly.

Usage: gen_float_cases.py --out FILE
"""
import argparse
import math
import random
import struct

from cpython_cases import c_string, write_generated

FLT_MAX_ROUND = 3.4028235677973366e38  # from here on, a double rounds to infinity


def f32_bits(x):
    """Bits of the single-precision float nearest to the double x."""
    if math.isnan(x):
        return 0x7FC00000
    if abs(x) >= FLT_MAX_ROUND:
        return 0x7F800000 | (0x80000000 if x < 0 else 0)
    return struct.unpack("<I", struct.pack("<f", x))[0]


def bits_f32(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def f32(x):
    return bits_f32(f32_bits(x))


def stored(bits):
    """Bits of a float that packs into a handle without loss."""
    return (bits & ~3) | ((bits >> 2) & 3)


def random_text(rng):
    n = rng.randint(1, 12)
    digits = "".join(rng.choice("0123456789") for _ in range(n))
    if rng.random() < 0.2:
        digits = "0" * rng.randint(1, 3) + digits
    if rng.random() < 0.2:
        digits = digits + "0" * rng.randint(1, 4)
    point = rng.randint(0, len(digits))
    if rng.random() < 0.7:
        mant = digits[:point] + "." + digits[point:]
    else:
        mant = digits
    if mant == ".":
        mant = "0."
    exp = ""
    if rng.random() < 0.6:
        e = rng.randint(-50, 45)
        sign = "-" if e < 0 else rng.choice(["", "+"])
        exp = rng.choice("eE") + sign + str(abs(e))
    text = mant + exp
    sign = rng.choice(["", "", "-", "+"])
    pad_l = rng.choice(["", "", " ", "\t "])
    pad_r = rng.choice(["", "", " ", " \n"])
    return pad_l + sign + text + pad_r


def is_exact(text):
    """Whether the parser rounds this text only once: significand <= 2^24,
    decimal exponent in -10..10."""
    t = text.strip().lstrip("+-")
    exp = 0
    for marker in "eE":
        if marker in t:
            t, e = t.split(marker)
            exp = int(e)
    if "." in t:
        ip, fp = t.split(".")
    else:
        ip, fp = t, ""
    all_digits = (ip + fp).lstrip("0")
    exp -= len(fp)
    if all_digits == "":
        return True
    stripped = all_digits.rstrip("0")
    exp += len(all_digits) - len(stripped)
    m = int(stripped)
    return m <= 2**24 and -10 <= exp <= 10


def parse_cases(rng):
    cases = []
    for _ in range(3000):
        text = random_text(rng)
        cases.append((text, f32_bits(float(text)), is_exact(text)))
    return cases


def random_operand(rng):
    kind = rng.random()
    if kind < 0.4:
        # A value with few significant bits in a moderate range.
        m = rng.randint(-4096, 4096)
        x = m * 2.0 ** rng.randint(-12, 12)
        return stored(f32_bits(x))
    if kind < 0.8:
        sign = rng.getrandbits(1) << 31
        exp = rng.randint(100, 154)
        return stored(sign | (exp << 23) | rng.getrandbits(23))
    return stored(rng.getrandbits(32) & 0xFF7FFFFF)  # any finite value


def rule_floor_div(a, b):
    """Floor division with the rule's steps in single precision."""
    mod = math.fmod(a, b)
    div = f32(f32(a - mod) / b)
    if mod == 0:
        mod = math.copysign(0.0, b)
    elif (mod < 0) != (b < 0):
        mod = f32(mod + b)
        div = f32(div - 1)
    if math.isinf(div):
        return div
    if div != 0:
        fd = math.floor(div)
        if f32(div - fd) > 0.5:
            fd += 1
        return f32(fd)
    return math.copysign(0.0, a / b)


def arith_cases(rng):
    cases = []
    for _ in range(3000):
        ab, bb = random_operand(rng), random_operand(rng)
        a, b = bits_f32(ab), bits_f32(bb)
        if math.isnan(a) or math.isnan(b) or math.isinf(a) or math.isinf(b):
            continue
        op = rng.choice("+-*/%f<=")
        if op in "/%f" and b == 0:
            continue
        if op == "+":
            r = a + b
        elif op == "-":
            r = a - b
        elif op == "*":
            r = a * b
        elif op == "/":
            r = a / b
        elif op == "%":
            r = a % b
        elif op == "f":
            r = a // b
            if math.isnan(r) or f32_bits(r) != f32_bits(rule_floor_div(a, b)):
                continue
        elif op == "<":
            cases.append((op, ab, bb, 1 if a < b else 0))
            continue
        else:
            cases.append((op, ab, bb, 1 if a == b else 0))
            continue
        cases.append((op, ab, bb, f32_bits(r)))
    return cases


def repr_cases(rng):
    cases = []
    seen = set()
    while len(cases) < 600:
        m = rng.randint(1, 999999)
        e = rng.randint(-16, 16)
        text = "%de%d" % (m, e)
        if not is_exact(text):
            continue
        x = float(text)
        if x in seen:
            continue
        seen.add(x)
        if rng.random() < 0.3:
            x = -x
        cases.append((f32_bits(x), repr(x)))
    return cases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(20261220)
    lines = ["// Generated by tools/gen_float_cases.py from CPython; do not edit.", ""]
    lines.append("static const FloatParseCase kFloatParseCases[] = {")
    for text, bits, exact in parse_cases(rng):
        lines.append("    {%s, 0x%08xu, %s}," % (c_string(text), bits, "true" if exact else "false"))
    lines.append("};")
    lines.append("")
    lines.append("static const FloatArithCase kFloatArithCases[] = {")
    for op, a, b, r in arith_cases(rng):
        lines.append("    {'%s', 0x%08xu, 0x%08xu, 0x%08xu}," % (op, a, b, r))
    lines.append("};")
    lines.append("")
    lines.append("static const FloatReprCase kFloatReprCases[] = {")
    for bits, text in repr_cases(rng):
        lines.append("    {0x%08xu, %s}," % (bits, c_string(text)))
    lines.append("};")
    write_generated(args.out, "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
