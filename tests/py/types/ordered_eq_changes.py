# lookup_eq_changes.py for OrderedDict, whose table is searched in order:
# each operation still ends, on the table as the last refill left it. (This
# system's OrderedDict is one ordered table; CPython keeps a separate order
# list that such a key leaves inconsistent, so the output is written here.)
from collections import OrderedDict

from _eq_changes import dict_cases

dict_cases(OrderedDict)
