# msgpack: the smallest forms the packer picks, every kind the unpacker
# reads, ExtType and the hooks, and the errors.
import io
import msgpack


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


def packed(obj, **kw):
    b = io.BytesIO()
    msgpack.pack(obj, b, **kw)
    return b.getvalue().hex()


def unpacked(hex_text, **kw):
    return msgpack.unpack(io.BytesIO(bytes.fromhex(hex_text)), **kw)


print("-- packing")
print(packed(127), packed(-31), packed(-32), packed(128), packed(70000), packed(0), packed(-128), packed(-129))
print(packed(32767), packed(32768), packed(-32768), packed(-32769), packed(2**30 - 1), packed(-2**30))
print(packed("abc"), packed(b"ab"), packed([1, (2,)]), packed({}), packed(1.0), packed(None), packed(True), packed(False))
print(packed("a" * 32)[:6], packed("a" * 256)[:8], packed(b"x" * 256)[:8], packed(list(range(16)))[:8])
print(packed({"k": [None]}), packed(bytearray(b"\x01")), packed(memoryview(b"mv")), packed(-0.5))
print(packed(msgpack.ExtType(5, b"A")), packed(msgpack.ExtType(1, b"abc")), packed(msgpack.ExtType(127, b"")))
print(packed(msgpack.ExtType(2, b"12345678")), packed(msgpack.ExtType(3, bytearray(16)))[:6])
attempt(lambda: packed(2**40))
attempt(lambda: packed(object()))
attempt(lambda: packed(msgpack.ExtType(1, 5)))
print(packed(2**40, default=lambda o: str(o)), packed({1, 2}, default=lambda o: sorted(o)))
attempt(lambda: packed(2**40, default=lambda o: o))
attempt(lambda: packed(1, default=5))
attempt(lambda: packed(1, default=msgpack.ExtType))
attempt(lambda: msgpack.pack(1, 5))

print("-- unpacking")
print(unpacked("920102"), unpacked("920102", use_list=False), unpacked("919100", use_list=False))
e = unpacked("d40541")
print(type(e).__name__, e.code, e.data)
print(unpacked("d40541", ext_hook=lambda code, data: (code, data)))
print(unpacked("cc80"), unpacked("cdffff"), unpacked("ceffffffff"), unpacked("cfffffffffffffffff"))
print(unpacked("d080"), unpacked("d18000"), unpacked("d280000000"), unpacked("d38000000000000000"), unpacked("ff"))
print(unpacked("ca3fc00000"), unpacked("cb3ff8000000000000"), unpacked("cb7fefffffffffffff"), unpacked("c0c3"))
print(unpacked("a3616263"), unpacked("d903616263"), unpacked("da0001" + "61"), unpacked("c40161"), unpacked("c6000000026162"))
print(sorted(unpacked("82a16101a16202").items()), unpacked("dc000201" + "02"), unpacked("de0001a17801"))
attempt(lambda: unpacked("c1"))
attempt(lambda: unpacked(""))
attempt(lambda: unpacked("9201"))
attempt(lambda: unpacked("c40561"))
attempt(lambda: unpacked("a2c3"))
attempt(lambda: unpacked("dd40000000"))
attempt(lambda: unpacked("df20000000"))
attempt(lambda: unpacked("dbffffffff6161"))
attempt(lambda: unpacked("920102", ext_hook=1))
attempt(lambda: msgpack.unpack(5))
s = io.BytesIO(bytes.fromhex("01a1780203"))
print(msgpack.unpack(s), msgpack.unpack(s), msgpack.unpack(s), msgpack.unpack(s))

print("-- extension types")
attempt(lambda: msgpack.ExtType(128, b""))
attempt(lambda: msgpack.ExtType(-1, b""))
x = msgpack.ExtType(1, b"d")
x.code = 127
x.data = "anything"
print(x.code, x.data)
attempt(lambda: setattr(x, "code", 128))
print(x.code)
# The timestamp type (-1) and other reserved codes come back as ExtType
# with their signed code, and pack to the same bytes.
for h in ("d6ff00000001", "d7ff0000000100000002", "c70cff000000010000000000000002", "d480ab"):
    t = unpacked(h)
    print(t.code, t.data, packed(t) == h)
print(unpacked("d6ff00000001", ext_hook=lambda code, data: code))

print("-- nesting")
deep = [1]
for i in range(50):
    deep = [deep]
print(unpacked(packed(deep)) == deep)
attempt(lambda: unpacked("91" * 100000 + "01"))
