# string: the constants, capwords, Template substitution and its errors.
import string
from string import Template

for name in ("whitespace", "ascii_lowercase", "ascii_uppercase", "ascii_letters", "digits", "hexdigits",
             "octdigits", "punctuation", "printable"):
    print(name, repr(getattr(string, name)))
print(string.capwords("  hello   wORLD  of\tpython "), string.capwords("a-b-c", "-"), repr(string.capwords("")))
print(string.capwords("x,,y", ","))

t = Template("$who likes ${what}s; $$5 for $who_else.")
print(t.substitute(who="tim", what="apple", who_else="ann"))
print(t.substitute({"who": "a", "what": "b"}, who_else="c", who="override"))
print(t.safe_substitute(who="tim"))
print(t.get_identifiers(), t.is_valid(), t.template)
try:
    t.substitute(who="x")
except KeyError as e:
    print("KeyError", e.args)
for bad in ("tail $", "cost: $5", "line\nand ${ bad}", "${x", "$ {x}"):
    tb = Template(bad)
    try:
        tb.substitute(x=1)
    except ValueError as e:
        print("ValueError", e)
    print(repr(tb.safe_substitute(x=1)), tb.is_valid(), tb.get_identifiers())
print(Template("$a$b${a}c$_x9 $9").safe_substitute(a=1, b=[2], _x9="z"))
print(Template("ünï $name").substitute(name="cödé"), Template("").substitute(), Template("$$$$").substitute())


class Percent(Template):
    delimiter = "%"


print(Percent("%name is %% %{adj}").substitute(name="it", adj="done"))


class Long(Template):
    delimiter = "<<"


print(Long("<<a and <<<<b <<{c}").safe_substitute(a=1, c=3))
