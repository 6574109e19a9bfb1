# A submodule with a relative import.
from . import NAME
from ._private import SECRET

def describe():
    return NAME + "." + __name__.rsplit(".", 1)[1] + ":" + SECRET
