# Handlers run also when the program ends with an uncaught exception.
import atexit

atexit.register(print, "handler", "ran")
print("before")
raise ValueError("end")
