#!/usr/bin/env python3
"""Generates the compressed message store from the firmware's message catalogue.

Every message the firmware raises or prints is written OX_ERROR_TEXT("...")
(or OX_COMPRESSED_ROM_TEXT("..."), the same) in its sources. This tool collects those texts (the catalogue), compresses each
into a record and writes the records with the decoder's tables as generated
headers; OX_ERROR_TEXT then names a record instead of a plain text.

Record: byte 0 is the text's length L in bytes (at most 255), then a bit
stream read most significant bit first. Each symbol is a canonical Huffman
code from one of a few code tables; the table is chosen by the category of
the byte produced before it (none yet or space, a-z, A-Z, 0-9, other, '%',
a byte >= 0x80). Symbols:
  1         the next 11 bits are a qstr number; its text follows
  128..237  word n - 128 of the dictionary
  other     that code point, UTF-8 encoded
A character that no symbol can carry (U+0080..U+00ED, U+0100 and above) goes
through a qstr: `scan` lists those runs so that the qstr generator puts them
in the main pool.

Commands:
  scan    --sources LIST --out CATALOGUE.json
          the catalogue of the sources named in LIST (';'-separated paths)
  build   --catalogue CATALOGUE.json --qstrs QSTRS.json --out-dir DIR
          [--test-sources LIST]
          messages.generated.h (records and the compile-time lookup),
          messages_tables.generated.inc (the decoder tables), and
          messages_test.generated.h (records of texts only tests use,
          encoded with the firmware's tables)
  cases   --texts FILE --qstrs QSTRS.json --out HEADER --name NAME
          a catalogue of its own (one JSON string a line) with its own
          tables, for tests of the format's edge cases
"""
import argparse
import heapq
import json
import math
import os
import re
import sys

from makeqstrdata import write_if_changed

MAX_TEXT_LEN = 255
ESCAPE = 1
WORD_BASE = 128
MAX_WORDS = 110  # symbols 128..237
MAX_CODE_LEN = 13
QSTR_BITS = 11
N_CATEGORIES = 7
MAX_WORD_LEN = 16
MIN_QSTR_LEN = 5  # shorter identifiers cost less as characters than as an escape

MACROS = ("OX_ERROR_TEXT", "OX_COMPRESSED_ROM_TEXT")


class CatalogueError(Exception):
    pass


# ---- Reading the catalogue from C++ sources --------------------------------

SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11,
                  "\\": 92, '"': 34, "'": 39, "?": 63}


def decode_literal(body, where):
    """The bytes of the body of a C++ string literal (UTF-8 source)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        i += 1
        if i >= len(body):
            raise CatalogueError(f"{where}: literal ends in a backslash")
        e = body[i]
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 1
        elif e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 1:])
            if not m or int(m.group(0), 16) > 255:
                raise CatalogueError(f"{where}: bad \\x escape")
            out.append(int(m.group(0), 16))
            i += 1 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i:])
            v = int(m.group(0), 8)
            if v > 255:
                raise CatalogueError(f"{where}: bad octal escape")
            out.append(v)
            i += len(m.group(0))
        elif e in "uU":
            n = 4 if e == "u" else 8
            hexd = body[i + 1:i + 1 + n]
            if not re.fullmatch(r"[0-9A-Fa-f]{%d}" % n, hexd):
                raise CatalogueError(f"{where}: bad \\{e} escape")
            out += chr(int(hexd, 16)).encode("utf-8")
            i += 1 + n
        else:
            raise CatalogueError(f"{where}: unknown escape \\{e}")
    return bytes(out)


TOKEN = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\()
  | (?P<string>(?:u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)")
  | (?P<char>'(?:[^'\\\n]|\\.)*')
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>[0-9](?:'?[0-9A-Za-z_.])*)
  | (?P<newline>\n)
  | (?P<space>[ \t\r\f\v]+|\\\n)
  | (?P<other>.)
""", re.VERBOSE | re.DOTALL)
KINDS = ("comment", "raw", "string", "char", "ident", "number", "newline", "space", "other")


