public = "pub"
_private = "priv"
def helper():
    return "helped"
