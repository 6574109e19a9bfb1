# Modules that fail: a body that raises half way is not left in
# sys.modules and runs again on the next import; syntax errors; a module
# importing something missing; import errors name the module.
import sys
sys.path.insert(0, "_fail")
for attempt in range(2):
    try:
        import _halfway
    except ValueError as e:
        print("ValueError", e.args)
    print("_halfway" in sys.modules, "_fail_counter" in sys.modules)
import _fail_counter
print(_fail_counter.runs)
try:
    from _halfway import BEFORE
except ValueError:
    print("ValueError again")
print(_fail_counter.runs)

try:
    import _bad_syntax
except SyntaxError:
    print("SyntaxError")
print("_bad_syntax" in sys.modules)
try:
    import _imports_missing
except ImportError:
    print("ImportError")
print("_imports_missing" in sys.modules, "_no_such_module_anywhere" in sys.modules)

try:
    import no_such_top_module
except ImportError as e:
    print("ImportError", "no_such_top_module" in str(e))
try:
    import no_such_top_module.child
except ImportError as e:
    print("ImportError", "no_such_top_module" in str(e))
print(issubclass(ImportError, Exception))
sys.path.remove("_fail")
