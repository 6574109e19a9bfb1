#!/usr/bin/env python3
"""Fails when a program carries a plain copy of a catalogue message: the
compressed store replaces the texts, so none of them may be in the image.
Texts shorter than 12 bytes are skipped (they occur by chance, as names).

Usage: check_message_image.py CATALOGUE.json PROGRAM..."""
import json
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        texts = [t.encode("utf-8") for t in json.load(f)["texts"] if len(t.encode("utf-8")) >= 12]
    bad = []
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            image = f.read()
        bad += [f"{path}: {t!r}" for t in texts if t in image]
    if bad:
        print("plain message texts in the image:\n  " + "\n  ".join(bad))
        return 1
    print(f"{len(texts)} messages, none in plain text in {len(sys.argv) - 2} program(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
