# A key whose __eq__ empties and refills the dict or set being searched, at
# every comparison: each lookup, store and removal still ends, and the
# container holds what the last refill left plus what the operation did.
# (tests/py/types/ordered_eq_changes.py does the same for OrderedDict.)
from _eq_changes import Key, dict_cases, set_refill

dict_cases(dict)

s = set()
s.add(Key(set_refill(s)))
s.add(Key(set_refill(s)))
print("set add", len(s), sorted(x for x in s if isinstance(x, int)))

s = set()
s.add(Key(set_refill(s)))
print("set in", Key(set_refill(s)) in s, len(s))

s = set()
s.add(Key(set_refill(s)))
s.discard(Key(set_refill(s)))
print("set discard", len(s))

s = set()
s.add(Key(set_refill(s)))
try:
    s.remove(Key(set_refill(s)))
except KeyError:
    print("set remove KeyError", len(s))
