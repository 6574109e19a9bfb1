// The check of code blocks from compiled files. First the layout: every
// instruction inside the block and assigned, operands in range, jumps on
// instruction starts. Then an abstract run of the code that follows the
// interpreter step by step, with the stack effects of the emitter's table
// (bc.h): for every reachable instruction the depth of the value stack,
// the kind of value in each slot (any object, None, an exception, a fresh
// list/dict/set, a cell, null, an iterator slot, a pending jump's
// destination or a pending marker) and the open exception blocks. At a
// label the states arriving by different paths are kept apart where they
// differ in shape (what finally code has pending) and joined otherwise.
//
// Where the interpreter decides something from the code position (whether
// a finally block's handler is already running), the check decides it the
// same way, so both agree on every path; where it trusts a value's kind
// (an iterator buffer, a cell, a dict to store into, the destination of a
// pending jump), the check requires that kind.
#include "py/bcverify.h"

#include <cstring>

#include "py/bc.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/scope.h"

namespace {

// ---- Value kinds ------------------------------------------------------------------
// A slot is a word: the kind in the low 5 bits, a payload above bit 8 for
// the kinds that are known exactly (iterator slot index, destination
// offset, marker value + 1).

enum : uint32_t {
    K_OBJ = 0,   // any object
    K_NONE,      // None
    K_EXC,       // an exception instance (what a handler receives)
    K_EXC_NONE,  // an exception instance or None
    K_SMALL,     // a small int
    K_FALSE,     // False
    K_CELL,      // a cell (a fast load of a cell slot)
    K_LIST,      // a list built here
    K_DICT,      // a dict built here
    K_SET,       // a set built here
    K_STR,       // a str (a keyword name)
    K_NULL,      // the null handle
    K_NULLABLE,  // an object or null
    K_ITER,      // slot (payload) of an iterator buffer
    K_DEST,      // a pending jump's destination (payload: offset)
    K_MARK,      // a pending marker: small int (payload - 1)
};

constexpr uint32_t slot_kind(uint32_t s) { return s & 0x1f; }
constexpr uint32_t slot_payload(uint32_t s) { return s >> 8; }
constexpr uint32_t make_slot(uint32_t kind, uint32_t payload = 0) { return kind | (payload << 8); }

// A Python object (a marker is a small int).
bool is_object(uint32_t s) { return slot_kind(s) <= K_STR || slot_kind(s) == K_MARK; }
// An object or null.
bool is_value(uint32_t s) { return is_object(s) || slot_kind(s) == K_NULL || slot_kind(s) == K_NULLABLE; }
// Kinds known exactly: states differing in them are kept apart.
bool is_exact(uint32_t s) {
    uint32_t k = slot_kind(s);
    return k == K_ITER || k == K_DEST || k == K_MARK;
}
// What a finally block's code finds pending below a transfer: its None or
// exception (one slot), or a marker over its payload (two slots).
bool is_single_pending(uint32_t s) {
    uint32_t k = slot_kind(s);
    return k == K_NONE || k == K_EXC || k == K_EXC_NONE;
}

uint32_t join_kind(uint32_t a, uint32_t b) {
    if (a == b) {
        return a;
    }
    bool a_null = slot_kind(a) == K_NULL || slot_kind(a) == K_NULLABLE;
    bool b_null = slot_kind(b) == K_NULL || slot_kind(b) == K_NULLABLE;
    if (a_null || b_null) {
        return make_slot(K_NULLABLE);
    }
    if (is_single_pending(a) && is_single_pending(b)) {
        return make_slot(K_EXC_NONE);
    }
    return make_slot(K_OBJ);
}

// ---- Abstract states --------------------------------------------------------------

struct block_t {
    uint32_t handler;    // offset of the handler from the first instruction
    uint16_t val_depth;  // stack depth when the block was opened
    uint16_t is_finally;
};

// The current state of an abstract run.
struct state_t {
    uint32_t pc;
    size_t depth;
    size_t n_blocks;
    uint32_t *slots;   // room for the stack room
    block_t *blocks;   // room for n_exc_stack blocks
};

// Room for one state other than the current one.
struct scratch_t {
    uint32_t *slots;
    block_t *blocks;
};

// Stored states live in one growable word arena: [next, pc, depth |
// n_blocks << 16, queued], the slots, then two words per block.
enum { REC_NEXT, REC_PC, REC_SIZES, REC_QUEUED, REC_HEAD };

// Limits of the check itself: states kept at one label, and instruction
// steps per byte of code, beyond which a block is refused (compiled code
// stays far below both).
constexpr size_t kMaxStatesPerLabel = 64;
constexpr size_t kStepsPerByte = 64;
constexpr size_t kStepsMin = 1 << 16;

struct verifier_t {
    const byte *code;
    const byte *start;  // the first instruction
    size_t area;        // bytes of instructions
    ox_bc_prelude_t p;
    const ox_bc_verify_tables_t *tables;
    size_t n_cells;  // the cells every maker passes
    size_t n_children;
    ox_bc_child_use_t *uses;

    byte *starts;  // bit per byte: an instruction starts here
    byte *deref;   // bit per local slot: holds a cell
    size_t room;   // value-stack slots below the locals

    // Labels: the sorted offsets jumps and handlers lead to, and the first
    // stored state of each.
    uint32_t *labels;
    uint32_t *heads;
    size_t n_labels;

    uint32_t *arena;
    size_t arena_len;
    size_t arena_alloc;
    uint32_t *work;  // records queued for a run
    size_t work_len;
    size_t work_alloc;
    size_t steps_left;

