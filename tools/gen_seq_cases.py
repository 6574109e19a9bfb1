#!/usr/bin/env python3
"""Generates list, tuple, range and slice test cases with CPython as the oracle.

Writes a C++ include file of constant tables for tests/unit/test_seq_cpython.cpp:
operations on lists of small integers (subscription and slicing with any step,
slice assignment and deletion, insert, pop, index, count, remove, sort,
reverse, repetition), comparisons of lists and tuples, slice.indices() and
ranges (length, indexing, slicing, iteration), each with the repr CPython
gives for the result and for the list afterwards, or the exception type.

Inputs stay where the documented rules and CPython agree: slice assignment
and deletion only with step 1 (other steps are refused by rule), tuples sliced with step 1,
ranges of machine-word bounds.

An operation is a name and up to three integers, where NONE stands for None.
Usage: gen_seq_cases.py --out FILE
"""
import argparse
import io
import operator
import random

from cpython_cases import c_string, outcome, write_generated

NONE = -(2**31)  # stands for None in an integer argument
OPS = {"<": operator.lt, "<=": operator.le, "==": operator.eq, "!=": operator.ne, ">": operator.gt,
       ">=": operator.ge}


def val(v):
    return None if v == NONE else v


def list_cases(rng):
    cases = []
    for _ in range(1500):
        items = [rng.randint(-3, 3) for _ in range(rng.randint(0, 7))]
        n = len(items) + 2
        bound = lambda: rng.choice([NONE, rng.randint(-n, n)])  # noqa: E731
        step = rng.choice([NONE, 1, 1, 2, 3, -1, -2, 0])
        op = rng.choice(["get", "getslice", "setslice", "delslice", "del", "insert", "pop", "pop0", "index",
                         "index2", "count", "remove", "sort", "sortrev", "reverse", "mul", "set"])
        a, b, c = bound(), bound(), step
        other = [rng.randint(-3, 3) for _ in range(rng.randint(0, 3))]
        if op in ("setslice", "delslice"):
            c = rng.choice([NONE, 1])
        args = (a, b, c)
        lst = list(items)

        def run(op=op, lst=lst, a=a, b=b, c=c, other=other):
            if op == "get":
                return lst[val(a) if a != NONE else 0]
            if op == "getslice":
                return lst[val(a):val(b):val(c)]
            if op == "setslice":
                lst[val(a):val(b):val(c)] = other
                return None
            if op == "delslice":
                del lst[val(a):val(b):val(c)]
                return None
            if op == "del":
                del lst[val(a) if a != NONE else 0]
                return None
            if op == "set":
                lst[val(a) if a != NONE else 0] = 9
                return None
            if op == "insert":
                lst.insert(val(a) if a != NONE else 0, 9)
                return None
            if op == "pop":
                return lst.pop(val(a) if a != NONE else -1)
            if op == "pop0":
                return lst.pop()
            if op == "index":
                return lst.index(other[0] if other else 0)
            if op == "index2":
                return lst.index(other[0] if other else 0, val(a) if a != NONE else 0)
            if op == "count":
                return lst.count(other[0] if other else 0)
            if op == "remove":
                return lst.remove(other[0] if other else 0)
            if op == "sort":
                return lst.sort()
            if op == "sortrev":
                return lst.sort(reverse=True)
            if op == "reverse":
                return lst.reverse()
            if op == "mul":
                return lst * (val(a) if a != NONE else 2)
            raise ValueError(op)

        result = outcome(run)
        cases.append((items, op, args, other, result, repr(lst)))
    return cases


def compare_cases(rng):
    cases = []
    for _ in range(600):
        x = [rng.randint(0, 2) for _ in range(rng.randint(0, 3))]
        y = [rng.randint(0, 2) for _ in range(rng.randint(0, 3))]
        kind = rng.choice(["ll", "tt", "lt"])
        op = rng.choice(["<", "<=", "==", "!=", ">", ">="])
        a = x if kind[0] == "l" else tuple(x)
        b = y if kind[1] == "l" else tuple(y)
        if kind == "lt" and op not in ("==", "!="):
            continue  # mixed ordering comparisons raise in both; one case below covers them
        result = outcome(lambda: OPS[op](a, b))
        cases.append((kind, x, op, y, result))
    cases.append(("lt", [1], "<", [1], outcome(lambda: [1] < (1,))))
    return cases


def slice_range_cases(rng):
    cases = []
    for _ in range(800):
        start, stop = rng.randint(-12, 12), rng.randint(-12, 12)
        step = rng.choice([1, 2, 3, -1, -2, -5, 0, 7])
        length = rng.randint(0, 9)
        s = (rng.choice([NONE, start]), rng.choice([NONE, stop]), rng.choice([NONE, step]))
        cases.append(("indices", s, length,
                      outcome(lambda: slice(val(s[0]), val(s[1]), val(s[2])).indices(length))))
        r = (start, stop, step)
        cases.append(("rlen", r, 0, outcome(lambda: len(range(*r)))))
        cases.append(("rlist", r, 0, outcome(lambda: list(range(*r)))))
        i = rng.randint(-8, 8)
        cases.append(("rget", r, i, outcome(lambda: range(*r)[i])))
        sl = (rng.choice([NONE, rng.randint(-6, 6)]), rng.choice([NONE, rng.randint(-6, 6)]),
              rng.choice([NONE, 1, 2, -1, -3]))
        cases.append(("rslice", r + sl, 0,
                      outcome(lambda: list(range(*r)[val(sl[0]):val(sl[1]):val(sl[2])]))))
        t = tuple(range(length))
        tsl = (rng.choice([NONE, rng.randint(-6, 6)]), rng.choice([NONE, rng.randint(-6, 6)]))
        cases.append(("tslice", tsl + (NONE,), length, outcome(lambda: t[val(tsl[0]):val(tsl[1])])))
    return cases


def c_ints(values, width):
    vals = list(values) + [0] * (width - len(values))
    return "{" + ", ".join("%d" % v if v != NONE else "NONE" for v in vals) + "}"


def write(out, lists, compares, slices):
    with io.StringIO() as f:
        f.write("// Generated by tools/gen_seq_cases.py: expectations computed by CPython.\n")
        f.write("static const ListCase list_cases[] = {\n")
        for items, op, args, other, result, after in lists:
            f.write("    {%d, %s, %s, %s, %d, %s, %s, %s},\n" % (
                len(items), c_ints(items, 8), c_string(op), c_ints(args, 3), len(other), c_ints(other, 3),
                c_string(result), c_string(after)))
        f.write("};\n")
        f.write("static const CompareCase compare_cases[] = {\n")
        for kind, x, op, y, result in compares:
            f.write("    {%s, %d, %s, %s, %d, %s, %s},\n" % (c_string(kind), len(x), c_ints(x, 3), c_string(op), len(y),
                                                          c_ints(y, 3), c_string(result)))
        f.write("};\n")
        f.write("static const SliceRangeCase slice_range_cases[] = {\n")
        for kind, ints, extra, result in slices:
            f.write("    {%s, %s, %d, %s},\n" % (c_string(kind), c_ints(ints, 6), extra, c_string(result)))
        f.write("};\n")
        write_generated(out, f.getvalue())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    opts = ap.parse_args()
    rng = random.Random(4303)
    write(opts.out, list_cases(rng), compare_cases(rng), slice_range_cases(rng))


if __name__ == "__main__":
    main()
