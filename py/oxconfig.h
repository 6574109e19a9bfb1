// Compile-time configuration of the VM core and the word-size facts that the
// handle encoding, heap layout and compiled-file formats rest on.
#pragma once

#include <cstddef>
#include <cstdint>

// Handles, small ints, float packing, hashes and record sizes are defined
// for 32-bit words; every other file may rely on these two facts.
static_assert(sizeof(void *) == 4, "the VM is built for 32-bit words");
static_assert(sizeof(size_t) == 4 && sizeof(int) == 4 && sizeof(float) == 4);

// The firmware's version, as help() and the terminal title show it.
#define OX_FERNLIGHT_VERSION "11.0.0-alpha.2"

#define OXBOW_BYTES_PER_WORD (4)
#define OXBOW_BITS_PER_WORD (32)

// Collected heap.
#define OXBOW_BYTES_PER_GC_BLOCK (16)
#define OXBOW_ALLOC_GC_STACK_SIZE (64)

// Interned strings.
#define OXBOW_ALLOC_QSTR_ENTRIES_INIT (10)
#define OXBOW_ALLOC_QSTR_CHUNK_INIT (128)

// Lexer indentation stack: initial slots and growth step.
#define OXBOW_ALLOC_LEXER_INDENT_INIT (10)
#define OXBOW_ALLOC_LEXER_INDENT_INC (8)

// Python frame stack.
#define OXBOW_PYSTACK_ALIGN (8)

// Stack bytes kept in reserve for reporting a stack overflow.
#define OXBOW_STACK_CHECK_MARGIN (1024)