    state_t cur;
    scratch_t edge;  // for the exception path's state
};

bool bit(const byte *map, size_t i) { return (map[i / 8] >> (i % 8)) & 1; }
void set_bit(byte *map, size_t i) { map[i / 8] = static_cast<byte>(map[i / 8] | (1u << (i % 8))); }

bool is_unconditional_transfer(byte op) {
    return op == OX_BC_RETURN_VALUE || op == OX_BC_RAISE_LAST || op == OX_BC_RAISE_OBJ || op == OX_BC_RAISE_FROM ||
           op == OX_BC_JUMP || op == OX_BC_UNWIND_JUMP || op == OX_BC_POP_EXCEPT_JUMP;
}

bool is_deref_op(byte op) {
    return op == OX_BC_LOAD_DEREF || op == OX_BC_STORE_DEREF || op == OX_BC_DELETE_DEREF;
}

// The local slot an instruction names, or SIZE_MAX.
size_t local_of(const byte *ip) {
    byte op = *ip;
    if (op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_LOAD_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        return op - OX_BC_LOAD_FAST_MULTI;
    }
    if (op >= OX_BC_STORE_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        return op - OX_BC_STORE_FAST_MULTI;
    }
    switch (op) {
        case OX_BC_LOAD_FAST_N:
        case OX_BC_STORE_FAST_N:
        case OX_BC_DELETE_FAST:
        case OX_BC_LOAD_DEREF:
        case OX_BC_STORE_DEREF:
        case OX_BC_DELETE_DEREF: {
            const byte *q = ip + 1;
            return ox_decode_uint(&q);
        }
        default:
            return SIZE_MAX;
    }
}

// The target offset of a jump instruction at offset off.
size_t jump_target(const byte *start, size_t off) {
    const byte *q = start + off + 1;
    byte op = start[off];
    if (ox_bc_jump_is_signed(op)) {
        ox_int_t o = ox_bc_decode_slabel(&q);
        return static_cast<size_t>(static_cast<ox_int_t>(q - start) + o);
    }
    size_t o = ox_bc_decode_ulabel(&q);
    return static_cast<size_t>(q - start) + o;
}

// The signed small-integer operand at *ip (bounded by end), in range of a
// small integer.
bool decode_sint_checked(const byte **ip, const byte *end) {
    const byte *p = *ip;
    if (p >= end) {
        return false;
    }
    int64_t num = (*p & 0x40) ? -1 : 0;
    size_t n = 0;
    byte val;
    do {
        if (p >= end || ++n > OX_BC_SINT_MAX_LEN) {
            return false;
        }
        val = *p++;
        num = static_cast<int64_t>(static_cast<uint64_t>(num) << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    if (num < OX_SMALL_INT_MIN || num > OX_SMALL_INT_MAX) {
        return false;
    }
    *ip = p;
    return true;
}

// Checks the operand of the instruction at ip (already known to lie wholly
// before end).
bool verify_operand(const verifier_t &v, const byte *ip, const byte *end) {
    byte op = *ip++;
    switch (OX_BC_FORMAT(op)) {
        case OX_BC_FORMAT_QSTR: {
            ox_uint_t x;
            return ox_decode_uint_checked(&ip, end, &x) && x < v.tables->n_qstr;
        }
        case OX_BC_FORMAT_VAR_UINT: {
            if (op == OX_BC_LOAD_CONST_SMALL_INT) {
                return decode_sint_checked(&ip, end);
            }
            ox_uint_t x;
            if (!ox_decode_uint_checked(&ip, end, &x)) {
                return false;
            }
            switch (op) {
                case OX_BC_LOAD_CONST_OBJ:
                    return x < v.tables->n_obj;
                case OX_BC_MAKE_FUNCTION:
                case OX_BC_MAKE_FUNCTION_DEFARGS:
                case OX_BC_MAKE_CLOSURE:
                case OX_BC_MAKE_CLOSURE_DEFARGS:
                    return x < v.n_children;
                case OX_BC_BUILD_SLICE:
                    return x == 2 || x == 3;
                case OX_BC_BUILD_TUPLE:
                case OX_BC_BUILD_LIST:
                case OX_BC_BUILD_SET:
                case OX_BC_UNPACK_SEQUENCE:
                    // Counts of stack slots: larger ones fail the depth
                    // check anyway, this keeps the arithmetic small.
                    return x <= 0xffff;
                case OX_BC_STORE_COMP:
                    return (x >> 2) <= 0xffff;
                default:
                    return true;
            }
        }
        default:
            return true;
    }
}

// ---- The layout ---------------------------------------------------------------------

// The prelude, the instruction bounds, operands and jump targets; fills
// v.starts, v.deref, v.room and the labels.
bool verify_layout(verifier_t &v, size_t len, bool *has_yield) {
    ox_bc_prelude_t &p = v.p;
    if (!ox_bc_prelude_decode_checked(v.code, len, &p)) {
        return false;
    }
    // The names of the function and of its parameter slots.
    if (p.name_index >= v.tables->n_qstr) {
        return false;
    }
    v.deref = m_new0(byte, (p.n_state + 7) / 8);
    const byte *a = p.arg_names;
    for (size_t i = 0; i < p.n_pos_args + p.n_kwonly_args; ++i) {
        ox_uint_t x;
        if (!ox_decode_uint_checked(&a, p.line_info, &x) || x >= v.tables->n_qstr) {
            return false;
        }
    }
    // Argument binding fills one slot per parameter (and the star ones).
    size_t n_arg_slots = p.n_pos_args + p.n_kwonly_args + ((p.scope_flags & OX_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                         ((p.scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (n_arg_slots > p.n_state || p.n_def_pos_args > p.n_pos_args) {
        return false;
    }
    size_t n_locals = n_arg_slots;
    // The cells every maker of the code passes fill the first parameter
    // slots: the free variables, which the code reads and hands on to
    // inner closures.
    size_t n_given = v.n_cells < p.n_pos_args ? v.n_cells : p.n_pos_args;
    for (size_t i = 0; i < n_given; ++i) {
        set_bit(v.deref, i);
    }
    for (size_t i = 0; i < p.n_cell; ++i) {
        if (p.cells[i] >= p.n_state) {
            return false;
        }
        set_bit(v.deref, p.cells[i]);
        n_locals = p.cells[i] + 1u > n_locals ? p.cells[i] + 1u : n_locals;
    }

    v.start = p.opcodes;
    const byte *end = v.code + len;
    v.area = static_cast<size_t>(end - v.start);
    if (v.area == 0 || v.area > 0xffffff) {
        return false;
    }
    v.starts = m_new0(byte, (v.area + 7) / 8);
    byte *targets = m_new0(byte, (v.area + 7) / 8);
    byte last_op = 0;
    for (const byte *ip = v.start; ip < end;) {
        size_t n;
        if (!ox_bc_opcode_is_assigned(*ip) || !ox_bc_opcode_len_checked(ip, end, &n) || !verify_operand(v, ip, end)) {
            return false;
        }
        set_bit(v.starts, static_cast<size_t>(ip - v.start));
        size_t local = local_of(ip);
        if (local != SIZE_MAX) {
            if (local >= p.n_state) {
                return false;
            }
            n_locals = local + 1 > n_locals ? local + 1 : n_locals;
            if (is_deref_op(*ip)) {
                set_bit(v.deref, local);
            }
        }
        if (*ip == OX_BC_YIELD_VALUE || *ip == OX_BC_YIELD_FROM) {
            *has_yield = true;
        }
        last_op = *ip;
        ip += n;
    }
    if (!is_unconditional_transfer(last_op)) {
        return false;
    }
    // Every jump lands on an instruction.
    size_t n_targets = 0;
    for (size_t off = 0; off < v.area; off += ox_bc_opcode_len(v.start + off)) {
        if (OX_BC_FORMAT(v.start[off]) == OX_BC_FORMAT_OFFSET) {
            size_t t = jump_target(v.start, off);
            if (t >= v.area || !bit(v.starts, t)) {
                return false;
            }
            if (!bit(targets, t)) {
                set_bit(targets, t);
                n_targets += 1;
            }
        }
    }
    v.labels = m_new(uint32_t, n_targets == 0 ? 1 : n_targets);
    v.heads = m_new0(uint32_t, n_targets == 0 ? 1 : n_targets);
    v.n_labels = 0;
    for (size_t off = 0; off < v.area; ++off) {
        if (bit(targets, off)) {
            v.labels[v.n_labels++] = static_cast<uint32_t>(off);
        }
    }
    m_del(byte, targets, (v.area + 7) / 8);

    // A cell slot must be one made at entry or one a closure fills.
    for (size_t i = n_given; i < p.n_state; ++i) {
        if (bit(v.deref, i)) {
            bool made = false;
            for (size_t j = 0; j < p.n_cell; ++j) {
                made = made || p.cells[j] == i;
            }
            if (!made) {
                return false;
            }
        }
    }
    if (n_locals > p.n_state) {
        return false;
    }
    v.room = p.n_state - n_locals;
    return true;
}

// ---- States -------------------------------------------------------------------------

// The label index of offset pc, or SIZE_MAX.
size_t label_index(const verifier_t &v, uint32_t pc) {
    size_t lo = 0;
    size_t hi = v.n_labels;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (v.labels[mid] < pc) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < v.n_labels && v.labels[lo] == pc ? lo : SIZE_MAX;
}

size_t rec_words(size_t depth, size_t n_blocks) { return REC_HEAD + depth + 2 * n_blocks; }

uint32_t *rec_at(verifier_t &v, uint32_t rec) { return v.arena + rec; }

// Whether the stored record rec has the shape of s: the same depth, the
// same open blocks and the same exactly known slots.
bool same_shape(verifier_t &v, uint32_t rec, const state_t &s) {
    const uint32_t *r = rec_at(v, rec);
    if ((r[REC_SIZES] & 0xffff) != s.depth || (r[REC_SIZES] >> 16) != s.n_blocks) {
        return false;
    }
    const uint32_t *slots = r + REC_HEAD;
    for (size_t i = 0; i < s.depth; ++i) {
        if ((is_exact(slots[i]) || is_exact(s.slots[i])) && slots[i] != s.slots[i]) {
            return false;
        }
    }
    const uint32_t *b = slots + s.depth;
    for (size_t i = 0; i < s.n_blocks; ++i) {
        if (b[2 * i] != s.blocks[i].handler ||
            b[2 * i + 1] != (s.blocks[i].val_depth | static_cast<uint32_t>(s.blocks[i].is_finally) << 16)) {
            return false;
        }
    }
    return true;
}

void queue(verifier_t &v, uint32_t rec) {
    uint32_t *r = rec_at(v, rec);
    if (r[REC_QUEUED]) {
        return;
    }
    r[REC_QUEUED] = 1;
    if (v.work_len == v.work_alloc) {
        size_t n = v.work_alloc * 2;
        v.work = m_renew(uint32_t, v.work, v.work_alloc, n);
        v.work_alloc = n;
    }
    v.work[v.work_len++] = rec;
}

// Whether s may stand at its pc: every block whose handler has not been
// entered still has its stack below it.
bool state_sound(const state_t &s) {
    for (size_t i = 0; i < s.n_blocks; ++i) {
        if (s.blocks[i].handler > s.pc && s.depth < s.blocks[i].val_depth) {
            return false;
        }
    }
    return true;
}

// Brings s into the states of its label: a new shape is stored and queued,
// a known one joined and queued again if that widened it.
bool merge(verifier_t &v, const state_t &s) {
    if (!state_sound(s)) {
        return false;
    }
    size_t li = label_index(v, s.pc);
    if (li == SIZE_MAX) {
        return false;  // only labels are entered other than by falling through
    }
    size_t n = 0;
    for (uint32_t rec = v.heads[li]; rec != 0; rec = rec_at(v, rec)[REC_NEXT], ++n) {
        if (same_shape(v, rec, s)) {
            uint32_t *slots = rec_at(v, rec) + REC_HEAD;
            bool widened = false;
            for (size_t i = 0; i < s.depth; ++i) {
                uint32_t j = join_kind(slots[i], s.slots[i]);
                if (j != slots[i]) {
                    slots[i] = j;
                    widened = true;
                }
            }
            if (widened) {
                queue(v, rec);
            }
            return true;
        }
    }
    if (n >= kMaxStatesPerLabel) {
        return false;
    }
    size_t words = rec_words(s.depth, s.n_blocks);
    if (v.arena_alloc - v.arena_len < words) {
        size_t grow = v.arena_alloc / 2 > words ? v.arena_alloc / 2 : words;
        size_t na = ox_checked_size_add(v.arena_alloc, grow);
        if (na > 0xffffffffu) {
            return false;
        }
        v.arena = m_renew(uint32_t, v.arena, v.arena_alloc, na);
        v.arena_alloc = na;
    }
    uint32_t rec = static_cast<uint32_t>(v.arena_len);
    v.arena_len += words;
    uint32_t *r = rec_at(v, rec);
    r[REC_NEXT] = v.heads[li];
    r[REC_PC] = s.pc;
    r[REC_SIZES] = static_cast<uint32_t>(s.depth | s.n_blocks << 16);
    r[REC_QUEUED] = 0;
    memcpy(r + REC_HEAD, s.slots, s.depth * sizeof(uint32_t));
    uint32_t *b = r + REC_HEAD + s.depth;
    for (size_t i = 0; i < s.n_blocks; ++i) {
        b[2 * i] = s.blocks[i].handler;
        b[2 * i + 1] = s.blocks[i].val_depth | static_cast<uint32_t>(s.blocks[i].is_finally) << 16;
    }
    v.heads[li] = rec;
    queue(v, rec);
    return true;
}

void load_state(verifier_t &v, uint32_t rec) {
    uint32_t *r = rec_at(v, rec);
    r[REC_QUEUED] = 0;
    v.cur.pc = r[REC_PC];
    v.cur.depth = r[REC_SIZES] & 0xffff;
    v.cur.n_blocks = r[REC_SIZES] >> 16;
    memcpy(v.cur.slots, r + REC_HEAD, v.cur.depth * sizeof(uint32_t));
    const uint32_t *b = r + REC_HEAD + v.cur.depth;
    for (size_t i = 0; i < v.cur.n_blocks; ++i) {
        v.cur.blocks[i].handler = b[2 * i];
        v.cur.blocks[i].val_depth = static_cast<uint16_t>(b[2 * i + 1] & 0xffff);
        v.cur.blocks[i].is_finally = static_cast<uint16_t>(b[2 * i + 1] >> 16);
    }
}

// A copy of the current state for a successor, in scratch memory the
// caller provides.

state_t copy_state(const verifier_t &v, const scratch_t &sc) {
    state_t s = {v.cur.pc, v.cur.depth, v.cur.n_blocks, sc.slots, sc.blocks};
    memcpy(s.slots, v.cur.slots, v.cur.depth * sizeof(uint32_t));
    memcpy(s.blocks, v.cur.blocks, v.cur.n_blocks * sizeof(block_t));
    return s;
}

// ---- Transfers that the interpreter makes on its own ----------------------------------

// Where an exception raised at offset pos goes, with the open blocks and
// stack of s: blocks whose handler is running are left, the innermost
// other one receives the exception on its stack.
bool exception_edge(verifier_t &v, const state_t &from, uint32_t pos) {
    size_t n_blocks = from.n_blocks;
    while (n_blocks > 0 && from.blocks[n_blocks - 1].handler <= pos) {
        n_blocks -= 1;
    }
    if (n_blocks == 0) {
        return true;  // it leaves the function
    }
    const block_t &b = from.blocks[n_blocks - 1];
    if (b.val_depth > from.depth || b.val_depth + 1u > v.room) {
        return false;
    }
    // In scratch of its own: the caller's state goes on.
    state_t s = {b.handler, b.val_depth, n_blocks, v.edge.slots, v.edge.blocks};
    memcpy(s.slots, from.slots, b.val_depth * sizeof(uint32_t));
    memcpy(s.blocks, from.blocks, n_blocks * sizeof(block_t));
    s.slots[s.depth++] = make_slot(K_EXC);
    return merge(v, s);
}

// Leaves a running finally block with the value on top of s (a return
// value or a destination): it moves down to just above the block's stack,
// over what the finally code had pending and whatever it had pushed.
bool cancel_pending(state_t &s, const block_t &b) {
    if (s.depth < b.val_depth + 1u) {
        return false;
    }
    s.slots[b.val_depth] = s.slots[s.depth - 1];
    s.depth = b.val_depth + 1u;
    return true;
}

// The return walk from offset pos, with the return value on top of s.
bool return_walk(verifier_t &v, state_t s, uint32_t pos) {
    while (s.n_blocks > 0) {
        const block_t &b = s.blocks[s.n_blocks - 1];
        if (b.is_finally) {
            if (b.handler > pos) {
                // The finally code runs with the value and the marker -1
                // just above the block's stack.
                if (s.depth < b.val_depth + 1u || b.val_depth + 2u > v.room) {
                    return false;
                }
                uint32_t value = s.slots[s.depth - 1];
                s.depth = b.val_depth;
                s.slots[s.depth++] = value;
                s.slots[s.depth++] = make_slot(K_MARK, 0);
                s.pc = b.handler;
                return merge(v, s);
            }
            if (!cancel_pending(s, b)) {
                return false;
            }
        }
        s.n_blocks -= 1;
    }
    return true;
}

// The unwind walk from offset pos: the destination on top of s, n the
// blocks still to leave (bit 7: drop a for loop's iterator at the end).
bool unwind_walk(verifier_t &v, state_t s, uint32_t n, uint32_t pos) {
    while ((n & 0x7f) != 0) {
        n -= 1;
        if (s.n_blocks == 0) {
            return false;
        }
        const block_t &b = s.blocks[s.n_blocks - 1];
        if (b.is_finally) {
            if (b.handler > pos) {
                // The finally code runs with the count still to go above
                // the destination, which must sit just above its stack.
                if (s.depth != b.val_depth + 1u || s.depth + 1 > v.room) {
                    return false;
                }
                s.slots[s.depth++] = make_slot(K_MARK, n + 1);
                s.pc = b.handler;
                return merge(v, s);
            }
            if (!cancel_pending(s, b)) {
                return false;
            }
        }
        s.n_blocks -= 1;
    }
    if (s.depth == 0 || slot_kind(s.slots[s.depth - 1]) != K_DEST) {
        return false;
    }
    uint32_t target = slot_payload(s.slots[s.depth - 1]);
    s.depth -= 1;
    if (n != 0) {
        if (s.depth < OX_OBJ_ITER_BUF_NSLOTS) {
            return false;
        }
        s.depth -= OX_OBJ_ITER_BUF_NSLOTS;
    }
    // The pending check after the jump sees the new stack and blocks, with
    // the walk's own position deciding which handlers are running.
    if (!exception_edge(v, s, pos)) {
        return false;
    }
    s.pc = target;
    return merge(v, s);
}

// ---- One instruction ------------------------------------------------------------------

// The kind a constant pushes.
uint32_t const_kind(const verifier_t &v, size_t i) {
    if (v.tables->obj_table == nullptr) {
        return make_slot(K_OBJ);
    }
    ox_obj_t o = v.tables->obj_table[i];
    if (o == ox_const_none) {
        return make_slot(K_NONE);
    }
    if (ox_obj_is_small_int(o)) {
        return make_slot(K_SMALL);
    }
    if (ox_obj_is_qstr(o) || ox_obj_is_exact_type(o, &ox_type_str)) {
        return make_slot(K_STR);
    }
    return make_slot(K_OBJ);
}

struct step_t {
    verifier_t *v;
    state_t *s;
    scratch_t sc;  // for successors
    bool ok;
};

// Stack helpers of one step: each refuses (ok = false) when the slots it
// needs are not there, or lie under the stack of a block that has not been
// entered (the exception path would reset the stack to it).
size_t floor_of(const state_t &s) {
    for (size_t i = s.n_blocks; i-- > 0;) {
        if (s.blocks[i].handler > s.pc) {
            return s.blocks[i].val_depth;
        }
    }
    return 0;
}

bool need(step_t &st, size_t n) {
    if (st.s->depth < n || st.s->depth - n < floor_of(*st.s)) {
        st.ok = false;
    }
    return st.ok;
}

// The n top slots are read, or moved by an instruction that cannot raise:
// they may lie under a block's stack, since the exception path then finds
// exactly the kinds this state records. (An instruction that calls out
// may raise after it has written a slot: it may not reach below.)
bool need_read(step_t &st, size_t n) {
    if (st.s->depth < n) {
        st.ok = false;
    }
    return st.ok;
}

uint32_t &peek(step_t &st, size_t i) { return st.s->slots[st.s->depth - 1 - i]; }

void push(step_t &st, uint32_t slot) {
    if (!st.ok) {
        return;
    }
    if (st.s->depth + 1 > st.v->room) {
        st.ok = false;
        return;
    }
    st.s->slots[st.s->depth++] = slot;
}

void pop_n(step_t &st, size_t n) {
    if (need(st, n)) {
        st.s->depth -= n;
    }
}

// Requires the n top slots to hold objects (or, with nullable, objects or
// null), then pops them.
void pop_objects(step_t &st, size_t n, bool nullable = false) {
    if (!need(st, n)) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        if (nullable ? !is_value(peek(st, i)) : !is_object(peek(st, i))) {
            st.ok = false;
            return;
        }
    }
    st.s->depth -= n;
}

void require_object_at(step_t &st, size_t i) {
    if (st.ok && (st.s->depth <= i || !is_object(peek(st, i)))) {
        st.ok = false;
    }
}

// An object or null (a value to store or delete, a method's self).
void require_value_at(step_t &st, size_t i) {
    if (st.ok && (st.s->depth <= i || !is_value(peek(st, i)))) {
        st.ok = false;
    }
}

// The arguments of a call: n_pos objects, n_kw (name, value) pairs whose
// names are strs (or, with star, null for a ** mapping), and with star the
// star bitmap on top.
void pop_call_args(step_t &st, ox_uint_t arg, bool star) {
    size_t n_pos = arg & 0xff;
    size_t n_kw = (arg >> 8) & 0xff;
    size_t n = n_pos + 2 * n_kw + (star ? 1 : 0);
    if (!need(st, n)) {
        return;
    }
    size_t i = 0;
    if (star) {
        require_object_at(st, i++);
    }
    for (size_t k = 0; k < n_kw && st.ok; ++k, i += 2) {
        require_object_at(st, i);  // the value
        uint32_t name = slot_kind(peek(st, i + 1));
        if (!(name == K_STR || (star && name == K_NULL))) {
            st.ok = false;
        }
    }
    for (size_t k = 0; k < n_pos && st.ok; ++k) {
        require_object_at(st, i++);
    }
    if (st.ok) {
        st.s->depth -= n;
    }
}

void note_child(step_t &st, ox_uint_t child, bool closure, size_t n_cells) {
    ox_bc_child_use_t &u = st.v->uses[child];
    if (!closure) {
        u.as_function = true;
        return;
    }
    if (!u.as_closure || n_cells < u.min_cells) {
        u.min_cells = static_cast<uint8_t>(n_cells);
    }
    if (!u.as_closure || n_cells > u.max_cells) {
        u.max_cells = static_cast<uint8_t>(n_cells);
    }
    u.as_closure = true;
}

// A jump to target with the state as it is after the instruction; with
// pending the interpreter then runs its pending check at the jump's own
// position.
void jump_to(step_t &st, size_t target, bool pending) {
    if (!st.ok) {
        return;
    }
    state_t t = copy_state(*st.v, st.sc);
    if (pending && !exception_edge(*st.v, t, st.s->pc)) {
        st.ok = false;
        return;
    }
    t.pc = static_cast<uint32_t>(target);
    if (!merge(*st.v, t)) {
        st.ok = false;
    }
}

enum step_result_t { STEP_REFUSE, STEP_NEXT, STEP_END };

// Runs the instruction at the current state's pc: the state becomes the
// one after it (STEP_NEXT) or the run ends here (STEP_END); successors
// elsewhere are merged into their labels.
step_result_t step(verifier_t &v, scratch_t sc) {
    state_t &s = v.cur;
    step_t st = {&v, &s, sc, true};
    const byte *ip = v.start + s.pc;
    const byte op = *ip;
    const size_t len = ox_bc_opcode_len(ip);
    const uint32_t pos = s.pc;
    ox_uint_t arg = 0;
    ox_uint_t extra = 0;
    if (OX_BC_FORMAT(op) == OX_BC_FORMAT_VAR_UINT && op != OX_BC_LOAD_CONST_SMALL_INT) {
        const byte *q = ip + 1;
        arg = ox_decode_uint(&q);
        if ((op & OX_BC_MASK_EXTRA_BYTE) == 0) {
            extra = *q;
        }
    }

    // Anything may raise: the exception path from the state before.
    if (!exception_edge(v, s, pos)) {
        return STEP_REFUSE;
    }

    bool falls_through = true;
    if (op >= OX_BC_LOAD_CONST_SMALL_INT_MULTI &&
        op < OX_BC_LOAD_CONST_SMALL_INT_MULTI + OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM) {
        push(st, make_slot(K_SMALL));
    } else if (op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_LOAD_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        push(st, make_slot(bit(v.deref, op - OX_BC_LOAD_FAST_MULTI) ? K_CELL : K_OBJ));
    } else if (op >= OX_BC_STORE_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        if (bit(v.deref, op - OX_BC_STORE_FAST_MULTI)) {
            return STEP_REFUSE;  // would replace a cell
        }
        pop_objects(st, 1, true);
    } else if (op >= OX_BC_UNARY_OP_MULTI && op < OX_BC_UNARY_OP_MULTI + OX_UNARY_OP_NUM_BYTECODE) {
        pop_objects(st, 1);
        push(st, make_slot(K_OBJ));
    } else if (op >= OX_BC_BINARY_OP_MULTI && op < OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_NUM_BYTECODE) {
        ox_binary_op_t bop = static_cast<ox_binary_op_t>(op - OX_BC_BINARY_OP_MULTI);
        uint32_t result = make_slot(K_OBJ);
        if (need(st, 2)) {
            uint32_t lhs = slot_kind(peek(st, 1));
            uint32_t rhs = slot_kind(peek(st, 0));
            if (bop == OX_BINARY_OP_EXCEPTION_MATCH && (lhs == K_MARK || lhs == K_SMALL)) {
                result = make_slot(K_FALSE);  // an int is no exception: False, or a TypeError
            } else if (bop == OX_BINARY_OP_LESS && lhs == K_SMALL && rhs == K_EXC) {
                falls_through = false;  // an int and an exception do not compare: TypeError
            }
        }
        pop_objects(st, 2);
        push(st, result);
    } else {
        switch (op) {
            case OX_BC_LOAD_CONST_FALSE:
                push(st, make_slot(K_FALSE));
                break;
            case OX_BC_LOAD_CONST_TRUE:
            case OX_BC_LOAD_NAME:
            case OX_BC_LOAD_GLOBAL:
            case OX_BC_LOAD_BUILD_CLASS:
            case OX_BC_MAKE_FUNCTION:
                if (op == OX_BC_MAKE_FUNCTION) {
                    note_child(st, arg, false, 0);
                }
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_LOAD_CONST_NONE:
                push(st, make_slot(K_NONE));
                break;
            case OX_BC_LOAD_CONST_SMALL_INT:
                push(st, make_slot(K_SMALL));
                break;
            case OX_BC_LOAD_CONST_STRING:
                push(st, make_slot(K_STR));
                break;
            case OX_BC_LOAD_CONST_OBJ:
                push(st, const_kind(v, arg));
                break;
            case OX_BC_LOAD_NULL:
                push(st, make_slot(K_NULL));
                break;
            case OX_BC_LOAD_FAST_N:
                push(st, make_slot(bit(v.deref, arg) ? K_CELL : K_OBJ));
                break;
            case OX_BC_LOAD_DEREF:
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_STORE_FAST_N:
            case OX_BC_DELETE_FAST:
                if (bit(v.deref, arg)) {
                    return STEP_REFUSE;  // would replace a cell
                }
                if (op == OX_BC_STORE_FAST_N) {
                    pop_objects(st, 1, true);
                }
                break;
            case OX_BC_STORE_DEREF:
                pop_objects(st, 1, true);
                break;
            case OX_BC_DELETE_DEREF:
            case OX_BC_DELETE_NAME:
            case OX_BC_DELETE_GLOBAL:
                break;
            case OX_BC_STORE_NAME:
            case OX_BC_STORE_GLOBAL:
            case OX_BC_IMPORT_STAR:
                pop_objects(st, 1);
                break;
            case OX_BC_LOAD_ATTR:
            case OX_BC_GET_ITER:
                pop_objects(st, 1);
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_LOAD_METHOD:
                pop_objects(st, 1);
                push(st, make_slot(K_OBJ));
                push(st, make_slot(K_NULLABLE));
                break;
            case OX_BC_LOAD_SUPER_METHOD:
                pop_objects(st, 3);
                push(st, make_slot(K_OBJ));
                push(st, make_slot(K_NULLABLE));
                break;
            case OX_BC_STORE_ATTR:
                // TOS the object, below it the value (null deletes).
                require_object_at(st, 0);
                require_value_at(st, 1);
                pop_n(st, 2);
                break;
            case OX_BC_LOAD_SUBSCR:
                pop_objects(st, 2);
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_STORE_SUBSCR:
                require_object_at(st, 0);
                require_object_at(st, 1);
                require_value_at(st, 2);
                pop_n(st, 3);
                break;
            case OX_BC_IMPORT_NAME:
                pop_objects(st, 2);
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_IMPORT_FROM:
                require_object_at(st, 0);
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_DUP_TOP:
                if (need_read(st, 1) && slot_kind(peek(st, 0)) != K_ITER) {
                    push(st, peek(st, 0));
                } else {
                    st.ok = false;
                }
                break;
            case OX_BC_DUP_TOP_TWO:
                if (need_read(st, 2) && slot_kind(peek(st, 0)) != K_ITER && slot_kind(peek(st, 1)) != K_ITER) {
                    uint32_t a = peek(st, 1);
                    uint32_t b = peek(st, 0);
                    push(st, a);
                    push(st, b);
                } else {
                    st.ok = false;
                }
                break;
            case OX_BC_POP_TOP:
                if (need_read(st, 1)) {
                    s.depth -= 1;
                }
                break;
            case OX_BC_ROT_TWO:
            case OX_BC_ROT_THREE: {
                size_t n = op == OX_BC_ROT_TWO ? 2 : 3;
                if (!need_read(st, n)) {
                    break;
                }
                for (size_t i = 0; i < n; ++i) {
                    if (slot_kind(peek(st, i)) == K_ITER) {
                        st.ok = false;
                    }
                }
                if (st.ok) {
                    uint32_t top = peek(st, 0);
                    for (size_t i = 0; i + 1 < n; ++i) {
                        peek(st, i) = peek(st, i + 1);
                    }
                    peek(st, n - 1) = top;
                }
                break;
            }
            case OX_BC_BUILD_TUPLE:
            case OX_BC_BUILD_LIST:
            case OX_BC_BUILD_SET:
                pop_objects(st, arg);
                push(st, make_slot(op == OX_BC_BUILD_LIST ? K_LIST : op == OX_BC_BUILD_SET ? K_SET : K_OBJ));
                break;
            case OX_BC_BUILD_MAP:
                push(st, make_slot(K_DICT));
                break;
            case OX_BC_STORE_MAP:
                if (need(st, 3) && slot_kind(peek(st, 2)) != K_DICT) {
                    st.ok = false;
                }
                pop_objects(st, 2);
                break;
            case OX_BC_BUILD_SLICE:
                pop_objects(st, arg);
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_STORE_COMP: {
                size_t dist = arg >> 2;
                uint32_t kind = (arg & 3) == OX_BC_STORE_COMP_LIST   ? K_LIST
                                : (arg & 3) == OX_BC_STORE_COMP_DICT ? K_DICT
                                                                     : K_SET;
                if (dist >= s.depth || slot_kind(peek(st, dist)) != kind) {
                    return STEP_REFUSE;
                }
                pop_objects(st, kind == K_DICT ? 2 : 1);
                if (st.ok && dist < (kind == K_DICT ? 2u : 1u)) {
                    st.ok = false;  // the collection would be one of the values
                }
                break;
            }
            case OX_BC_UNPACK_SEQUENCE:
                pop_objects(st, 1);
                for (size_t i = 0; i < arg && st.ok; ++i) {
                    push(st, make_slot(K_OBJ));
                }
                break;
            case OX_BC_UNPACK_EX: {
                size_t n = (arg & 0xff) + ((arg >> 8) & 0xff) + 1;
                pop_objects(st, 1);
                for (size_t i = 0; i < n && st.ok; ++i) {
                    push(st, make_slot(K_OBJ));
                }
                break;
            }
            case OX_BC_MAKE_FUNCTION_DEFARGS:
                note_child(st, arg, false, 0);
                pop_objects(st, 2, true);
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_MAKE_CLOSURE:
            case OX_BC_MAKE_CLOSURE_DEFARGS:
                if (need(st, extra)) {
                    for (size_t i = 0; i < extra; ++i) {
                        if (slot_kind(peek(st, i)) != K_CELL) {
                            st.ok = false;
                        }
                    }
                }
                pop_n(st, extra);
                if (op == OX_BC_MAKE_CLOSURE_DEFARGS) {
                    pop_objects(st, 2, true);
                }
                note_child(st, arg, true, extra);
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_CALL_FUNCTION:
            case OX_BC_CALL_FUNCTION_VAR_KW:
                pop_call_args(st, arg, op == OX_BC_CALL_FUNCTION_VAR_KW);
                pop_objects(st, 1);  // the callable
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_CALL_METHOD:
            case OX_BC_CALL_METHOD_VAR_KW:
                pop_call_args(st, arg, op == OX_BC_CALL_METHOD_VAR_KW);
                // The pair of LOAD_METHOD: the method, and self or null.
                require_object_at(st, 1);
                require_value_at(st, 0);
                pop_n(st, 2);
                push(st, make_slot(K_OBJ));
                if (st.ok && op == OX_BC_CALL_METHOD) {
                    st.ok = exception_edge(v, s, pos);  // the pending check after the call
                }
                break;
            case OX_BC_GET_ITER_STACK:
                pop_objects(st, 1);
                for (uint32_t i = 0; i < OX_OBJ_ITER_BUF_NSLOTS; ++i) {
                    push(st, make_slot(K_ITER, i));
                }
                break;
            case OX_BC_FOR_ITER: {
                // An iterator buffer: the four slots of GET_ITER_STACK, or
                // null and a heap iterator (a generator expression's).
                if (!need_read(st, OX_OBJ_ITER_BUF_NSLOTS)) {
                    break;
                }
                bool in_place = true;
                for (uint32_t i = 0; i < OX_OBJ_ITER_BUF_NSLOTS; ++i) {
                    in_place = in_place && peek(st, OX_OBJ_ITER_BUF_NSLOTS - 1 - i) == make_slot(K_ITER, i);
                }
                bool heap = slot_kind(peek(st, 3)) == K_NULL && is_object(peek(st, 2));
                if (!in_place && !heap) {
                    st.ok = false;
                    break;
                }
                // Exhausted: the four slots go and the loop's end follows.
                if (!need(st, OX_OBJ_ITER_BUF_NSLOTS)) {
                    break;
                }
                s.depth -= OX_OBJ_ITER_BUF_NSLOTS;
                jump_to(st, jump_target(v.start, pos), false);
                s.depth += OX_OBJ_ITER_BUF_NSLOTS;
                push(st, make_slot(K_OBJ));
                break;
            }
            case OX_BC_JUMP:
                jump_to(st, jump_target(v.start, pos), true);
                falls_through = false;
                break;
            case OX_BC_POP_JUMP_IF_TRUE:
            case OX_BC_POP_JUMP_IF_FALSE: {
                uint32_t cond = need(st, 1) ? slot_kind(peek(st, 0)) : K_OBJ;
                pop_objects(st, 1);
                bool may_jump = !(cond == K_FALSE && op == OX_BC_POP_JUMP_IF_TRUE);
                bool may_fall = !(cond == K_FALSE && op == OX_BC_POP_JUMP_IF_FALSE);
                if (may_jump) {
                    jump_to(st, jump_target(v.start, pos), true);
                }
                if (may_fall && st.ok) {
                    st.ok = exception_edge(v, s, pos);
                }
                falls_through = may_fall;
                break;
            }
            case OX_BC_JUMP_IF_TRUE_OR_POP:
            case OX_BC_JUMP_IF_FALSE_OR_POP:
                require_object_at(st, 0);
                jump_to(st, jump_target(v.start, pos), true);
                pop_n(st, 1);
                if (st.ok) {
                    st.ok = exception_edge(v, s, pos);
                }
                break;
            case OX_BC_SETUP_EXCEPT:
            case OX_BC_SETUP_FINALLY:
            case OX_BC_SETUP_WITH: {
                if (s.n_blocks >= v.p.n_exc_stack) {
                    return STEP_REFUSE;
                }
                if (op == OX_BC_SETUP_WITH) {
                    // __exit__ as a method pair in place of the manager;
                    // the block protects from the pair up. __enter__ is
                    // loaded as a pair above it first: three slots more.
                    if (s.depth + 3 > v.room) {
                        return STEP_REFUSE;
                    }
                    pop_objects(st, 1);
                    push(st, make_slot(K_OBJ));
                    push(st, make_slot(K_NULLABLE));
                }
                if (!st.ok) {
                    break;
                }
                block_t &b = s.blocks[s.n_blocks++];
                b.handler = static_cast<uint32_t>(jump_target(v.start, pos));
                b.val_depth = static_cast<uint16_t>(s.depth);
                b.is_finally = op != OX_BC_SETUP_EXCEPT;
                if (op == OX_BC_SETUP_WITH) {
                    push(st, make_slot(K_OBJ));  // the __enter__ result
                }
                break;
            }
            case OX_BC_POP_EXCEPT_JUMP:
                if (s.n_blocks == 0) {
                    return STEP_REFUSE;
                }
                s.n_blocks -= 1;
                jump_to(st, jump_target(v.start, pos), true);
                falls_through = false;
                break;
            case OX_BC_WITH_CLEANUP: {
                // Stack: __exit__ pair, then None, an exception, or a
                // marker over its payload.
                if (!need(st, 1)) {
                    break;
                }
                uint32_t x = peek(st, 0);
                size_t pair_at = 1;  // the pair lies this far below X
                if (slot_kind(x) == K_MARK) {
                    pair_at = 2;
                    uint32_t payload = need(st, 2) ? peek(st, 1) : 0;
                    if (st.ok && !(slot_payload(x) == 0 ? is_object(payload) : slot_kind(payload) == K_DEST)) {
                        st.ok = false;
                    }
                } else if (!is_single_pending(x)) {
                    st.ok = false;
                }
                if (!st.ok || !need(st, pair_at + 2)) {
                    st.ok = false;
                    break;
                }
                if (!is_object(peek(st, pair_at + 1)) || !is_value(peek(st, pair_at))) {
                    st.ok = false;
                    break;
                }
                if (slot_kind(x) == K_MARK) {
                    uint32_t payload = peek(st, 1);
                    s.depth -= 4;
                    push(st, payload);
                    push(st, x);
                } else {
                    s.depth -= 3;
                    push(st, make_slot(slot_kind(x) == K_NONE ? K_NONE : K_EXC_NONE));
                }
                break;
            }
            case OX_BC_END_FINALLY: {
                if (s.n_blocks == 0 || !need(st, 1)) {
                    return STEP_REFUSE;
                }
                s.n_blocks -= 1;
                uint32_t x = peek(st, 0);
                s.depth -= 1;
                uint32_t k = slot_kind(x);
                falls_through = false;
                if ((k == K_EXC || k == K_EXC_NONE) && !exception_edge(v, s, pos)) {
                    return STEP_REFUSE;  // raised again, with the block closed
                }
                if (k == K_NONE || k == K_EXC_NONE) {
                    falls_through = true;
                } else if (k == K_MARK) {
                    state_t w = copy_state(v, sc);
                    if (slot_payload(x) == 0) {
                        // A pending return: the value is on top.
                        st.ok = w.depth > 0 && is_object(w.slots[w.depth - 1]) && return_walk(v, w, pos);
                    } else {
                        st.ok = unwind_walk(v, w, slot_payload(x) - 1, pos);
                    }
                } else if (k != K_EXC) {
                    return STEP_REFUSE;
                }
                break;
            }
            case OX_BC_UNWIND_JUMP: {
                push(st, make_slot(K_DEST, static_cast<uint32_t>(jump_target(v.start, pos))));
                if (st.ok) {
                    state_t w = copy_state(v, sc);
                    st.ok = unwind_walk(v, w, ip[len - 1], pos);
                }
                falls_through = false;
                break;
            }
            case OX_BC_RETURN_VALUE:
                if (need(st, 1) && is_object(peek(st, 0))) {
                    state_t w = copy_state(v, sc);
                    st.ok = return_walk(v, w, pos);
                } else {
                    st.ok = false;
                }
                falls_through = false;
                break;
            case OX_BC_RAISE_LAST:
                falls_through = false;
                break;
            case OX_BC_RAISE_OBJ:
                pop_objects(st, 1);
                falls_through = false;
                break;
            case OX_BC_RAISE_FROM:
                pop_objects(st, 2);
                falls_through = false;
                break;
            case OX_BC_YIELD_VALUE:
                // The value goes out, the sent value comes in its place.
                pop_objects(st, 1);
                push(st, make_slot(K_OBJ));
                break;
            case OX_BC_YIELD_FROM:
                // Stack: the delegate, the value to send.
                pop_objects(st, 2);
                push(st, make_slot(K_OBJ));
                break;
            default:
                return STEP_REFUSE;
        }
    }
    if (!st.ok) {
        return STEP_REFUSE;
    }
    if (!falls_through) {
        return STEP_END;
    }
    s.pc = static_cast<uint32_t>(pos + len);
    return s.pc < v.area ? STEP_NEXT : STEP_REFUSE;
}

// The abstract run: from the entry state, each queued state is run
// forward until it reaches a label (where it is merged) or ends.
bool run(verifier_t &v) {
    size_t room_slots = v.room + OX_OBJ_ITER_BUF_NSLOTS + 2;
    size_t n_blocks = v.p.n_exc_stack + 1;
    v.cur.slots = m_new(uint32_t, room_slots);
    v.cur.blocks = m_new(block_t, n_blocks);
    scratch_t sc = {m_new(uint32_t, room_slots), m_new(block_t, n_blocks)};
    v.edge.slots = m_new(uint32_t, room_slots);
    v.edge.blocks = m_new(block_t, n_blocks);
    v.arena_alloc = 256;
    v.arena = m_new(uint32_t, v.arena_alloc);
    v.arena_len = 1;  // record 0 means none
    v.work_alloc = 16;
    v.work = m_new(uint32_t, v.work_alloc);
    v.work_len = 0;
    size_t steps = ox_checked_size_add(ox_checked_size_mul(v.area, kStepsPerByte), kStepsMin);

    v.cur.pc = 0;
    v.cur.depth = 0;
    v.cur.n_blocks = 0;
    bool from_label = false;  // the entry is no label unless a jump leads there
    for (;;) {
        if (label_index(v, v.cur.pc) != SIZE_MAX && !from_label) {
            // Arrived at a label by falling through: continue from there
            // with the joined states.
            if (!merge(v, v.cur)) {
                return false;
            }
        } else {
            from_label = false;
            if (steps-- == 0) {
                return false;
            }
            step_result_t r = step(v, sc);
            if (r == STEP_REFUSE) {
                return false;
            }
            if (r == STEP_NEXT) {
                continue;
            }
        }
        if (v.work_len == 0) {
            return true;
        }
        load_state(v, v.work[--v.work_len]);
        from_label = true;
    }
}

}  // namespace

bool ox_bc_verify(const byte *code, size_t len, const ox_bc_verify_tables_t *tables, size_t n_cells,
                  size_t n_children, ox_bc_child_use_t *uses) {
    verifier_t v = {};
    v.code = code;
    v.tables = tables;
    v.n_cells = n_cells;
    v.n_children = n_children;
    v.uses = uses;
    bool has_yield = false;
    if (!verify_layout(v, len, &has_yield)) {
        return false;
    }
    // A yield in code that is not a generator would return to a caller
    // that expects a result.
    if (has_yield && (v.p.scope_flags & OX_SCOPE_FLAG_GENERATOR) == 0) {
        return false;
    }
    if (v.room > 0xffff || v.p.n_exc_stack > 0xffff) {
        return false;
    }
    return run(v);
}

size_t ox_bc_verify_cells_given(const ox_bc_child_use_t *use) {
    // A plain function has no cells; a closure passes its cells as the
    // first positional arguments.
    return use->as_function || !use->as_closure ? 0 : use->min_cells;
}
