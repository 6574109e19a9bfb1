// The check of a code block from outside the firmware (a compiled file):
// its layout (prelude, instruction bounds, operand ranges, jump targets)
// and what running it does to the interpreter's state: value-stack depth
// and the kinds of value in each slot, the open exception blocks, the
// pending returns and jumps of finally code, cells, iterators and yields.
// Code that passes can do nothing but raise where it goes wrong; the
// interpreter itself trusts the code it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The module tables the code will be bound to.
struct ox_bc_verify_tables_t {
    const uint16_t *qstr_table;  // the qstrs, or null (names then not read)
    size_t n_qstr;
    const ox_obj_t *obj_table;  // the constants, or null (kinds then unknown)
    size_t n_obj;
};

// How a code block makes one of its children into a function: plainly
// (MAKE_FUNCTION*) and/or as a closure over min_cells..max_cells cells.
struct ox_bc_child_use_t {
    bool as_function;
    bool as_closure;
    uint8_t min_cells;
    uint8_t max_cells;
};

// Checks the code block of len bytes, made into a function by code that
// passes n_cells cells (a closure's free variables fill the first
// parameter slots; 0 for a plain function). uses has one entry per child
// (zeroed by the caller) and receives how the code makes each. False when
// the block is malformed or could bring the interpreter into a state it
// does not expect; raises MemoryError when the check itself cannot get
// memory.
bool ox_bc_verify(const byte *code, size_t len, const ox_bc_verify_tables_t *tables, size_t n_cells,
                  size_t n_children, ox_bc_child_use_t *uses);

// The cells every making of a child as use says passes it.
size_t ox_bc_verify_cells_given(const ox_bc_child_use_t *use);