def tokens(text, path):
    """(kind, value, line) for the tokens of a C++ source: identifiers,
    string literal bodies, raw strings, newlines and single characters."""
    line = 1
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        kind = next(k for k in KINDS if m.group(k) is not None)
        if kind == "raw":
            end = text.find(")" + m.group("delim") + '"', m.end())
            if end < 0:
                raise CatalogueError(f"{path}:{line}: unterminated raw string")
            stop = end + len(m.group("delim")) + 2
            yield ("rawstring", text[m.end():end], line)
            line += text.count("\n", pos, stop)
            pos = stop
            continue
        value = m.group(0)
        if kind == "string":
            yield ("string", m.group("body"), line)
        elif kind in ("ident", "other", "newline", "char", "number"):
            yield (kind, value, line)
        line += value.count("\n")
        pos = m.end()


def scan_file(path):
    """The message texts of one source: a list of (bytes, "path:line")."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    toks = list(tokens(text, path))
    found = []
    i = 0
    # Inside a #define, a message macro may take the macro's parameter
    # rather than literals; and the message macros' own definitions are no
    # messages.
    in_define = False
    at_line_start = True
    while i < len(toks):
        kind, value, line = toks[i]
        if kind == "newline":
            in_define = False
            at_line_start = True
            i += 1
            continue
        if at_line_start and kind == "other" and value == "#":
            if i + 1 < len(toks) and toks[i + 1][:2] == ("ident", "define"):
                in_define = True
                i += 2
                if i < len(toks) and toks[i][1] in MACROS:
                    i += 1
                at_line_start = False
                continue
        at_line_start = False
        if kind == "ident" and value in MACROS:
            where = f"{path}:{line}"
            j = i + 1
            if j >= len(toks) or toks[j][1] != "(":
                i += 1
                continue
            j += 1
            parts = []
            while j < len(toks) and (toks[j][0] == "string" or (toks[j][0] == "newline" and not in_define)):
                if toks[j][0] == "string":
                    parts.append(decode_literal(toks[j][1], where))
                j += 1
            if parts and j < len(toks) and toks[j][1] == ")":
                found.append((b"".join(parts), where))
                i = j + 1
                continue
            if not in_define:
                raise CatalogueError(f"{where}: {value} takes string literals only")
            i += 1
            continue
        if kind == "rawstring" and i > 1 and toks[i - 2][1] in MACROS:
            raise CatalogueError(f"{path}:{line}: {toks[i - 2][1]} takes no raw strings")
        i += 1
    return found


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [p.strip() for p in f.read().split(";") if p.strip()]


def scan_sources(paths):
    """{text: first place it is written} over all the sources."""
    texts = {}
    for path in paths:
        for text, where in scan_file(path):
            check_text(text, where)
            texts.setdefault(text, where)
    return texts


def check_text(text, where):
    if len(text) > MAX_TEXT_LEN:
        raise CatalogueError(f"{where}: message of {len(text)} bytes; at most {MAX_TEXT_LEN} fit a record")
    try:
        s = text.decode("utf-8")
    except UnicodeDecodeError:
        raise CatalogueError(f"{where}: message is not UTF-8")
    for ch in s:
        if ord(ch) in (0, ESCAPE):
            raise CatalogueError(f"{where}: message holds the control character {ord(ch)}")


def direct_symbol(cp):
    """Whether a code point is a symbol of its own."""
    return cp < WORD_BASE or WORD_BASE + MAX_WORDS <= cp <= 255


def fragments(text):
    """The runs of characters of a text that need a qstr."""
    out = []
    run = ""
    for ch in text.decode("utf-8"):
        if direct_symbol(ord(ch)):
            if run:
                out.append(run.encode("utf-8"))
            run = ""
        else:
            run += ch
    if run:
        out.append(run.encode("utf-8"))
    return out


# ---- Tokens of a text ------------------------------------------------------
# A text becomes a list of tokens: ("c", code point), ("w", word bytes) or
# ("q", qstr number). Literal runs are lists of code points.

def utf8(cp):
    return chr(cp).encode("utf-8")


def token_bytes(tok, qstrs):
    kind, v = tok
    if kind == "c":
        return utf8(v)
    if kind == "w":
        return v
    return qstrs[v]


IDENT = re.compile(rb"[A-Za-z0-9_]+")


def split_qstrs(text, qstr_numbers, use_identifiers):
    """Pieces of a text: bytes (literal) and ints (qstr numbers). Runs that no
    symbol can carry must be qstrs; identifiers that are qstrs become qstrs
    when use_identifiers says so."""
    pieces = []
    lit = ""
    run = ""

    def flush():
        nonlocal lit, run
        if run:
            q = qstr_numbers.get(run.encode("utf-8"))
            if q is None:
                raise CatalogueError(f"no qstr holds {run!r}, which no message symbol can carry")
        if lit:
            pieces.extend(split_identifiers(lit.encode("utf-8"), qstr_numbers, use_identifiers))
        if run:
            pieces.append(q)
        lit = run = ""

    for ch in text.decode("utf-8"):
        if direct_symbol(ord(ch)):
            if run:
                flush()
            lit += ch
        else:
            run += ch
    flush()
    return pieces


def split_identifiers(lit, qstr_numbers, use_identifiers):
    out = []
    pos = 0
    for m in IDENT.finditer(lit):
        word = m.group(0)
        if word in use_identifiers and word in qstr_numbers:
            if m.start() > pos:
                out.append(lit[pos:m.start()])
            out.append(qstr_numbers[word])
            pos = m.end()
    if pos < len(lit):
        out.append(lit[pos:])
    return out


def apply_words(lit, words):
    """Tokens of a literal piece, replacing dictionary words in the order
    they were chosen, each leftmost first, never across another."""
    segs = [lit]  # bytes: still literal; tuple: a word token
    for w in words:
        nxt = []
        for seg in segs:
            if isinstance(seg, tuple) or w not in seg:
                nxt.append(seg)
                continue
            parts = seg.split(w)
            for k, part in enumerate(parts):
                if part:
                    nxt.append(part)
                if k + 1 < len(parts):
                    nxt.append(("w", w))
        segs = nxt
    toks = []
    for seg in segs:
        if isinstance(seg, tuple):
            toks.append(seg)
        else:
            toks.extend(("c", ord(ch)) for ch in seg.decode("utf-8"))
    return toks


def tokenize(text, qstr_numbers, use_identifiers, words):
    toks = []
    for piece in split_qstrs(text, qstr_numbers, use_identifiers):
        if isinstance(piece, int):
            toks.append(("q", piece))
        else:
            toks.extend(apply_words(piece, words))
    return toks


# ---- Choosing the dictionary -----------------------------------------------

def substrings(run):
    for n in range(2, min(MAX_WORD_LEN, len(run)) + 1):
        for i in range(len(run) - n + 1):
            yield run[i:i + n]


def choose_words(runs, bits_per_char, word_bits):
    """Greedy choice of up to MAX_WORDS dictionary words over literal runs
    (ASCII bytes): each round takes the substring that saves most bits, then
    splits the runs it occurs in. Returns the words in the order chosen."""
    runs = [r for r in runs if len(r) >= 2]
    counts = {}
    where = {}

    def add(idx, sign):
        for sub in substrings(runs[idx]):
            counts[sub] = counts.get(sub, 0) + sign
            if sign > 0:
                where.setdefault(sub, set()).add(idx)

    for idx in range(len(runs)):
        add(idx, 1)

    def saving(sub, n):
        return n * (len(sub) * bits_per_char - word_bits) - len(sub) * 8

    heap = [(-saving(s, n), s) for s, n in counts.items() if n >= 2]
    heapq.heapify(heap)
    chosen = []
    while heap and len(chosen) < MAX_WORDS:
        neg, sub = heapq.heappop(heap)
        n = counts.get(sub, 0)
        cur = saving(sub, n)
        if cur != -neg:
            if n >= 2 and cur > 0:
                heapq.heappush(heap, (-cur, sub))
            continue
        if cur <= 0:
            break
        chosen.append(sub)
        for idx in sorted(where.get(sub, ())):
            if sub not in runs[idx]:
                continue
            add(idx, -1)
            pieces = [p for p in runs[idx].split(sub)]
            runs[idx] = pieces[0]
            add(idx, 1)
            for p in pieces[1:]:
                runs.append(p)
                add(len(runs) - 1, 1)
                for s2 in substrings(p):
                    if counts[s2] >= 2:
                        heapq.heappush(heap, (-saving(s2, counts[s2]), s2))
        # Substrings whose counts fell are pushed again lazily when popped.
    return chosen


# ---- Canonical Huffman codes -----------------------------------------------

def code_lengths(freqs, limit):
    """Length-limited Huffman code lengths (package-merge) for {symbol: weight}."""
    syms = sorted(freqs, key=lambda s: (freqs[s], s))
    if len(syms) == 1:
        return {syms[0]: 1}
    items = [(freqs[s], [s]) for s in syms]
    packages = list(items)
    for _ in range(limit - 1):
        paired = []
        for k in range(0, len(packages) - 1, 2):
            paired.append((packages[k][0] + packages[k + 1][0], packages[k][1] + packages[k + 1][1]))
        packages = sorted(items + paired, key=lambda p: p[0])
    lengths = {s: 0 for s in syms}
    for _, members in packages[:2 * len(syms) - 2]:
        for s in members:
            lengths[s] += 1
    return lengths


def canonical(lengths):
    """(counts per length 1..13, symbols in code order, {symbol: (code, length)}).
    Codes of one length are consecutive, in symbol order; the first code of
    the next length is one past the last, shifted left by the difference."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    counts = [0] * MAX_CODE_LEN
    codes = {}
    code = 0
    code_len = 1
    for s in order:
        counts[lengths[s] - 1] += 1
        while code_len < lengths[s]:
            code <<= 1
            code_len += 1
        codes[s] = (code, code_len)
        code += 1
    return counts, order, codes


