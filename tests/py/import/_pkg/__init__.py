# A package imported by imports.py.
NAME = "pkg"
