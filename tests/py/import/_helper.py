# A module imported by imports.py (not a test of its own).
VALUE = 42
loaded = []
loaded.append("helper")

def twice(x):
    return 2 * x
