// The instruction set shared by the regex compiler and matcher. Operands
// follow the opcode byte; offsets are signed 16-bit little-endian, counted
// from the end of the instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

enum regex_op_t : uint8_t {
    RX_MATCH,     // the whole pattern matched
    RX_LIT,       // n, n bytes: these bytes
    RX_ANY,       // one character other than newline
    RX_CLASS,     // negate, bitmap[32], nranges, nranges × (lo, hi) u32: one character in (or not in) the set
    RX_SPLIT,     // off: try the next instruction, then the target
    RX_RSPLIT,    // off: try the target, then the next instruction
    RX_JMP,       // off
    RX_SAVE,      // slot u16: record the position in a slot (restored when backtracking)
    RX_MARK,      // slot u16: the same, for a loop register
    RX_CHECK,     // slot u16, off: to the target when no input was taken since the MARK
    RX_REPEAT,    // greedy, min u16, max u16 (0xffff: no limit), then one single-character instruction
    RX_BOL,       // at the line start
    RX_EOL,       // at the end, or before a newline that ends the subject
    RX_BOS,       // \A
    RX_EOS,       // \Z
    RX_WORDB,     // \b
    RX_NWORDB,    // \B
    RX_BACKREF,   // group u8: the text the group matched
};

#define RX_REPEAT_INF (0xffff)
#define RX_CLASS_HEAD (1 + 1 + 32 + 1)  // opcode, negate, bitmap, nranges
#define RX_CLASS_MAX_RANGES (255)

static inline int rx_rd16s(const uint8_t *p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }
static inline unsigned rx_rd16(const uint8_t *p) { return static_cast<unsigned>(p[0] | p[1] << 8); }
static inline uint32_t rx_rd32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Size in bytes of the instruction at pc.
static inline size_t rx_inst_size(const uint8_t *pc) {
    switch (pc[0]) {
        case RX_LIT:
            return 2 + pc[1];
        case RX_CLASS:
            return RX_CLASS_HEAD + 8u * pc[RX_CLASS_HEAD - 1];
        case RX_SPLIT:
        case RX_RSPLIT:
        case RX_JMP:
        case RX_SAVE:
        case RX_MARK:
            return 3;
        case RX_CHECK:
            return 5;
        case RX_REPEAT:
            return 6;
        case RX_BACKREF:
            return 2;
        default:
            return 1;
    }
}

// Membership of a code point in a class instruction (before negation).
static inline bool rx_class_has(const uint8_t *pc, uint32_t cp) {
    if (cp < 256) {
        return (pc[2 + cp / 8] >> (cp % 8)) & 1;
    }
    unsigned n = pc[RX_CLASS_HEAD - 1];
    const uint8_t *r = pc + RX_CLASS_HEAD;
    for (unsigned i = 0; i < n; i++, r += 8) {
        if (cp >= rx_rd32(r) && cp <= rx_rd32(r + 4)) {
            return true;
        }
    }
    return false;
}
