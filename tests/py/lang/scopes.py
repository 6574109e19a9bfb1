# Name resolution: locals, enclosing functions, globals, builtins, class
# bodies, and the errors for unbound names.
x = "global"

def read_global():
    return x

def shadow():
    x = "local"
    return x

def unbound():
    try:
        print(x)
        x = 1
    except NameError:
        return "UnboundLocalError is a NameError"

print(read_global(), shadow(), unbound())

def outer():
    y = 1
    def inner():
        return y + 1
    y = 10
    return inner()
print(outer())

class K:
    v = 5
    w = [v * i for i in range(1)] if False else v + 1
    def method(self):
        try:
            return v
        except NameError:
            return "class names are not visible in methods"
print(K.w, K().method())

len = lambda s: "shadowed"
print(len("abc"))
del len
print(len("abc"))

def make():
    counter = 0
    def bump():
        nonlocal counter
        counter += 1
        return counter
    def get():
        return counter
    return bump, get
bump, get = make()
bump()
bump()
print(get())

try:
    undefined_function()
except NameError:
    print("NameError")

def delete_local():
    v = 1
    del v
    try:
        return v
    except NameError:
        return "deleted"
print(delete_local())
print(__name__)
