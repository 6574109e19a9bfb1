SHADOW = "gc from a file"
