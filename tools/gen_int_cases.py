#!/usr/bin/env python3
"""Generates integer test cases with CPython as the oracle.

Writes a C++ include file of constant tables for tests/unit/test_mpz.cpp:
operands around the interesting boundaries (the small-int range, 32- and
64-bit words, 16-bit digit boundaries, signs, zero) and random 100-300-bit
values from a fixed seed, together with the results CPython computes for
the arithmetic, bitwise, shift and power operators, three-argument pow(),
text output in bases 2 to 32 and parsing in bases 2 to 36, bytes both ways
and single-precision float conversion both ways.

Integers are written as signed lowercase hexadecimal text ("-1f").
Where the system's documented rules differ from CPython (error texts,
pow() with a negative exponent and a modulus, lenient underscores) the
generator either avoids those inputs or computes the expectation from the
rules themselves.

Usage: gen_int_cases.py --out FILE
"""
import argparse
import random
import struct

from cpython_cases import c_string, write_generated


def c_text(s):
    """A C literal of an ASCII text whose other characters stand for single bytes."""
    return c_string(s.encode("latin-1"))

SMALL_MIN = -(1 << 30)
SMALL_MAX = (1 << 30) - 1
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def hx(v):
    return ("-" if v < 0 else "") + format(abs(v), "x")


def is_small(v):
    return SMALL_MIN <= v <= SMALL_MAX


def to_base(v, base):
    """Text of v in base 2..36 (lowercase), by repeated division."""
    if v == 0:
        return "0"
    neg = v < 0
    v = abs(v)
    out = []
    while v:
        v, d = divmod(v, base)
        out.append(DIGITS[d])
    return ("-" if neg else "") + "".join(reversed(out))


def operands(rng):
    vals = {0, 1, 2, 3, 7, 10, 255, 256, 0x7FFF, 0x8000, 0xFFFF}
    for e in (30, 31, 32, 63, 64):
        for d in (-1, 0, 1):
            vals.add((1 << e) + d)
    for k in range(1, 6):
        vals.add((1 << (16 * k)) - 1)
        vals.add((1 << (16 * k)) + 1)
        vals.add(1 << (16 * k))
    vals.add((1 << 30) - 2)
    for _ in range(8):
        vals.add(rng.getrandbits(rng.randint(100, 300)))
    for _ in range(4):
        vals.add(rng.getrandbits(rng.randint(2, 29)))
    for _ in range(3):
        vals.add(rng.getrandbits(rng.randint(33, 63)))
    out = set()
    for v in vals:
        out.add(v)
        out.add(-v)
    return sorted(out, key=lambda x: (abs(x), x))


