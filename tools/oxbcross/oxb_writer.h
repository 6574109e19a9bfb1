// The .oxb writer of oxb-cross: turns a compiled module (its raw-code tree
// and its context's qstr and constant tables) into the bytes of a
// compiled-bytecode file that the firmware's loader reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "py/emitglue.h"

namespace oxbcross {

// The feature byte written: bytecode only (architecture 0), sub-version 3.
constexpr uint8_t kFeatureByte = 0x03;
// Small-integer bits of the board (and of the 32-bit host build).
constexpr uint8_t kSmallIntBits = 31;

// The length of the code block at code, of which at most limit bytes may be
// read (the heap block that holds it). A raw code does not record its
// length, and the heap block may hold more than the code (rounding, or what
// an earlier, longer emit pass left behind), so the length is taken as the
// shortest prefix that is closed: it ends with an instruction that cannot
// fall through (return, raise, jump, unwind jump, pop-except jump) and no
// instruction before that end jumps to it or past it. Everything the code
// can reach lies in that prefix; what the emitter wrote after it is code no
// path reaches. 0 when the block holds no such prefix (malformed code).
size_t code_block_length(const uint8_t *code, size_t limit);

// Appends the .oxb image of the module to *out. The qstr and constant
// tables are written up to the highest entry that the written code uses
// (the context does not record their sizes; entries beyond that one are
// never read). Returns false with *error set when the module cannot be
// written: a raw code that is not bytecode, a malformed code block, or a
// constant of a kind the format cannot hold (a complex number with a real
// part, a float whose text does not read back, any other type), or memory
// running out while a constant is converted. Nothing raises out of it; the
// heap of the running VM must be live.
bool write_module(const ox_compiled_module_t &cm, std::vector<uint8_t> *out, std::string *error);

// The text written for a float constant: the shortest "%.<n>g" text that the
// firmware's own parser reads back to the same float object (NaN, infinity
// and -0.0 included). Empty when no such text exists.
std::string float_text(float value);

}  // namespace oxbcross