# ---- Categories and code tables --------------------------------------------

def category(prev):
    if prev is None or prev == 0x20:
        return 0
    if 0x61 <= prev <= 0x7A:
        return 1
    if 0x41 <= prev <= 0x5A:
        return 2
    if 0x30 <= prev <= 0x39:
        return 3
    if prev == 0x25:
        return 5
    if prev >= 0x80:
        return 6
    return 4


def symbol_of(tok, word_index):
    kind, v = tok
    if kind == "c":
        return v
    if kind == "w":
        return WORD_BASE + word_index[v]
    return ESCAPE


def walk(toks, qstrs, word_index):
    """(category, symbol, token) for each token, in order."""
    prev = None
    for tok in toks:
        yield category(prev), symbol_of(tok, word_index), tok
        b = token_bytes(tok, qstrs)
        if b:
            prev = b[-1]


def table_cost(freqs):
    """Bytes of a code table and of the data it codes."""
    lengths = code_lengths(freqs, MAX_CODE_LEN)
    bits = sum(freqs[s] * lengths[s] for s in freqs)
    return bits / 8 + MAX_CODE_LEN + 2 + len(freqs)


def merge_categories(cat_freqs, merge=True):
    """Groups of categories sharing a code table, merged while merging saves
    bytes (or not at all). Returns (class_map, list of per-table frequencies)."""
    groups = [[c] for c in range(N_CATEGORIES) if cat_freqs[c]]
    if not groups:
        groups = [[0]]

    def freqs_of(group):
        f = {}
        for c in group:
            for s, n in cat_freqs[c].items():
                f[s] = f.get(s, 0) + n
        return f or {ord(" "): 1}

    costs = [table_cost(freqs_of(g)) for g in groups]
    while merge and len(groups) > 1:
        best = None
        for a in range(len(groups)):
            for b in range(a + 1, len(groups)):
                merged = table_cost(freqs_of(groups[a] + groups[b]))
                gain = costs[a] + costs[b] - merged
                if gain > 0 and (best is None or gain > best[0]):
                    best = (gain, a, b, merged)
        if best is None:
            break
        _, a, b, merged = best
        groups[a] = sorted(groups[a] + groups[b])
        costs[a] = merged
        del groups[b], costs[b]
    class_map = [0] * N_CATEGORIES
    for t, g in enumerate(groups):
        for c in g:
            class_map[c] = t
    return class_map, [freqs_of(g) for g in groups]


