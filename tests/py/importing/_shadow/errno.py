SHADOW = "errno from a file"
