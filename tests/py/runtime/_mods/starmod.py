# Names for the import * test, with keys that are not strings.
public = 1
_private = 2
def fun():
    return 'fun'
globals()[42] = 'int key'
globals()[('t',)] = 'tuple key'
