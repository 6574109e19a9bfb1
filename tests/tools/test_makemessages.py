#!/usr/bin/env python3
"""The message generator's reading of sources and its refusals, and the
length limit of its codes (the decoder stops at 13 bits)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import makemessages as mm  # noqa: E402


def scan(source):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False, encoding="utf-8") as f:
        f.write(source)
    try:
        return [t for t, _ in mm.scan_file(f.name)]
    finally:
        os.unlink(f.name)


class Scanning(unittest.TestCase):
    def test_literals_as_the_compiler_joins_them(self):
        src = r'''
            raise(OX_ERROR_TEXT("can't " "join\n"
                                "lines"));  // OX_ERROR_TEXT("in a comment")
            /* OX_ERROR_TEXT("in a block
               comment") */
            f(OX_ERROR_TEXT("q\"uote\\ \x41\101 tab\t"), '"', OX_ERROR_TEXT(u8"caf\u00e9"));
            x = 1'000; OX_ERROR_TEXT("after a digit separator");
        '''
        self.assertEqual(scan(src), [b"can't join\nlines", b'q"uote\\ AA tab\t', "café".encode(),
                                     b"after a digit separator"])

    def test_macros(self):
        # The macros' own definitions and a parameter passed on are no
        # messages; a message in a macro's body is one.
        src = ('#define OX_ERROR_TEXT(s) (ox_message_find(s))\n#define OX_COMPRESSED_ROM_TEXT(s) OX_ERROR_TEXT(s)\n'
               '#define WRAP(s) \\\n  OX_ERROR_TEXT(s)\n#define NOTE OX_COMPRESSED_ROM_TEXT("[note]")\n'
               'OX_ERROR_TEXT("yes")\n')
        self.assertEqual(scan(src), [b"[note]", b"yes"])

    def test_refusals(self):
        with self.assertRaisesRegex(mm.CatalogueError, "string literals only"):
            scan("OX_ERROR_TEXT(name);")
        with self.assertRaisesRegex(mm.CatalogueError, "at most 255"):
            mm.check_text(b"x" * 256, "here")
        mm.check_text(b"x" * 255, "here")
        with self.assertRaisesRegex(mm.CatalogueError, "control character 1"):
            mm.check_text(b"a\x01b", "here")

    def test_characters_only_a_qstr_carries(self):
        # U+00EE..U+00FF are symbols of their own; the rest of U+0080..U+00FF
        # and everything above need a qstr, in maximal runs.
        self.assertEqual(mm.fragments("ÿî café →→ x\U0001F40D".encode()),
                         ["é".encode(), "→→".encode(), "\U0001F40D".encode()])


class Codes(unittest.TestCase):
    def test_lengths_stay_within_13_bits(self):
        # Fibonacci weights would give a 39-bit code without the limit.
        fib = [1, 1]
        while len(fib) < 40:
            fib.append(fib[-1] + fib[-2])
        lengths = mm.code_lengths({s: w for s, w in enumerate(fib)}, mm.MAX_CODE_LEN)
        self.assertLessEqual(max(lengths.values()), mm.MAX_CODE_LEN)
        self.assertLessEqual(sum(2.0 ** -n for n in lengths.values()), 1.0)
        counts, order, codes = mm.canonical(lengths)
        # Prefix-free: no code is the start of another.
        bits = sorted(format(c, "0%db" % n) for c, n in codes.values())
        for a, b in zip(bits, bits[1:]):
            self.assertFalse(b.startswith(a))

    def test_a_table_of_one_symbol_has_a_one_bit_code(self):
        self.assertEqual(mm.code_lengths({65: 7}, mm.MAX_CODE_LEN), {65: 1})


if __name__ == "__main__":
    unittest.main()