# ---- The whole compression -------------------------------------------------

class Compressor:
    """Chooses the qstr escapes, the dictionary and the code tables for a
    catalogue, then encodes texts with them."""

    def __init__(self, texts, qstrs, must_cover=(), merge=True):
        self.qstrs = qstrs  # number -> bytes, numbers below 2**QSTR_BITS
        self.qstr_numbers = {}
        for n in sorted(qstrs):
            if qstrs[n] and n < (1 << QSTR_BITS):
                self.qstr_numbers.setdefault(qstrs[n], n)
        texts = sorted(texts)
        # Identifiers seen at most twice are cheaper as a qstr escape than as
        # characters; more frequent ones are left to the dictionary.
        seen = {}
        for t in texts:
            for m in IDENT.finditer(t):
                seen[m.group(0)] = seen.get(m.group(0), 0) + 1
        self.use_identifiers = {w for w, n in seen.items()
                                if n <= 2 and len(w) >= MIN_QSTR_LEN and w in self.qstr_numbers}
        runs = []
        char_count = {}
        for t in texts:
            for piece in split_qstrs(t, self.qstr_numbers, self.use_identifiers):
                if isinstance(piece, bytes):
                    # Words hold ASCII only: split literal pieces at other characters.
                    runs.extend(r for r in re.split(rb"[\x80-\xff]+", piece) if r)
                    for ch in piece.decode("utf-8"):
                        char_count[ch] = char_count.get(ch, 0) + 1
        total = sum(char_count.values())
        entropy = -sum(n / total * math.log2(n / total) for n in char_count.values()) if total else 8
        self.words = choose_words(runs, max(entropy, 3.0), 8.0)
        # Words that later words left with fewer than two uses go again.
        for _ in range(3):
            uses = {w: 0 for w in self.words}
            for t in texts:
                for tok in tokenize(t, self.qstr_numbers, self.use_identifiers, self.words):
                    if tok[0] == "w":
                        uses[tok[1]] += 1
            keep = [w for w in self.words if uses[w] >= 2]
            if keep == self.words:
                break
            self.words = keep
        # Word numbers: grouped by length, shortest first.
        self.word_list = sorted(self.words, key=lambda w: (len(w), w))
        self.word_index = {w: i for i, w in enumerate(self.word_list)}
        cat_freqs = [dict() for _ in range(N_CATEGORIES)]
        self.tokens = {}
        for t in texts:
            toks = tokenize(t, self.qstr_numbers, self.use_identifiers, self.words)
            self.tokens[t] = toks
            for cat, sym, _ in walk(toks, self.qstrs, self.word_index):
                cat_freqs[cat][sym] = cat_freqs[cat].get(sym, 0) + 1
        self.class_map, table_freqs = merge_categories(cat_freqs, merge)
        # Texts encoded later with these tables (tests' own messages) need a
        # code for each symbol they use where they use it: give such symbols
        # the smallest weight.
        for t in must_cover:
            toks = tokenize(t, self.qstr_numbers, self.use_identifiers, self.words)
            for cat, sym, _ in walk(toks, self.qstrs, self.word_index):
                table_freqs[self.class_map[cat]].setdefault(sym, 1)
        self.tables = []
        for freqs in table_freqs:
            counts, order, codes = canonical(code_lengths(freqs, MAX_CODE_LEN))
            self.tables.append((counts, order, codes))

    def encode(self, text):
        toks = self.tokens.get(text)
        if toks is None:
            toks = tokenize(text, self.qstr_numbers, self.use_identifiers, self.words)
        bits = []
        out_len = 0
        for cat, sym, tok in walk(toks, self.qstrs, self.word_index):
            codes = self.tables[self.class_map[cat]][2]
            if sym not in codes:
                raise CatalogueError(f"message {text!r}: symbol {sym} has no code after category {cat}")
            code, n = codes[sym]
            bits.extend((code >> (n - 1 - k)) & 1 for k in range(n))
            if sym == ESCAPE:
                bits.extend((tok[1] >> (QSTR_BITS - 1 - k)) & 1 for k in range(QSTR_BITS))
            out_len += len(token_bytes(tok, self.qstrs))
        assert out_len == len(text), (text, out_len)
        rec = bytearray([len(text)])
        for k in range(0, len(bits), 8):
            chunk = bits[k:k + 8] + [0] * (8 - len(bits[k:k + 8]))
            rec.append(int("".join(map(str, chunk)), 2))
        return bytes(rec)

    def tables_data(self):
        lengths = [counts for counts, _, _ in self.tables]
        values_offset = []
        values = []
        for _, order, _ in self.tables:
            values_offset.append(len(values))
            values.extend(order)
        maxlen = max((len(w) for w in self.word_list), default=1)
        wlencount = [0] * max(maxlen - 1, 1)
        for w in self.word_list:
            wlencount[len(w) - 2] += 1
        words = b"".join(self.word_list)
        return {"class_map": self.class_map, "lengths": lengths, "values_offset": values_offset,
                "values": values, "wlencount": wlencount, "words": words}


