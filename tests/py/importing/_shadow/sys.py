SHADOW = "sys from a file"
