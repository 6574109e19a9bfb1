# textwrap: wrapping with every option, hyphen and dash splitting, long
# words, max_lines and placeholders, shorten, dedent and indent.
import textwrap
from textwrap import TextWrapper

text = ("The quick brown fox jumps over the lazy dog. It was a well-known fact -- or so "
        "they said -- that e-mail and self-contained re-entry were state-of-the-art! "
        "Supercalifragilisticexpialidocious words need breaking.\tTabs\tand\nnewlines too.")
for width in (10, 17, 25, 40, 70):
    print(width, textwrap.wrap(text, width))
print(textwrap.wrap(text, 20, break_on_hyphens=False))
print(textwrap.wrap(text, 12, break_long_words=False))
print(textwrap.wrap(text, 30, drop_whitespace=False))
print(textwrap.wrap(text, 30, replace_whitespace=False, expand_tabs=False))
print(textwrap.wrap(text, 30, initial_indent="* ", subsequent_indent="  "))
print(textwrap.wrap("Hello there.  How are you? Fine! \"Yes.\" ok", 15, fix_sentence_endings=True))
print(textwrap.wrap("a\tb\tc", 40, tabsize=4), textwrap.wrap("x\ty", 40, expand_tabs=False))
for width, lines in ((30, 2), (30, 1), (12, 3), (20, 4)):
    print(textwrap.wrap(text, width, max_lines=lines))
print(textwrap.wrap(text, 30, max_lines=2, placeholder="..."))
print(textwrap.fill(text, 33))
print(textwrap.wrap("", 10), textwrap.wrap("   ", 10), textwrap.wrap("  lead", 10), textwrap.wrap("word ", 4))
print(textwrap.wrap("a-b-c a--b ab--- x--y,--z -- -x- ab-cd-ef-gh", 6))
print(textwrap.wrap("hyphen-ated-words-everywhere-here", 8), textwrap.wrap("----------", 4))
print(textwrap.wrap("one-two three-four", 9), textwrap.wrap("abc-1 12-ab a-b-cd", 4))
print(textwrap.shorten("Hello  world!", width=12), textwrap.shorten("Hello  world!", width=11))
print(textwrap.shorten("Hello world", width=10, placeholder="..."), textwrap.shorten("   a  b   ", 20))
for bad in ({"width": 0}, {"width": 5, "max_lines": 1, "placeholder": " [......]"}):
    try:
        textwrap.wrap("some text here", **bad)
    except ValueError as e:
        print("ValueError", e)

w = TextWrapper(width=15, subsequent_indent="> ")
print(w.wrap(text[:60]), w.fill("short"))
w.width = 8
print(w.wrap("changed width later"))

print(repr(textwrap.dedent("    a\n      b\n    c\n")), repr(textwrap.dedent("  a\n\tb\n")))
print(repr(textwrap.dedent("\t  x\n\t y\n   \n\t\n")), repr(textwrap.dedent("no indent\n  here")))
print(repr(textwrap.dedent("   \n  a\n    b")), repr(textwrap.dedent("")), repr(textwrap.dedent("  \t\n")))
print(repr(textwrap.indent("a\n\nb\n  \nc", "> ")), repr(textwrap.indent("a\nb", "+ ", lambda l: True)))
print(repr(textwrap.indent("x\r\ny\n", "..")), repr(textwrap.indent("", "-")))