# ---- Output ----------------------------------------------------------------

def c_string(data):
    """A C++ string literal holding exactly these bytes."""
    out = ['"']
    for b in data:
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= b < 0x7F and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def c_list(values, per_line=16):
    vals = [str(v) for v in values]
    lines = []
    for k in range(0, len(vals), per_line):
        lines.append("    " + ", ".join(vals[k:k + per_line]) + ",")
    return "\n".join(lines)


def tables_source(data, prefix, storage):
    t = []
    t.append(f"{storage} uint8_t {prefix}class_map[{N_CATEGORIES}] = {{{', '.join(map(str, data['class_map']))}}};")
    t.append(f"{storage} uint8_t {prefix}lengths[{len(data['lengths'])}][{MAX_CODE_LEN}] = {{")
    for counts in data["lengths"]:
        t.append("    {" + ", ".join(map(str, counts)) + "},")
    t.append("};")
    t.append(f"{storage} uint16_t {prefix}values_offset[{len(data['values_offset'])}] = "
             f"{{{', '.join(map(str, data['values_offset']))}}};")
    t.append(f"{storage} uint8_t {prefix}values[{len(data['values'])}] = {{")
    t.append(c_list(data["values"]))
    t.append("};")
    t.append(f"{storage} uint8_t {prefix}wlencount[{len(data['wlencount'])}] = "
             f"{{{', '.join(map(str, data['wlencount']))}}};")
    t.append(f"{storage} char {prefix}words[{len(data['words']) + 1}] = {c_string(data['words'])};")
    return "\n".join(t) + "\n"


