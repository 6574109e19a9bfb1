def where():
    return "sub"
