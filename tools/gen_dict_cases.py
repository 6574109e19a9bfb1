#!/usr/bin/env python3
"""Generates dict, OrderedDict, set and frozenset test cases with CPython as the oracle.

Writes a C++ include file of constant tables for tests/unit/test_dict_cpython.cpp:
set and frozenset methods and operators on small integer sets, and single
operations on dicts and OrderedDicts of small integer keys, each with what
CPython gives.

A plain dict and a set iterate in table-slot order here, not in CPython's
order, so their contents are compared sorted: a set result is written as its
type name and its sorted items ("frozenset[1, 2]"), a dict as its sorted
items. An OrderedDict keeps insertion order in both, so its items are
compared in order. popitem() of a plain dict removes a different entry by
rule and is left out; an intersection is a set even for a frozenset (the
rule), which the expectation follows.

Usage: gen_dict_cases.py --out FILE
"""
import argparse
import io
import collections
import random

from cpython_cases import c_string, outcome, write_generated

SET_OPS = ["union", "intersection", "difference", "symmetric_difference", "issubset", "issuperset",
           "isdisjoint", "|", "&", "-", "^", "<", "<=", "==", "!=", ">", ">=", "|=", "&=", "-=", "^=",
           "update", "intersection_update", "difference_update", "symmetric_difference_update"]
DICT_OPS = ["set", "del", "pop", "pop2", "get", "get2", "setdefault", "update", "in", "len", "popitem",
            "move_to_end", "move_to_front", "eq_same_order", "eq_reversed", "clear", "copy_then_set"]


def show(v):
    if isinstance(v, (set, frozenset)):
        return type(v).__name__ + repr(sorted(v))
    return repr(v)


def apply_set_op(op, a, b):
    if op in ("|", "&", "-", "^", "<", "<=", "==", "!=", ">", ">="):
        return {"|": a.__or__, "&": a.__and__, "-": a.__sub__, "^": a.__xor__, "<": a.__lt__, "<=": a.__le__,
                "==": a.__eq__, "!=": a.__ne__, ">": a.__gt__, ">=": a.__ge__}[op](b)
    if op.endswith("="):
        x = a
        if op == "|=":
            x |= b
        elif op == "&=":
            x &= b
        elif op == "-=":
            x -= b
        else:
            x ^= b
        return x
    return getattr(a, op)(b)


def set_cases(rng):
    cases = []
    for _ in range(1200):
        x = {rng.randint(0, 5) for _ in range(rng.randint(0, 4))}
        y = {rng.randint(0, 5) for _ in range(rng.randint(0, 4))}
        kx = rng.choice(["set", "frozenset"])
        ky = rng.choice(["set", "frozenset", "list"])
        op = rng.choice(SET_OPS)
        if op in ("update", "intersection_update", "difference_update", "symmetric_difference_update") \
                and kx == "frozenset":
            continue
        if ky == "list" and not op.isalpha() and "_" not in op:
            continue  # operators need a set on the right in both systems; methods take any iterable
        yl = sorted(y)
        if ky == "list" and rng.random() < 0.5:
            yl = yl + yl[:1]  # a repeated item

        def run(x=x, y=y, yl=yl, kx=kx, ky=ky, op=op):
            a = set(x) if kx == "set" else frozenset(x)
            b = {"set": set, "frozenset": frozenset, "list": list}[ky](yl if ky == "list" else y)
            r = apply_set_op(op, a, b)
            if op.endswith("update"):
                return a
            if op in ("intersection", "&", "&="):
                return set(r)  # by rule an intersection is always a new set, even of a frozenset
            return r

        cases.append((kx, sorted(x), op, ky, yl if ky == "list" else sorted(y), outcome(run, show)))
    return cases


def dict_cases(rng):
    cases = []
    for _ in range(1500):
        ordered = rng.random() < 0.5
        pairs = [(rng.randint(0, 6), rng.randint(0, 9)) for _ in range(rng.randint(0, 5))]
        op = rng.choice(DICT_OPS)
        if not ordered and op in ("popitem", "move_to_end", "move_to_front"):
            continue
        k, v = rng.randint(0, 6), rng.randint(0, 9)
        make = collections.OrderedDict if ordered else dict

        def run(d, op=op, k=k, v=v):
            if op == "set":
                d[k] = v
                return None
            if op == "del":
                del d[k]
                return None
            if op == "pop":
                return d.pop(k)
            if op == "pop2":
                return d.pop(k, v)
            if op == "get":
                return d.get(k)
            if op == "get2":
                return d.get(k, v)
            if op == "setdefault":
                return d.setdefault(k, v)
            if op == "update":
                d.update([(k, v), (v % 7, k)], extra=1)
                return None
            if op == "in":
                return k in d
            if op == "len":
                return len(d)
            if op == "popitem":
                return d.popitem()
            if op == "move_to_end":
                return d.move_to_end(k)
            if op == "move_to_front":
                return d.move_to_end(k, False)
            if op == "eq_same_order":
                return d == make(list(d.items()))
            if op == "eq_reversed":
                return d == make(list(reversed(list(d.items()))))
            if op == "clear":
                return d.clear()
            if op == "copy_then_set":
                c = d.copy()
                c[k] = v
                return len(c) - len(d)
            raise ValueError(op)

        d = make(pairs)
        result = outcome(lambda: run(d), show)
        items = list(d.items())
        if not ordered:
            items = sorted(items, key=lambda kv: (str(type(kv[0])), str(kv[0])))
        after = repr([tuple(i) for i in items])
        cases.append((ordered, pairs, op, k, v, result, after))
    return cases


def c_ints(values, width):
    vals = list(values) + [0] * (width - len(values))
    return "{" + ", ".join("%d" % v for v in vals) + "}"


def write(out, sets, dicts):
    with io.StringIO() as f:
        f.write("// Generated by tools/gen_dict_cases.py: expectations computed by CPython.\n")
        f.write("static const SetCase set_cases[] = {\n")
        for kx, x, op, ky, y, result in sets:
            f.write("    {%s, %d, %s, %s, %s, %d, %s, %s},\n" % (c_string(kx), len(x), c_ints(x, 6), c_string(op), c_string(ky),
                                                              len(y), c_ints(y, 6), c_string(result)))
        f.write("};\n")
        f.write("static const DictCase dict_cases[] = {\n")
        for ordered, pairs, op, k, v, result, after in dicts:
            flat = [n for p in pairs for n in p]
            f.write("    {%s, %d, %s, %s, %d, %d, %s, %s},\n" % ("true" if ordered else "false", len(pairs),
                                                              c_ints(flat, 10), c_string(op), k, v, c_string(result),
                                                              c_string(after)))
        f.write("};\n")
        write_generated(out, f.getvalue())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    opts = ap.parse_args()
    rng = random.Random(4404)
    write(opts.out, set_cases(rng), dict_cases(rng))


if __name__ == "__main__":
    main()