def tables_record(prefix, data):
    return (f"{{{prefix}class_map, {prefix}lengths, {prefix}values_offset, {prefix}values, "
            f"{prefix}wlencount, {len(data['wlencount'])}, {prefix}words}}")


def store_source(name, records):
    """An array of record bytes and the (text, offset) pairs, sorted by text."""
    offsets = {}
    blob = bytearray()
    for text in sorted(records):
        offsets[text] = len(blob)
        blob += records[text]
    if len(blob) > 0xFFFF:
        raise CatalogueError("message store exceeds 64 KiB")
    s = [f"inline constexpr ox_rom_error_text_s {name}_store[{max(len(blob), 1)}] = {{"]
    vals = [f"{{{b}}}" for b in blob] or ["{0}"]
    s.append(c_list(vals, 12))
    s.append("};")
    s.append(f"inline constexpr ox_message_index_entry_t {name}_index[{max(len(offsets), 1)}] = {{")
    if offsets:
        for text in sorted(records):
            s.append(f"    {{{c_string(text)}, {offsets[text]}}},")
    else:
        s.append("    {nullptr, 0},")
    s.append("};")
    s.append(f"inline constexpr size_t {name}_count = {len(offsets)};")
    return "\n".join(s) + "\n", len(blob)


def load_qstrs(path):
    with open(path, encoding="utf-8") as f:
        texts = json.load(f)
    return {n: t.encode("utf-8") for n, t in enumerate(texts)}


