ORIGIN = "extra"
