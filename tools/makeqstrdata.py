#!/usr/bin/env python3
"""Generates the built-in qstr pools.

The static pool comes from py/qstrdefs_static.txt in its fixed order. The
main pool holds every other name that the firmware sources use as
OX_QSTR_<name>, plus the named texts of py/qstrdefs.txt (texts that are not
identifiers) and the texts that the message catalogue can store only as
qstrs (--messages, from tools/makemessages.py scan), sorted in ascending
byte order so lookup can bisect.

Outputs (written only when their contents change, so that an unchanged
pool does not rebuild the tree):
  qstrdefs.generated.h   the OX_QSTR_* numbering
  qstrpools.generated.inc the pool data included by py/qstr.cpp
  qstrs.generated.json   every built-in text in numbering order, for the
                         message generator
"""
import argparse
import json
import os
import re
import sys

QSTR_REF = re.compile(r"\bOX_QSTR_([A-Za-z0-9_]+)")
QSTR_MACRO = re.compile(r"^\s*#\s*define\s+OX_QSTR_([A-Za-z0-9_]+)", re.MULTILINE)
# Constants in the OX_QSTR_ namespace that are not pool entries.
NOT_ENTRIES = {"number_of", "number_of_static", "LAST_STATIC"}
MAX_LEN = 255


def full_hash(data: bytes) -> int:
    h = 5381
    for c in data:
        h = ((h * 33) ^ c) & 0xFFFFFFFF
    return h


def compute_hash(data: bytes) -> int:
    h = full_hash(data) & 0xFF
    return h or 1


# The index of the built-in texts: a bucket per value of this function of
# the full hash (py/qstr.cpp computes the same), each a chain of qstrs.
INDEX_BUCKETS = 1024


def index_bucket(data: bytes) -> int:
    h = full_hash(data)
    return (h ^ (h >> 10) ^ (h >> 20)) & (INDEX_BUCKETS - 1)


def index_arrays(texts):
    """Emits the buckets and chains over the built-in texts in numbering order."""
    buckets = [0] * INDEX_BUCKETS
    chain = [0] * len(texts)
    # Later qstrs first, so that each chain runs in ascending qstr order.
    for q in range(len(texts) - 1, -1, -1):
        b = index_bucket(texts[q])
        chain[q] = buckets[b]
        buckets[b] = q + 1
    out = [f"#define OX_QSTR_INDEX_BUCKETS ({INDEX_BUCKETS})",
           f"static const uint16_t ox_qstr_index_buckets[{INDEX_BUCKETS}] = {{{', '.join(map(str, buckets))}}};",
           f"static const uint16_t ox_qstr_index_chain[{len(chain)}] = {{{', '.join(map(str, chain))}}};"]
    return "\n".join(out) + "\n"


