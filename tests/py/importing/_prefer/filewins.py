KIND = "file"
