# For one name: a package with __init__ beats a module file, a module file
# beats a folder without __init__; sys.path entries are tried in order.
import sys
sys.path.insert(0, "_prefer")
import both
import filewins
import baredir
import baredir.mod
print(both.KIND, filewins.KIND, baredir.mod.KIND, hasattr(baredir, "KIND"))
sys.path.remove("_prefer")
print("_prefer" in sys.path)
