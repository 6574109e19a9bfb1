# aesio by its rules: the FIPS-197 example vectors, the chaining and counter
# rules across calls, the constants, and the errors with their messages.
import aesio


def hexs(b):
    return "".join("%02x" % x for x in b)


def attempt(f):
    try:
        r = f()
        print("ok" if r is None else r)
    except Exception as e:
        print(type(e).__name__ + ":", e)


print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)

# FIPS-197 appendix C: one block under 128-, 192- and 256-bit keys.
plain = bytes.fromhex("00112233445566778899aabbccddeeff")
for n in (16, 24, 32):
    a = aesio.AES(bytes(range(n)))
    out = bytearray(16)
    a.encrypt_into(plain, out)
    back = bytearray(16)
    a.decrypt_into(out, back)
    print(n * 8, hexs(out), back == plain, a.mode)

key = bytes(range(16))
iv = bytes(range(100, 116))
data = bytes(range(32))
# Two CBC calls of 16 bytes continue one chain: the same as one call of 32.
one = bytearray(32)
aesio.AES(key, aesio.MODE_CBC, IV=iv).encrypt_into(data, one)
a = aesio.AES(key, aesio.MODE_CBC, IV=iv)
first, second = bytearray(16), bytearray(16)
a.encrypt_into(data[:16], first)
a.encrypt_into(data[16:], second)
print(one == first + second)
# CTR: 5 then 11 bytes differs from 16 at once after the first 5 bytes,
# because the second call starts on the next counter block.
whole = bytearray(16)
aesio.AES(key, aesio.MODE_CTR, IV=iv).encrypt_into(data[:16], whole)
a = aesio.AES(key, aesio.MODE_CTR, IV=iv)
p1, p2 = bytearray(5), bytearray(11)
a.encrypt_into(data[:5], p1)
a.encrypt_into(data[5:16], p2)
print(p1 == whole[:5], p2 == whole[5:], len(p1 + p2))
# No IV: an all-zero block. rekey keeps the mode; the mode can be changed.
a = aesio.AES(key, aesio.MODE_CTR)
b = aesio.AES(key, aesio.MODE_CTR, IV=bytes(16))
x, y = bytearray(20), bytearray(20)
a.encrypt_into(data[:20], x)
b.encrypt_into(data[:20], y)
print(x == y)
a.rekey(key)
a.encrypt_into(data[:20], x)
print(x == y, a.mode)
a.mode = aesio.MODE_ECB
print(a.mode)
# In place: the source may be the destination.
buf = bytearray(plain)
aesio.AES(bytes(range(16))).encrypt_into(buf, buf)
print(hexs(buf))

attempt(lambda: aesio.AES(bytes(15)))
attempt(lambda: aesio.AES(bytes(33), aesio.MODE_CTR))
attempt(lambda: aesio.AES(key, 3))
attempt(lambda: aesio.AES(key, aesio.MODE_CBC, IV=bytes(8)))
attempt(lambda: aesio.AES(key, aesio.MODE_CBC, IV=5))
attempt(lambda: aesio.AES(key, aesio.MODE_CBC, IV="x" * 16))
attempt(lambda: aesio.AES(key, aesio.MODE_CBC, None, counter=7, segment_size=1))
attempt(lambda: aesio.AES(5))
a = aesio.AES(key, aesio.MODE_CTR, IV=iv)
attempt(lambda: a.encrypt_into(bytes(5), bytearray(6)))
attempt(lambda: a.encrypt_into(bytes(0), bytearray(0)))
attempt(lambda: a.encrypt_into(bytes(5), bytes(5)))
attempt(lambda: setattr(a, "mode", 4))
attempt(lambda: a.rekey(bytes(20)))
attempt(lambda: a.rekey(key, bytes(17)))
attempt(lambda: a.rekey(key, 1.5))
a = aesio.AES(key)
attempt(lambda: a.encrypt_into(bytes(32), bytearray(32)))
attempt(lambda: a.decrypt_into(bytes(15), bytearray(15)))
a.mode = aesio.MODE_CBC
attempt(lambda: a.encrypt_into(bytes(24), bytearray(24)))
attempt(lambda: a.encrypt_into(bytes(0), bytearray(0)))
print(a.mode, type(a).__name__)
