// Compiled-bytecode files (.oxb): the header constants, the constant type
// bytes, and the loader that turns a file into a raw-code tree bound to a
// module context. The firmware only loads such files; it never writes them.
#pragma once

#include "py/emitglue.h"
#include "py/reader.h"

#define OXB_MAGIC ('F')
// Files built for the plain Oxbow qstr numbering start with this byte.
#define OXB_MAGIC_OXBOW ('O')
#define OXB_VERSION (6)
#define OXB_SUB_VERSION (3)

// Header byte 2: bits 0-1 sub-version, bits 2-7 native architecture, bit 6
// set when architecture flags follow.
#define OXB_FEATURE_DECODE_SUB_VERSION(feat) ((feat) & 3)
#define OXB_FEATURE_DECODE_ARCH(feat) (((feat) >> 2) & 0x2F)
#define OXB_FEATURE_ARCH_FLAGS (0x40)
#define OX_NATIVE_ARCH_NONE (0)

// Header byte 3: at most this many bits in a small integer of the producer.
#define OXB_SMALL_INT_BITS_MAX (31)

// Type byte of a constant.
enum : uint8_t {
    OX_PERSISTENT_OBJ_FUN_TABLE = 0,  // native code only; never accepted
    OX_PERSISTENT_OBJ_NONE = 1,
    OX_PERSISTENT_OBJ_FALSE = 2,
    OX_PERSISTENT_OBJ_TRUE = 3,
    OX_PERSISTENT_OBJ_ELLIPSIS = 4,
    OX_PERSISTENT_OBJ_STR = 5,
    OX_PERSISTENT_OBJ_BYTES = 6,
    OX_PERSISTENT_OBJ_INT = 7,
    OX_PERSISTENT_OBJ_FLOAT = 8,
    OX_PERSISTENT_OBJ_COMPLEX = 9,
    OX_PERSISTENT_OBJ_TUPLE = 10,
};

// Loads a file from reader into cm: cm->context is the caller's module
// context (module and globals made); the loader fills its constants and sets
// cm->rc to the top-level raw code. Every code block is checked before it is
// accepted (its layout, and what running it does to the interpreter: see
// py/bcverify.h), each child as its parent makes it, and a malformed file
// raises ValueError "incompatible .oxb file". The reader is closed in every
// case, on success and when anything raises.
void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm);

// The same over a file reader opened on filename. Defined with the file
// system code, which owns the file reader.
void ox_raw_code_load_file(qstr filename, ox_compiled_module_t *cm);

// The check of py/bcverify.h for a code block of len bytes made as a plain
// function, bound to a module with n_qstr qstrs and n_obj constants (whose
// kinds are not known here) and having n_children child raw codes.
[[nodiscard]] bool ox_raw_code_verify(const byte *code, size_t len, size_t n_qstr, size_t n_obj, size_t n_children);