def read_defs(path):
    """Reads NAME "TEXT" lines; returns a list of (name, text bytes)."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            name, _, text = line.partition(" ")
            try:
                value = json.loads(text)
            except ValueError:
                sys.exit(f"{path}:{lineno}: bad text {text!r}")
            if not re.fullmatch(r"[A-Za-z0-9_]+", name):
                sys.exit(f"{path}:{lineno}: bad name {name!r}")
            entries.append((name, value.encode("utf-8")))
    return entries


def scan_sources(paths):
    names = set()
    macros = set()
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        names.update(QSTR_REF.findall(text))
        # A macro spelt OX_QSTR_<x> is a constant of its own, not a name.
        macros.update(QSTR_MACRO.findall(text))
    return names - NOT_ENTRIES - macros


def c_bytes(data: bytes) -> str:
    return ", ".join(str(b) for b in data)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def pool_arrays(prefix, entries):
    """Emits hashes, offsets and the packed blob of a read-only pool."""
    blob = bytearray()
    offsets = []
    hashes = []
    for _, text in entries:
        offsets.append(len(blob))
        blob += text + b"\0"
        hashes.append(compute_hash(text))
    offsets.append(len(blob))
    if len(blob) > 0xFFFF:
        sys.exit(f"{prefix}: text blob exceeds 16-bit offsets")
    out = []
    out.append(f"static const uint8_t {prefix}_hashes[{len(hashes)}] = {{{c_bytes(hashes)}}};")
    out.append(f"static const uint16_t {prefix}_offsets[{len(offsets)}] = "
               f"{{{', '.join(map(str, offsets))}}};")
    out.append(f"static const char {prefix}_blob[{len(blob)}] = {{{c_bytes(blob)}}};")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--static", required=True)
    ap.add_argument("--named", required=True)
    ap.add_argument("--sources", required=True, help="file listing source paths")
    ap.add_argument("--messages", help="message catalogue whose qstr_fragments join the main pool")
    ap.add_argument("--out-dir", required=True)
    args = ap.parse_args()

    static = read_defs(args.static)
    if len(static) != 217:
        sys.exit(f"static pool must have 217 entries, has {len(static)}")
    named = read_defs(args.named)
    with open(args.sources, encoding="utf-8") as f:
        sources = [p for p in f.read().split(";") if p.strip()]
    used = scan_sources(p.strip() for p in sources)

    static_names = {n for n, _ in static}
    static_texts = {t for _, t in static}
    named_map = dict(named)
    if len(named_map) != len(named):
        sys.exit("duplicate name in " + args.named)

    main_entries = {}
    for name, text in named:
        if name in static_names or text in static_texts:
            sys.exit(f"{name}: already in the static pool")
        main_entries[name] = text
    for name in sorted(used):
        if name in static_names or name in main_entries:
            continue
        if name.startswith("TEXT_"):
            sys.exit(f"OX_QSTR_{name} is used but not defined in {args.named}")
        main_entries[name] = name.encode("ascii")

    # Message texts that only a qstr can carry: entries without a name.
    if args.messages:
        with open(args.messages, encoding="utf-8") as f:
            fragments = json.load(f)["qstr_fragments"]
        known = set(main_entries.values()) | static_texts
        for k, frag in enumerate(sorted(set(f.encode("utf-8") for f in fragments))):
            if frag not in known:
                main_entries[f" message fragment {k}"] = frag

    texts = {}
    for name, text in main_entries.items():
        if len(text) > MAX_LEN:
            sys.exit(f"{name}: longer than {MAX_LEN} bytes")
        if text in texts or text in static_texts:
            sys.exit(f"{name}: text {text!r} defined twice")
        texts[text] = name
    main_sorted = sorted(main_entries.items(), key=lambda e: e[1])

    os.makedirs(args.out_dir, exist_ok=True)
    hdr = ["// Generated by tools/makeqstrdata.py: the built-in qstr numbering.",
           "#pragma once",
           "#include <cstddef>",
           "enum : size_t {"]
    for i, (name, _) in enumerate(static):
        hdr.append(f"    OX_QSTR_{name} = {i},")
    for i, (name, _) in enumerate(main_sorted):
        if not name.startswith(" "):
            hdr.append(f"    OX_QSTR_{name} = {len(static) + i},")
    hdr.append(f"    OX_QSTR_number_of_static = {len(static)},")
    hdr.append(f"    OX_QSTR_number_of = {len(static) + len(main_sorted)},")
    hdr.append("    OX_QSTR_LAST_STATIC = OX_QSTR_zip,")
    hdr.append("};")
    write_if_changed(os.path.join(args.out_dir, "qstrdefs.generated.h"), "\n".join(hdr) + "\n")

    inc = ["// Generated by tools/makeqstrdata.py: data of the built-in qstr pools."]
    inc.append(pool_arrays("ox_qstr_static", static))
    inc.append(pool_arrays("ox_qstr_main", main_sorted))
    inc.append(index_arrays([t for _, t in static] + [t for _, t in main_sorted]))
    write_if_changed(os.path.join(args.out_dir, "qstrpools.generated.inc"), "\n".join(inc))
    listing = [t.decode("utf-8") for _, t in static] + [t.decode("utf-8") for _, t in main_sorted]
    write_if_changed(os.path.join(args.out_dir, "qstrs.generated.json"),
                     json.dumps(listing, ensure_ascii=False, indent=0) + "\n")


if __name__ == "__main__":
    main()
