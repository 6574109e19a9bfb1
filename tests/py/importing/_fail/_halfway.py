# Fails half way through its body; counts its runs in a module that stays.
import _fail_counter
_fail_counter.runs += 1
BEFORE = 1
raise ValueError("half way")
AFTER = 2