def knuth_addback(u, v):
    """Whether long division of u by v (16-bit digits, with the usual
    two-digit estimate and refinement) needs the add-back correction."""
    b = 1 << 16
    s = 16 - v.bit_length() % 16
    if s == 16:
        s = 0
    un, vn = u << s, v << s
    n = (vn.bit_length() + 15) // 16
    m = max(0, (un.bit_length() + 15) // 16 - n)
    dig = lambda x, i: (x >> (16 * i)) & 0xFFFF
    vtop, vnext = dig(vn, n - 1), dig(vn, n - 2) if n >= 2 else 0
    rem = un
    found = False
    for j in range(m, -1, -1):
        num = dig(rem, j + n) * b + dig(rem, j + n - 1)
        qhat, rhat = divmod(num, vtop)
        if qhat >= b:
            qhat = b - 1
            rhat = num - qhat * vtop
        while n >= 2 and rhat < b and qhat * vnext > rhat * b + dig(rem, j + n - 2):
            qhat -= 1
            rhat += vtop
        window = rem >> (16 * j)
        if qhat * vn > window:
            found = True
            qhat -= 1
        rem -= (qhat * vn) << (16 * j)
    return found


def division_stress(rng):
    """Operand pairs that reach the rare add-back step of long division."""
    pieces = [0, 1, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF]
    pairs = []
    tries = 0
    while len(pairs) < 12 and tries < 200000:
        tries += 1
        nu, nv = rng.randint(3, 6), rng.randint(2, 3)
        u = sum(rng.choice(pieces) << (16 * i) for i in range(nu))
        v = sum(rng.choice(pieces) << (16 * i) for i in range(nv))
        if v == 0 or u <= v or v.bit_length() <= 16:
            continue
        if knuth_addback(u, v):
            pairs.append((u, v))
    assert len(pairs) >= 6, "no add-back pairs found"
    return pairs


def binary_cases(rng, vals):
    cases = []
    pairs = [(a, b) for a in vals for b in vals]
    for op in ("+", "-", "*", "&", "|", "^", "<", "=="):
        for a, b in rng.sample(pairs, 150):
            r = {"+": a + b, "-": a - b, "*": a * b, "&": a & b, "|": a | b, "^": a ^ b,
                 "<": int(a < b), "==": int(a == b)}[op]
            cases.append((op, a, b, None, r, None))
    for a in vals:  # equal operands
        cases.append(("==", a, a, None, 1, None))
        cases.append(("-", a, a, None, 0, None))
    div_pairs = [p for p in pairs if p[1] != 0]
    stress = division_stress(rng)
    for u, v in stress:
        for su in (1, -1):
            for sv in (1, -1):
                div_pairs.append((su * u, sv * v))
    for op in ("//", "%", "divmod"):
        chosen = rng.sample(div_pairs, 150) + [(su * u, sv * v) for u, v in stress
                                                for su in (1, -1) for sv in (1, -1)]
        for a, b in chosen:
            q, r = divmod(a, b)
            if op == "//":
                cases.append((op, a, b, None, q, None))
            elif op == "%":
                cases.append((op, a, b, None, r, None))
            else:
                cases.append((op, a, b, None, q, r))
    counts = [0, 1, 2, 15, 16, 17, 29, 30, 31, 32, 33, 47, 63, 64, 65, 100, 200, 333]
    for op in ("<<", ">>"):
        for a in vals:
            for n in rng.sample(counts, 3):
                cases.append((op, a, n, None, a << n if op == "<<" else a >> n, None))
        cases.append((op, -1, 1000, None, (-1) << 1000 if op == "<<" else -1, None))
    for a in vals:
        for e in rng.sample(range(0, 10), 4):
            if abs(a).bit_length() * e <= 2400:
                cases.append(("**", a, e, None, a ** e, None))
    mods = [m for m in vals if m != 0]
    for _ in range(160):
        a = rng.choice(vals)
        e = abs(rng.choice(vals))
        if e.bit_length() > 100:
            e >>= e.bit_length() - 100
        m = rng.choice(mods)
        cases.append(("pow3", a, e, m, pow(a, e, m), None))
    for a, m in ((5, -3), (5, 3), (0, 5), (7, 1), (7, -1), (-3, 7), (2, -(1 << 64))):
        cases.append(("pow3", a, 0, m, pow(a, 0, m), None))
    return cases


def unary_cases(vals):
    cases = []
    for a in vals:
        cases.append(("-", a, -a))
        cases.append(("~", a, ~a))
        cases.append(("abs", a, abs(a)))
        cases.append(("bit_length", a, a.bit_length()))
    return cases


def format_cases(rng, vals):
    cases = []
    picks = [v for v in vals if abs(v).bit_length() <= 70] + rng.sample(
        [v for v in vals if abs(v).bit_length() > 70], 6)
    for base in range(2, 33):
        for v in rng.sample(picks, 10):
            cases.append((v, base, to_base(v, base)))
    for v in (0, -1, SMALL_MIN, SMALL_MAX, 1 << 30):
        for base in (2, 10, 16, 32):
            cases.append((v, base, to_base(v, base)))
    return cases


def group_cases(rng, vals):
    """Digit grouping and prefixes as Python's format() produces them."""
    cases = []
    specs = [(10, ",", "", ","), (16, "_", "0x", "#_x"), (2, "_", "0b", "#_b"), (8, "_", "0o", "#_o"),
             (16, "\0", "0x", "#x"), (10, "_", "", "_")]
    picks = rng.sample(vals, 30) + [0, 1, -1, 999, 1000, -1000, 65535, 65536, 0xABCDEF]
    for base, comma, prefix, spec in specs:
        for v in picks:
            cases.append((v, base, comma, prefix, format(v, spec)))
    return cases


def random_case(rng, text):
    return "".join(c.upper() if rng.random() < 0.5 else c for c in text)


def with_underscores(rng, digits):
    out = [digits[0]]
    for c in digits[1:]:
        if rng.random() < 0.15:
            out.append("_")
        out.append(c)
    return "".join(out)


def parse_base_in_effect(text, base):
    """The base reported in errors, from the prefix rules."""
    t = text.strip(" \t\n\r\f\v")
    if t[:1] in "+-" and t:
        t = t[1:]
    if len(t) >= 2 and t[0] == "0":
        c = t[1].lower()
        for letter, b in (("x", 16), ("o", 8), ("b", 2)):
            if c == letter:
                return b if base in (0, b) else base
        return 0 if base == 0 else base
    return 10 if base == 0 else base


def parse_cases(rng, vals):
    cases = []
    spaces = ["", " ", "  ", "\t", "\n "]
    for base in range(2, 37):
        for v in rng.sample(vals, 8):
            digits = to_base(abs(v), base)
            text = random_case(rng, with_underscores(rng, digits))
            sign = "-" if v < 0 else rng.choice(["", "+"])
            text = rng.choice(spaces) + sign + text + rng.choice(spaces)
            assert int(text, base) == v
            cases.append((text, base, v))
    prefixes = [("0x", 16), ("0o", 8), ("0b", 2)]
    for v in rng.sample(vals, 30):
        for prefix, b in prefixes:
            digits = to_base(abs(v), b)
            p = random_case(rng, prefix)
            text = ("-" if v < 0 else "") + p + with_underscores(rng, digits)
            assert int(text, 0) == v and int(text, b) == v
            cases.append((text, 0, v))
            cases.append((text, b, v))
        text = ("-" if v < 0 else "") + str(abs(v))
        cases.append((text, 0, v))
    # Texts that are malformed by both CPython's rules and ours; the
    # expected error names the base in effect after the prefix.
    bad = [("12x", 10), ("", 10), ("+", 10), ("-", 0), ("0x", 16), ("0x", 0), ("9", 8), ("z", 35),
           ("1 2", 10), ("0x10", 10), ("010", 0), ("0b2", 0), ("0o8", 8), ("--1", 10), ("1.0", 10),
           ("0x1g", 16), ("123456789012345678901234567890x", 10), ("\x80", 10), ("12 x", 10),
           ("0b", 2), ("  ", 0), ("0_1", 0), ("07", 0)]
    for text, base in bad:
        try:
            int(text, base)
            raise AssertionError("CPython accepts %r" % text)
        except ValueError:
            pass
        cases.append((text, base, None, parse_base_in_effect(text, base)))
    good_extra = [("000", 0, 0), ("0", 0, 0), (" -12 ", 10, -12), ("1_000", 10, 1000), ("0X1F", 0, 31),
                  ("-1073741824", 10, SMALL_MIN), ("1073741824", 10, 1 << 30), ("0o17", 0, 15),
                  ("z", 36, 35), ("Z", 36, 35), ("+0", 0, 0), ("-0", 10, 0)]
    for text, base, v in good_extra:
        assert int(text, base) == v
        cases.append((text, base, v))
    return [c if len(c) == 4 else c + (None,) for c in cases]


def to_bytes_cases(rng, vals):
    cases = []
    lengths = [0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 40]
    picks = vals + [127, 128, -128, -129, 255, -256, 32767, -32768, 65535, 1 << 23, -(1 << 23),
                    (1 << 24) - 1, 1 << 39]
    for v in picks:
        for n in rng.sample(lengths, 2):
            for little in (False, True):
                signed = rng.random() < 0.5
                order = "little" if little else "big"
                try:
                    data = v.to_bytes(n, order, signed=signed)
                    if n == 0 and v != 0:
                        # CPython gives b'' for -1 here; no bytes cannot
                        # hold a non-zero value.
                        raise OverflowError
                    cases.append((v, n, little, signed, data.hex(), None))
                except OverflowError:
                    err = "neg" if (v < 0 and not signed) else "big"
                    cases.append((v, n, little, signed, None, err))
    return cases


def from_bytes_cases(rng):
    cases = []
    for n in list(range(0, 13)) + [20, 33, 64]:
        for _ in range(3):
            data = bytes(rng.getrandbits(8) for _ in range(n))
            if n and rng.random() < 0.3:
                data = bytes(rng.randint(1, 3)) + data
            for little in (False, True):
                cases.append((data.hex(), little, int.from_bytes(data, "little" if little else "big")))
    for data in (b"\x00\x3f\xff\xff\xff", b"\x40\x00\x00\x00", b"\x3f\xff\xff\xff", b"\x00\x00\x00\x40\x00",
                 b"\x01\x00\x00\x00\x00"):
        for little in (False, True):
            cases.append((data.hex(), little, int.from_bytes(data, "little" if little else "big")))
    return cases


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def f32_value(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def int_to_f32_bits(v):
    """The single-precision float nearest to v (ties to even)."""
    sign = 0x80000000 if v < 0 else 0
    m = abs(v)
    if m == 0:
        return 0
    nb = m.bit_length()
    if nb <= 24:
        return sign | f32_bits(float(m))
    shift = nb - 24
    mant = m >> shift
    rest = m & ((1 << shift) - 1)
    half = 1 << (shift - 1)
    if rest > half or (rest == half and mant & 1):
        mant += 1
    if mant == 1 << 24:
        mant >>= 1
        shift += 1
    exp = shift + 23 + 127
    if exp >= 255:
        return sign | 0x7F800000
    return sign | (exp << 23) | (mant & 0x7FFFFF)


def float_cases(rng, vals):
    from_float = []
    specials = [0.0, -0.0, 0.5, -0.5, 1.5, 2.9, -2.9, 1e-30, 1073741760.0, 1073741824.0, -1073741824.0,
                -1073741952.0, 2147483648.0, 1e20, -1e20, 3.4028234663852886e38, 16777217.0, 8388607.5]
    for x in specials:
        bits = f32_bits(x)
        from_float.append((bits, hx(int(f32_value(bits))), None))
    for _ in range(60):
        bits = rng.getrandbits(32)
        if (bits >> 23) & 0xFF == 0xFF:
            continue
        from_float.append((bits, hx(int(f32_value(bits))), None))
    for bits, err in ((0x7FC00000, "nan"), (0xFFC00001, "nan"), (0x7F800000, "inf"), (0xFF800000, "inf")):
        from_float.append((bits, None, err))
    to_float = []
    extra = [(1 << 40) + (1 << 16) + 1, (1 << 24) + 1, (1 << 24) + 3, (1 << 25) + 1, (1 << 25) + 2,
             (1 << 25) + 3, (1 << 128) - (1 << 103), (1 << 128) - (1 << 103) - 1, (1 << 128) - 1,
             1 << 127, 1 << 128, 1 << 200, ((1 << 24) - 1) << 104, 16777215, 1 << 30, (1 << 30) + 65]
    for v in vals + extra + [-x for x in extra]:
        to_float.append((v, int_to_f32_bits(v)))
    return from_float, to_float


def true_divide_cases(rng, vals):
    cases = []
    moderate = [v for v in vals if abs(v).bit_length() <= 120]
    for _ in range(80):
        a, b = rng.choice(moderate), rng.choice(moderate)
        if b == 0:
            continue
        fa = f32_value(int_to_f32_bits(a))
        fb = f32_value(int_to_f32_bits(b))
        q = fa / fb
        cases.append((a, b, f32_bits(q)))
    return cases


def emit(out, cases_by_table):
    lines = ["// Generated by tools/gen_int_cases.py from CPython's results: do not edit.", "#pragma once",
             "", "namespace intcases {", ""]

    def opt(s):
        return "nullptr" if s is None else c_text(s)

    lines += ["struct Binary {", "    const char *op, *a, *b, *c, *r1, *r2;", "};",
              "static const Binary binary[] = {"]
    for op, a, b, c, r1, r2 in cases_by_table["binary"]:
        lines.append("    {%s, %s, %s, %s, %s, %s}," % (
            c_text(op), c_text(hx(a)), c_text(hx(b)), opt(None if c is None else hx(c)), c_text(hx(r1)),
            opt(None if r2 is None else hx(r2))))
    lines += ["};", ""]

    lines += ["struct Unary {", "    const char *op, *a, *r;", "};", "static const Unary unary[] = {"]
    for op, a, r in cases_by_table["unary"]:
        lines.append("    {%s, %s, %s}," % (c_text(op), c_text(hx(a)), c_text(hx(r))))
    lines += ["};", ""]

    lines += ["struct Format {", "    const char *value;", "    int base;", "    const char *text;", "};",
              "static const Format format[] = {"]
    for v, base, text in cases_by_table["format"]:
        lines.append("    {%s, %d, %s}," % (c_text(hx(v)), base, c_text(text)))
    lines += ["};", ""]

    lines += ["struct Group {", "    const char *value;", "    int base;", "    char comma;",
              "    const char *prefix, *text;", "};", "static const Group group[] = {"]
    for v, base, comma, prefix, text in cases_by_table["group"]:
        lines.append("    {%s, %d, %s, %s, %s}," % (c_text(hx(v)), base, "'\\0'" if comma == "\0" else
                                                   "'%s'" % comma, c_text(prefix), c_text(text)))
    lines += ["};", ""]

    lines += ["// value is nullptr for malformed text; err_base is the base the error names.",
              "struct Parse {", "    const char *text;", "    int base;", "    const char *value;",
              "    int err_base;", "};", "static const Parse parse[] = {"]
    for text, base, v, err_base in cases_by_table["parse"]:
        lines.append("    {%s, %d, %s, %d}," % (c_text(text), base, opt(None if v is None else hx(v)),
                                                -1 if err_base is None else err_base))
    lines += ["};", ""]

    lines += ["// err: nullptr, \"neg\" (negative to unsigned) or \"big\" (does not fit).",
              "struct ToBytes {", "    const char *value;", "    int length;", "    bool little, is_signed;",
              "    const char *hex, *err;", "};", "static const ToBytes to_bytes[] = {"]
    for v, n, little, signed, data, err in cases_by_table["to_bytes"]:
        lines.append("    {%s, %d, %s, %s, %s, %s}," % (c_text(hx(v)), n, str(little).lower(),
                                                      str(signed).lower(), opt(data), opt(err)))
    lines += ["};", ""]

    lines += ["struct FromBytes {", "    const char *hex;", "    bool little;", "    const char *value;", "};",
              "static const FromBytes from_bytes[] = {"]
    for data, little, v in cases_by_table["from_bytes"]:
        lines.append("    {%s, %s, %s}," % (c_text(data), str(little).lower(), c_text(hx(v))))
    lines += ["};", ""]

    lines += ["// err: nullptr, \"nan\" or \"inf\".", "struct FromFloat {", "    unsigned bits;",
              "    const char *value, *err;", "};", "static const FromFloat from_float[] = {"]
    for bits, v, err in cases_by_table["from_float"]:
        lines.append("    {0x%08xu, %s, %s}," % (bits, opt(v), opt(err)))
    lines += ["};", ""]

    lines += ["struct ToFloat {", "    const char *value;", "    unsigned bits;", "};",
              "static const ToFloat to_float[] = {"]
    for v, bits in cases_by_table["to_float"]:
        lines.append("    {%s, 0x%08xu}," % (c_text(hx(v)), bits))
    lines += ["};", ""]

    lines += ["struct TrueDivide {", "    const char *a, *b;", "    unsigned bits;", "};",
              "static const TrueDivide true_divide[] = {"]
    for a, b, bits in cases_by_table["true_divide"]:
        lines.append("    {%s, %s, 0x%08xu}," % (c_text(hx(a)), c_text(hx(b)), bits))
    lines += ["};", "", "}  // namespace intcases", ""]

    write_generated(out, "\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(20261220)
    vals = operands(rng)
    from_float, to_float = float_cases(rng, vals)
    tables = {
        "binary": binary_cases(rng, vals),
        "unary": unary_cases(vals),
        "format": format_cases(rng, vals),
        "group": group_cases(rng, vals),
        "parse": parse_cases(rng, vals),
        "to_bytes": to_bytes_cases(rng, vals),
        "from_bytes": from_bytes_cases(rng),
        "from_float": from_float,
        "to_float": to_float,
        "true_divide": true_divide_cases(rng, vals),
    }
    emit(args.out, tables)


if __name__ == "__main__":
    main()