def cmd_scan(args):
    texts = scan_sources(read_list(args.sources))
    frags = sorted({f for t in texts for f in fragments(t)})
    out = {"texts": {t.decode("utf-8"): w for t, w in sorted(texts.items())},
           "qstr_fragments": [f.decode("utf-8") for f in frags]}
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False, indent=0)
    os.replace(tmp, args.out)


HEADER_NOTE = "// Generated by tools/makemessages.py from the message catalogue; do not edit."


def cmd_build(args):
    with open(args.catalogue, encoding="utf-8") as f:
        texts = [t.encode("utf-8") for t in json.load(f)["texts"]]
    qstrs = load_qstrs(args.qstrs)
    test_texts = []
    if args.test_sources:
        known = set(texts)
        test_texts = sorted(t for t in scan_sources(read_list(args.test_sources)) if t not in known)
    comp = Compressor(texts, qstrs, must_cover=test_texts)
    records = {t: comp.encode(t) for t in texts}
    data = comp.tables_data()

    store, store_len = store_source("ox_message", records)
    h = [HEADER_NOTE,
         "// The firmware's messages: each record is its text's length and its bits;",
         "// ox_message_find gives the record of a text at compile time.",
         "#pragma once",
         ""]
    h.append(store)
    plain = sum(len(t) + 1 for t in texts)
    tables_len = (N_CATEGORIES + MAX_CODE_LEN * len(data["lengths"]) + 2 * len(data["values_offset"])
                  + len(data["values"]) + len(data["wlencount"]) + len(data["words"]) + 1)
    h.append(f"// {len(texts)} messages: {plain} bytes as plain texts, {store_len} bytes of records"
             f" and {tables_len} bytes of tables.")
    write_if_changed(os.path.join(args.out_dir, "messages.generated.h"), "\n".join(h) + "\n")

    inc = [HEADER_NOTE, "// The decoder tables of the firmware's messages."]
    inc.append(tables_source(data, "ox_message_", "static const"))
    inc.append(f"const ox_message_tables_t ox_message_tables = {tables_record('ox_message_', data)};")
    write_if_changed(os.path.join(args.out_dir, "messages_tables.generated.inc"), "\n".join(inc) + "\n")

    test_records = {t: comp.encode(t) for t in test_texts}
    tstore, _ = store_source("ox_message_test", test_records)
    th = [HEADER_NOTE,
          "// Messages that only the tests write, encoded with the firmware's tables.",
          "#pragma once", "", tstore]
    write_if_changed(os.path.join(args.out_dir, "messages_test.generated.h"), "\n".join(th) + "\n")
    if args.stats:
        print(f"{len(texts)} messages, {plain} plain bytes -> {store_len} record bytes + {tables_len} table bytes; "
              f"{len(comp.word_list)} words, {len(comp.tables)} code tables, class map {comp.class_map}")


