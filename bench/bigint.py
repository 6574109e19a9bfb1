# Big-integer arithmetic: factorial and powers, conversion to text.
f = 1
for i in range(2, 1200):
    f *= i
p = 3 ** 2000
print(len(str(f)), p % 1000007, (f // p) % 997)
