# Integer literals in source: prefixes, underscores, and bad literals, which
# the compiler reports as SyntaxError with the source line.
import traceback
for src in ('x = 1\ny = 012\n', 'z = 0x\n', 'w = 1_000\nv = 0b102'):
    try:
        exec(src)
    except SyntaxError as e:
        print(traceback.format_exception(e)[0], end='')
print(eval('0o17 + 0b11 + 0x_f + 1_0'))
