// Test support: a disassembler of code blocks into text, so that tests can
// state the code they expect instruction by instruction.
//
// Output of disassemble(rc, consts), one line per item, each ending in '\n':
//
//   prelude name=f n_state=3 n_exc_stack=0 flags=0x00 pos=1 kwonly=0 defpos=0 args=(a) cells=() lines=(0:1 4:2)
//   LOAD_FAST_MULTI 0
//   LOAD_CONST_SMALL_INT 48
//   POP_JUMP_IF_FALSE ->12
//   ...
//   child 0:
//     prelude name=g ...
//     ...
//
// - The prelude line: the function's name, the signature counts, the scope
//   flags in hex, the parameter names in slot order ("*" for a slot holding a
//   free variable), the cell slots, and the line table as offset:line at each
//   entry that moves the line (offsets from the first instruction).
// - Instructions use the names of the instruction table. Operands:
//   qstr ops print the name (LOAD_NAME x); LOAD_CONST_STRING prints the repr
//   ('abc'); LOAD_CONST_OBJ prints the constant's repr; LOAD_CONST_SMALL_INT
//   and LOAD_CONST_SMALL_INT_MULTI the value; LOAD_FAST_MULTI, STORE_FAST_MULTI,
//   the _N, DEREF and DELETE forms the slot; UNARY_OP_MULTI / BINARY_OP_MULTI
//   the operator's name (BINARY_OP_MULTI ADD); BUILD_* and UNPACK_SEQUENCE the
//   count; UNPACK_EX "left=1 right=2"; CALL_* "n=1 kw=0"; STORE_COMP
//   "list 2" / "dict 2" / "set 2" (kind, then the distance of the collection);
//   MAKE_FUNCTION(_DEFARGS) "child=0"; MAKE_CLOSURE(_DEFARGS) "child=0 n=2";
//   jumps "->12", the target as an offset from the first instruction;
//   UNWIND_JUMP "->12 n=1", plus " for" when it also drops a for loop's
//   iterator; an unassigned opcode "?? 0xNN".
// - With with_offsets, each instruction line starts with its offset and ": "
//   ("12: RETURN_VALUE").
// - A raw code does not record its length: the instructions are read up to
//   the first one that cannot fall through (RETURN_VALUE, RAISE_*, JUMP,
//   UNWIND_JUMP, POP_EXCEPT_JUMP) beyond which no jump seen so far lands,
//   and never past the end of the heap block holding the code.
// - After the instructions, each child raw code (as many as the highest
//   child index used) as "child N:" followed by its disassembly indented by
//   two spaces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "py/emitglue.h"

namespace oxtest {

std::string disassemble(const ox_raw_code_t *rc, const ox_module_constants_t &consts, bool with_offsets = false);

// The instruction lines of one code block alone (no prelude, no children,
// no offsets, no newlines).
std::vector<std::string> instructions(const ox_raw_code_t *rc, const ox_module_constants_t &consts);

// The bytes of the instructions of one code block (found as the
// disassembler finds them).
std::vector<uint8_t> instruction_bytes(const ox_raw_code_t *rc);

// The name of an opcode as the disassembler prints it ("??" if unassigned).
std::string opcode_name(unsigned op);

}  // namespace oxtest
