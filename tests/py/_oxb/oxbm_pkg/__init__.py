# A package whose __init__ and submodule are both compiled.
from . import sub

NAME = "pkg"


def hello():
    return "hello from " + NAME + " and " + sub.where()
