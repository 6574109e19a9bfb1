# if/elif/else, while/for with break, continue and else, pass, nested loops.
def classify(n):
    if n < 0:
        return "negative"
    elif n == 0:
        return "zero"
    elif n < 10:
        return "small"
    else:
        return "large"

print([classify(n) for n in (-5, 0, 3, 42)])

i = 0
while i < 10:
    i += 1
    if i % 2:
        continue
    if i == 8:
        break
    print("even", i)
else:
    print("not reached")

for n in range(2, 20):
    for d in range(2, n):
        if n % d == 0:
            break
    else:
        print("prime", n)

total = 0
for i in range(10, 0, -3):
    total += i
print("total", total)

for i in range(3):
    pass
print("i after loop", i)

for ch in "abc":
    print(ch, end=" ")
print()

count = 0
while True:
    count += 1
    if count > 5:
        break
print("count", count)

n = 0
for a, b in [(1, 2), (3, 4)]:
    n += a * b
print(n)

x = 10
result = "big" if x > 5 else "small"
print(result)
if not []:
    print("empty list is false")
while False:
    print("never")
print("done")
