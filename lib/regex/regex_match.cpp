// The regex matcher: a backtracking interpreter of the compiled program.
//
// Straight-line instructions run in a loop; a branch recurses into its
// preferred side and continues with the other one when that fails, and a
// slot write recurses so that the old value comes back on failure. A
// repeated single-character instruction counts its matches in a loop and
// recurses once per position it gives back, so `.*` or `\d+` cost no depth
// of their own. Every recursion asks the caller's check first.
#include <cstring>

#include "lib/regex/regex.h"
#include "lib/regex/regex_ops.h"

namespace {

struct matcher_t {
    const char *begin_line;
    const char *end;
    const char **slots;
    bool utf8;
    regex_check_fun_t check;
    void *check_ctx;
};

inline bool is_cont(char ch) { return (static_cast<uint8_t>(ch) & 0xc0) == 0x80; }

inline bool is_word(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

// Bytes of the character at sp (sp < end).
inline size_t char_len(const matcher_t *m, const char *sp) {
    unsigned b = static_cast<uint8_t>(*sp);
    if (!m->utf8 || b < 0xc0) {
        return 1;
    }
    size_t n = b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    size_t left = static_cast<size_t>(m->end - sp);
    return n < left ? n : left;
}

inline uint32_t code_point(const char *sp, size_t n) {
    uint32_t cp = static_cast<uint8_t>(sp[0]);
    if (n == 1) {
        return cp;
    }
    cp &= 0x3fu >> (n - 1);
    for (size_t i = 1; i < n; i++) {
        cp = cp << 6 | (static_cast<uint8_t>(sp[i]) & 0x3fu);
    }
    return cp;
}

// The position after one character that a single-character instruction
// matches at sp, or null.
inline const char *match_one(const matcher_t *m, const uint8_t *pc, const char *sp) {
    if (sp >= m->end) {
        return nullptr;
    }
    switch (pc[0]) {
        case RX_LIT: {
            size_t n = pc[1];
            if (static_cast<size_t>(m->end - sp) < n || memcmp(sp, pc + 2, n) != 0) {
                return nullptr;
            }
            return sp + n;
        }
        case RX_ANY:
            return *sp == '\n' ? nullptr : sp + char_len(m, sp);
        default: {
            size_t n = char_len(m, sp);
            if (rx_class_has(pc, code_point(sp, n)) == (pc[1] != 0)) {
                return nullptr;
            }
            return sp + n;
        }
    }
}

// The position one character of atom before sp, never before start (where
// the repeat began: in text that is not valid UTF-8 the characters taken
// going forward need not be found again going back).
inline const char *step_back(const matcher_t *m, const uint8_t *atom, const char *sp, const char *start) {
    if (atom[0] == RX_LIT) {
        return sp - atom[1];
    }
    if (sp <= start) {
        return start;
    }
    sp--;
    if (m->utf8) {
        while (sp > start && is_cont(*sp)) {
            sp--;
        }
    }
    return sp;
}

int run(const matcher_t *m, const uint8_t *pc, const char *sp) {
    if (m->check != nullptr && !m->check(m->check_ctx)) {
        return -1;
    }
    for (;;) {
        switch (pc[0]) {
            case RX_MATCH:
                return 1;
            case RX_LIT: {
                size_t n = pc[1];
                if (static_cast<size_t>(m->end - sp) < n || memcmp(sp, pc + 2, n) != 0) {
                    return 0;
                }
                sp += n;
                pc += 2 + n;
                continue;
            }
            case RX_ANY:
            case RX_CLASS: {
                const char *next = match_one(m, pc, sp);
                if (next == nullptr) {
                    return 0;
                }
                sp = next;
                pc += rx_inst_size(pc);
                continue;
            }
            case RX_SPLIT: {
                int r = run(m, pc + 3, sp);
                if (r != 0) {
                    return r;
                }
                pc += 3 + rx_rd16s(pc + 1);
                continue;
            }
            case RX_RSPLIT: {
                int r = run(m, pc + 3 + rx_rd16s(pc + 1), sp);
                if (r != 0) {
                    return r;
                }
                pc += 3;
                continue;
            }
            case RX_JMP:
                pc += 3 + rx_rd16s(pc + 1);
                continue;
            case RX_SAVE:
            case RX_MARK: {
                unsigned slot = rx_rd16(pc + 1);
                const char *old = m->slots[slot];
                m->slots[slot] = sp;
                int r = run(m, pc + 3, sp);
                if (r != 0) {
                    return r;
                }
                m->slots[slot] = old;
                return 0;
            }
            case RX_CHECK:
                // An iteration that took nothing leaves the loop instead of
                // going round again.
                pc += 5 + (m->slots[rx_rd16(pc + 1)] == sp ? rx_rd16s(pc + 3) : 0);
                continue;
            case RX_REPEAT: {
                bool greedy = pc[1] != 0;
                size_t min = rx_rd16(pc + 2);
                size_t max = rx_rd16(pc + 4);
                if (max == RX_REPEAT_INF) {
                    max = SIZE_MAX;
                }
                const uint8_t *atom = pc + 6;
                const uint8_t *next = atom + rx_inst_size(atom);
                size_t count = 0;
                if (greedy) {
                    const char *start = sp;
                    while (count < max) {
                        const char *q = match_one(m, atom, sp);
                        if (q == nullptr) {
                            break;
                        }
                        sp = q;
                        count++;
                    }
                    if (count < min) {
                        return 0;
                    }
                    // Give back one at a time; a literal that must follow
                    // skips the positions where it cannot.
                    int follow = next[0] == RX_LIT ? static_cast<uint8_t>(next[2]) : -1;
                    while (count > min) {
                        if (follow < 0 || (sp < m->end && static_cast<uint8_t>(*sp) == follow)) {
                            int r = run(m, next, sp);
                            if (r != 0) {
                                return r;
                            }
                        }
                        sp = step_back(m, atom, sp, start);
                        count--;
                    }
                    pc = next;
                    continue;
                }
                while (count < min) {
                    sp = match_one(m, atom, sp);
                    if (sp == nullptr) {
                        return 0;
                    }
                    count++;
                }
                while (count < max) {
                    int r = run(m, next, sp);
                    if (r != 0) {
                        return r;
                    }
                    sp = match_one(m, atom, sp);
                    if (sp == nullptr) {
                        return 0;
                    }
                    count++;
                }
                pc = next;
                continue;
            }
            case RX_BOL:
            case RX_BOS:
                if (sp != m->begin_line) {
                    return 0;
                }
                pc++;
                continue;
            case RX_EOL:
                if (sp != m->end && !(sp + 1 == m->end && *sp == '\n')) {
                    return 0;
                }
                pc++;
                continue;
            case RX_EOS:
                if (sp != m->end) {
                    return 0;
                }
                pc++;
                continue;
            case RX_WORDB:
            case RX_NWORDB: {
                bool before = sp > m->begin_line && is_word(sp[-1]);
                bool after = sp < m->end && is_word(*sp);
                if ((before != after) != (pc[0] == RX_WORDB)) {
                    return 0;
                }
                pc++;
                continue;
            }
            case RX_BACKREF: {
                const char *s = m->slots[2 * pc[1]];
                const char *e = m->slots[2 * pc[1] + 1];
                if (s == nullptr || e == nullptr || e < s) {
                    return 0;
                }
                size_t n = static_cast<size_t>(e - s);
                if (static_cast<size_t>(m->end - sp) < n || memcmp(sp, s, n) != 0) {
                    return 0;
                }
                sp += n;
                pc += 2;
                continue;
            }
            default:
                return 0;
        }
    }
}

inline bool in_set(const uint8_t *set, char ch) {
    unsigned b = static_cast<uint8_t>(ch);
    return (set[b / 8] >> (b % 8)) & 1;
}

// The only byte of a one-byte set, or -1.
int single_byte(const uint8_t *set) {
    int found = -1;
    for (int i = 0; i < 32; i++) {
        if (set[i] == 0) {
            continue;
        }
        if (found >= 0 || (set[i] & (set[i] - 1)) != 0) {
            return -1;
        }
        found = i * 8 + __builtin_ctz(set[i]);
    }
    return found;
}

}  // namespace

int regex_match(const regex_prog_t *prog, const regex_subject_t *subject, const char **slots, bool anchored,
                bool utf8, regex_check_fun_t check, void *check_ctx) {
    const matcher_t m = {subject->begin_line, subject->end, slots, utf8, check, check_ctx};
    const char *sp = subject->begin;
    if ((prog->flags & REGEX_PROG_ANCHORED) != 0) {
        anchored = true;  // nothing but the line start can match
    }
    bool filter = (prog->flags & REGEX_PROG_FIRST_SET) != 0 && !anchored;
    int only = filter ? single_byte(prog->first) : -1;
    for (;;) {
        if (filter) {
            // Skip to a byte a match can start with (never inside a
            // character); such a pattern cannot match the empty string.
            if (only >= 0) {
                do {
                    const void *hit = memchr(sp, only, static_cast<size_t>(m.end - sp));
                    sp = hit == nullptr ? m.end : static_cast<const char *>(hit);
                } while (utf8 && sp < m.end && is_cont(*sp) && ++sp < m.end);
            } else {
                while (sp < m.end && (!in_set(prog->first, *sp) || (utf8 && is_cont(*sp)))) {
                    sp++;
                }
            }
            if (sp >= m.end) {
                return 0;
            }
        }
        int r = run(&m, prog->insts, sp);
        if (r != 0 || anchored || sp >= m.end) {
            return r;
        }
        sp += char_len(&m, sp);
    }
}
