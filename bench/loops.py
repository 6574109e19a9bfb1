# Tight loops over integers: range loop, while loop, small-int arithmetic.
total = 0
for i in range(1000000):
    total += i & 7
n = 0
while n < 300000:
    n += 1
print(total, n)