def cmd_cases(args):
    """A catalogue of its own: its texts, tables and the qstrs it needs at run
    time (fragments not in the built-in pools get the next numbers)."""
    qstrs = load_qstrs(args.qstrs)
    with open(args.texts, encoding="utf-8") as f:
        texts = []
        for lineno, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            value = json.loads(line)
            if isinstance(value, list):  # [[piece, count], ...]: pieces repeated and joined
                value = "".join(piece * count for piece, count in value)
            t = value.encode("utf-8")
            check_text(t, f"{args.texts}:{lineno}")
            texts.append(t)
    known = set(qstrs.values())
    runtime = []
    for t in texts:
        for frag in fragments(t):
            if frag not in known:
                known.add(frag)
                runtime.append(frag)
                qstrs[len(qstrs)] = frag
    # A table for each category, so that the cases tell every category apart.
    comp = Compressor(texts, qstrs, merge=False)
    data = comp.tables_data()
    prefix = args.name + "_"
    h = [HEADER_NOTE, f"// A catalogue of its own ({args.texts}), with its own tables.", "#pragma once",
         "#include <cstddef>", "#include <cstdint>", '#include "py/compressed_message.h"', ""]
    h.append("namespace {")
    h.append(tables_source(data, prefix, "const"))
    h.append(f"const ox_message_tables_t {prefix}tables = {tables_record(prefix, data)};")
    h.append(f"// Texts to intern, in order, before decoding: they take qstr numbers from "
             f"{len(qstrs) - len(runtime)} on.")
    h.append(f"const char *const {prefix}runtime_qstrs[{max(len(runtime), 1)}] = "
             f"{{{', '.join(c_string(r) for r in runtime) or 'nullptr'}}};")
    h.append(f"const size_t {prefix}runtime_qstr_count = {len(runtime)};")
    h.append(f"const size_t {prefix}first_runtime_qstr = {len(qstrs) - len(runtime)};")
    h.append("struct " + prefix + "case_t { const char *text; size_t len; ox_rom_error_text_t record; bool has_word; "
             "bool has_qstr; };")
    recs = []
    for k, t in enumerate(texts):
        rec = comp.encode(t)
        toks = tokenize(t, comp.qstr_numbers, comp.use_identifiers, comp.words)
        h.append(f"const ox_rom_error_text_s {prefix}record_{k}[{len(rec)}] = "
                 f"{{{', '.join('{%d}' % b for b in rec)}}};")
        recs.append(f"    {{{c_string(t)}, {len(t)}, {prefix}record_{k}, "
                    f"{'true' if any(x[0] == 'w' for x in toks) else 'false'}, "
                    f"{'true' if any(x[0] == 'q' for x in toks) else 'false'}}},")
    h.append(f"const {prefix}case_t {prefix}cases[{len(texts)}] = {{")
    h.extend(recs)
    h.append("};")
    h.append("}  // namespace")
    write_if_changed(args.out, "\n".join(h) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("scan")
    p.add_argument("--sources", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("build")
    p.add_argument("--catalogue", required=True)
    p.add_argument("--qstrs", required=True)
    p.add_argument("--out-dir", required=True)
    p.add_argument("--test-sources")
    p.add_argument("--stats", action="store_true")
    p = sub.add_parser("cases")
    p.add_argument("--texts", required=True)
    p.add_argument("--qstrs", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--name", required=True)
    args = ap.parse_args()
    try:
        {"scan": cmd_scan, "build": cmd_build, "cases": cmd_cases}[args.cmd](args)
    except CatalogueError as e:
        sys.exit(f"makemessages: {e}")


if __name__ == "__main__":
    main()
