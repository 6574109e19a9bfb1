// Must not compile: OX_ERROR_TEXT names only texts of the message catalogue,
// and no source writes this one (the generator reads only firmware and unit
// test sources, not this folder).
#include "py/misc.h"

ox_rom_error_text_t unknown_message() { return OX_ERROR_TEXT("a text that no firmware source writes"); }
