# The language tag of the firmware's messages and its one encoding.
import locale

print(locale.getlocale(), type(locale.getlocale()).__name__)
