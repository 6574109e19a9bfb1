WHERE = "bare/only"
