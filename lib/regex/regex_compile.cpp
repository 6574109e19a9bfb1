// The regex compiler: recursive descent over the pattern, run twice with
// the same steps, once to measure the program and once to write it into
// the caller's buffer.
//
// Code is emitted as the pattern is read; an alternation or quantifier met
// after its operand inserts the branch instruction in front of the code
// already written (jumps are relative, so moved code stays valid). A
// counted repeat of a compound operand re-reads the operand's text for each
// copy, with the same group and loop-register numbers, so every copy has
// the same size. The sizing pass reports the largest size the buffer
// reaches while this happens, which may exceed the final program.
#include <cstring>

#include "lib/regex/regex.h"
#include "lib/regex/regex_ops.h"

namespace {

constexpr int MAX_NESTING = 64;
// Atoms read (copies of counted repeats included) before a pattern counts
// as too complex: an empty operand repeated many times emits nothing, so
// the program size alone would not bound the work.
constexpr unsigned long MAX_STEPS = 1000000;
constexpr unsigned MAX_COUNT = RX_REPEAT_INF - 1;

enum : int { ERR_NONE, ERR_SYNTAX, ERR_TOO_COMPLEX };

enum atom_kind_t { ATOM_LIT, ATOM_SINGLE, ATOM_ASSERT, ATOM_COMPOUND };

struct atom_t {
    atom_kind_t kind;
    bool nullable;
};

struct compiler_t {
    const char *p;
    const char *end;
    uint8_t *out;  // null while sizing
    size_t room;
    size_t pos;
    size_t hwm;
    unsigned groups;  // groups opened so far (the next one is groups + 1)
    unsigned max_groups;
    unsigned regs;  // the next loop register
    unsigned max_regs;
    int depth;
    unsigned long steps;
    int err;
};

void error(compiler_t *c, int err) {
    if (c->err == ERR_NONE) {
        c->err = err;
    }
}

// Room for n more bytes at pos; false (with the error set) when the
// program would grow too large or past the caller's buffer.
bool reserve(compiler_t *c, size_t n) {
    if (c->pos + n > REGEX_MAX_CODE) {
        error(c, ERR_TOO_COMPLEX);
        return false;
    }
    if (c->out != nullptr && c->pos + n > c->room) {
        error(c, ERR_TOO_COMPLEX);
        return false;
    }
    return true;
}

void grew(compiler_t *c) {
    if (c->pos > c->hwm) {
        c->hwm = c->pos;
    }
}

void emit(compiler_t *c, const uint8_t *bytes, size_t n) {
    if (!reserve(c, n)) {
        return;
    }
    if (c->out != nullptr) {
        memcpy(c->out + c->pos, bytes, n);
    }
    c->pos += n;
    grew(c);
}

void emit1(compiler_t *c, uint8_t b) { emit(c, &b, 1); }

void emit_op16(compiler_t *c, uint8_t op, unsigned v) {
    uint8_t b[3] = {op, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    emit(c, b, 3);
}

// Opens n bytes at `at`, moving what follows.
bool insert(compiler_t *c, size_t at, size_t n) {
    if (!reserve(c, n)) {
        return false;
    }
    if (c->out != nullptr) {
        memmove(c->out + at + n, c->out + at, c->pos - at);
    }
    c->pos += n;
    grew(c);
    return true;
}

void put16(compiler_t *c, size_t at, unsigned v) {
    if (c->out != nullptr) {
        c->out[at] = static_cast<uint8_t>(v);
        c->out[at + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// The offset operand of a jump-like instruction ending at from, to target.
unsigned offset(size_t from, size_t target) { return static_cast<unsigned>(static_cast<int>(target - from)) & 0xffff; }

// A 3-byte branch at `at` whose target is `target`.
void put_branch(compiler_t *c, size_t at, uint8_t op, size_t target) {
    if (c->out != nullptr) {
        c->out[at] = op;
    }
    put16(c, at + 1, offset(at + 3, target));
}

void emit_branch(compiler_t *c, uint8_t op, size_t target) {
    size_t at = c->pos;
    emit_op16(c, op, 0);
    if (c->err == ERR_NONE) {
        put_branch(c, at, op, target);
    }
}

// ---- Characters of the pattern ---------------------------------------------------

// One UTF-8 character (a malformed sequence counts as its first byte).
uint32_t next_char(compiler_t *c) {
    unsigned b = static_cast<uint8_t>(*c->p++);
    unsigned extra = b >= 0xf0 && b <= 0xf7 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
    if (extra == 0 || b >= 0xf8 || static_cast<size_t>(c->end - c->p) < extra) {
        return b;
    }
    uint32_t cp = b & (0x3f >> extra);
    for (unsigned i = 0; i < extra; i++) {
        unsigned cb = static_cast<uint8_t>(c->p[i]);
        if ((cb & 0xc0) != 0x80) {
            return b;
        }
        cp = cp << 6 | (cb & 0x3f);
    }
    c->p += extra;
    return cp;
}

size_t utf8_encode(uint32_t cp, uint8_t *buf) {
    if (cp < 0x80) {
        buf[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        buf[0] = static_cast<uint8_t>(0xc0 | cp >> 6);
        buf[1] = static_cast<uint8_t>(0x80 | (cp & 0x3f));
        return 2;
    }
    if (cp < 0x10000) {
        buf[0] = static_cast<uint8_t>(0xe0 | cp >> 12);
        buf[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3f));
        buf[2] = static_cast<uint8_t>(0x80 | (cp & 0x3f));
        return 3;
    }
    buf[0] = static_cast<uint8_t>(0xf0 | cp >> 18);
    buf[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3f));
    buf[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3f));
    buf[3] = static_cast<uint8_t>(0x80 | (cp & 0x3f));
    return 4;
}

bool is_ascii_alnum(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

// n hex digits after \x or \u.
bool hex_escape(compiler_t *c, unsigned n, uint32_t *cp) {
    if (static_cast<size_t>(c->end - c->p) < n) {
        return false;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < n; i++) {
        int d = hex_value(c->p[i]);
        if (d < 0) {
            return false;
        }
        v = v << 4 | static_cast<uint32_t>(d);
    }
    c->p += n;
    *cp = v;
    return true;
}

// The character a simple escape letter stands for, or -1.
int simple_escape(char e) {
    switch (e) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        case 'a':
            return '\a';
        case '0':
            return 0;
        default:
            return -1;
    }
}

// ---- Character sets ----------------------------------------------------------------

struct charset_t {
    uint8_t bitmap[32];
    bool above_255;  // the named set covers every code point from 256 up
};

void set_add_range(uint8_t *bitmap, uint32_t lo, uint32_t hi) {
    for (uint32_t cp = lo; cp <= hi && cp < 256; cp++) {
        bitmap[cp / 8] = static_cast<uint8_t>(bitmap[cp / 8] | 1 << (cp % 8));
    }
}

// The set of a class escape letter (d, w, s and their capitals).
bool named_set(char e, charset_t *set) {
    memset(set, 0, sizeof(*set));
    switch (e | 0x20) {
        case 'd':
            set_add_range(set->bitmap, '0', '9');
            break;
        case 'w':
            set_add_range(set->bitmap, '0', '9');
            set_add_range(set->bitmap, 'a', 'z');
            set_add_range(set->bitmap, 'A', 'Z');
            set_add_range(set->bitmap, '_', '_');
            break;
        case 's':
            set_add_range(set->bitmap, '\t', '\r');
            set_add_range(set->bitmap, ' ', ' ');
            break;
        default:
            return false;
    }
    if (e >= 'A' && e <= 'Z') {
        for (uint8_t &b : set->bitmap) {
            b = static_cast<uint8_t>(~b);
        }
        set->above_255 = true;
    }
    return true;
}

void emit_class_head(compiler_t *c, bool negate, const uint8_t *bitmap, unsigned nranges) {
    uint8_t head[RX_CLASS_HEAD];
    head[0] = RX_CLASS;
    head[1] = negate ? 1 : 0;
    memcpy(head + 2, bitmap, 32);
    head[RX_CLASS_HEAD - 1] = static_cast<uint8_t>(nranges);
    emit(c, head, sizeof(head));
}

void emit_range(compiler_t *c, uint32_t lo, uint32_t hi) {
    uint8_t r[8];
    memcpy(r, &lo, 4);
    memcpy(r + 4, &hi, 4);
    emit(c, r, 8);
}

// One member of a class: a character (*cp) or a named set (*named).
bool class_member(compiler_t *c, uint32_t *cp, charset_t *set, bool *named) {
    *named = false;
    if (*c->p != '\\') {
        *cp = next_char(c);
        return true;
    }
    c->p++;
    if (c->p == c->end) {
        return false;
    }
    char e = *c->p;
    if (named_set(e, set)) {
        c->p++;
        *named = true;
        return true;
    }
    int simple = simple_escape(e);
    if (simple >= 0) {
        c->p++;
        *cp = static_cast<uint32_t>(simple);
        return true;
    }
    if (e == 'b') {
        c->p++;
        *cp = '\b';
        return true;
    }
    if (e == 'x' || e == 'u') {
        c->p++;
        return hex_escape(c, e == 'x' ? 2 : 4, cp);
    }
    if (is_ascii_alnum(e)) {
        return false;
    }
    *cp = next_char(c);
    return true;
}

// [...] after the opening bracket.
void parse_class(compiler_t *c) {
    bool negate = c->p < c->end && *c->p == '^';
    if (negate) {
        c->p++;
    }
    size_t head_at = c->pos;
    uint8_t bitmap[32] = {};
    unsigned nranges = 0;
    emit_class_head(c, negate, bitmap, 0);
    bool first = true;
    for (;;) {
        if (c->err != ERR_NONE) {
            return;
        }
        if (c->p >= c->end) {
            error(c, ERR_SYNTAX);
            return;
        }
        if (*c->p == ']' && !first) {
            c->p++;
            break;
        }
        first = false;
        uint32_t lo = 0;
        uint32_t hi;
        charset_t set;
        bool named;
        if (!class_member(c, &lo, &set, &named)) {
            error(c, ERR_SYNTAX);
            return;
        }
        if (named) {
            for (int i = 0; i < 32; i++) {
                bitmap[i] = static_cast<uint8_t>(bitmap[i] | set.bitmap[i]);
            }
            if (set.above_255) {
                lo = 256;
                hi = 0x10ffff;
            } else {
                continue;
            }
        } else if (c->end - c->p >= 2 && c->p[0] == '-' && c->p[1] != ']') {
            c->p++;
            if (!class_member(c, &hi, &set, &named) || named || hi < lo) {
                error(c, ERR_SYNTAX);
                return;
            }
        } else {
            hi = lo;
        }
        set_add_range(bitmap, lo, hi);
        if (hi >= 256) {
            if (nranges == RX_CLASS_MAX_RANGES) {
                error(c, ERR_TOO_COMPLEX);
                return;
            }
            nranges++;
            emit_range(c, lo < 256 ? 256 : lo, hi);
        }
    }
    if (c->out != nullptr && c->err == ERR_NONE) {
        memcpy(c->out + head_at + 2, bitmap, 32);
        c->out[head_at + RX_CLASS_HEAD - 1] = static_cast<uint8_t>(nranges);
    }
}

// ---- Quantifiers -----------------------------------------------------------------

struct quant_t {
    unsigned min;
    unsigned max;  // RX_REPEAT_INF: no limit
    bool lazy;
};

// Decimal digits at p (none: false), saturating above MAX_COUNT.
bool read_count(const char *&p, const char *end, unsigned *v) {
    if (p == end || *p < '0' || *p > '9') {
        return false;
    }
    unsigned long n = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        n = n * 10 + static_cast<unsigned>(*p - '0');
        if (n > MAX_COUNT) {
            n = MAX_COUNT + 1;
        }
        p++;
    }
    *v = static_cast<unsigned>(n);
    return true;
}

// A {m}, {m,}, {,n} or {m,n} at p: true with the bounds and p moved past it.
bool read_braces(const char *&p, const char *end, unsigned *min, unsigned *max) {
    const char *q = p + 1;
    unsigned lo = 0;
    unsigned hi = RX_REPEAT_INF;
    bool have_lo = read_count(q, end, &lo);
    if (q < end && *q == ',') {
        q++;
        bool have_hi = read_count(q, end, &hi);
        if (!have_lo && !have_hi) {
            return false;
        }
    } else if (have_lo) {
        hi = lo;
    } else {
        return false;
    }
    if (q == end || *q != '}') {
        return false;
    }
    p = q + 1;
    *min = lo;
    *max = hi;
    return true;
}

bool at_quantifier(const compiler_t *c) {
    if (c->p == c->end) {
        return false;
    }
    if (*c->p == '*' || *c->p == '+' || *c->p == '?') {
        return true;
    }
    const char *q = c->p;
    unsigned a;
    unsigned b;
    return *q == '{' && read_braces(q, c->end, &a, &b);
}

bool read_quantifier(compiler_t *c, quant_t *q) {
    if (c->p == c->end) {
        return false;
    }
    switch (*c->p) {
        case '*':
            *q = {0, RX_REPEAT_INF, false};
            c->p++;
            break;
        case '+':
            *q = {1, RX_REPEAT_INF, false};
            c->p++;
            break;
        case '?':
            *q = {0, 1, false};
            c->p++;
            break;
        case '{':
            if (!read_braces(c->p, c->end, &q->min, &q->max)) {
                return false;
            }
            q->lazy = false;
            if ((q->min > MAX_COUNT) || (q->max != RX_REPEAT_INF && q->max > MAX_COUNT)) {
                error(c, ERR_TOO_COMPLEX);
            } else if (q->max < q->min) {
                error(c, ERR_SYNTAX);
            }
            break;
        default:
            return false;
    }
    if (c->p < c->end && *c->p == '?') {
        q->lazy = true;
        c->p++;
    }
    if (at_quantifier(c)) {
        error(c, ERR_SYNTAX);  // a repeat of a repeat
    }
    return true;
}

// ---- Patterns ----------------------------------------------------------------------

bool parse_alt(compiler_t *c);

void emit_lit(compiler_t *c, const uint8_t *bytes, size_t n) {
    uint8_t head[2] = {RX_LIT, static_cast<uint8_t>(n)};
    emit(c, head, 2);
    emit(c, bytes, n);
}

void emit_named_class(compiler_t *c, char e) {
    charset_t set;
    (void)named_set(static_cast<char>(e | 0x20), &set);
    emit_class_head(c, e >= 'A' && e <= 'Z', set.bitmap, 0);
}

atom_t parse_escape(compiler_t *c) {
    c->p++;
    if (c->p == c->end) {
        error(c, ERR_SYNTAX);
        return {ATOM_ASSERT, true};
    }
    char e = *c->p;
    switch (e) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
            c->p++;
            emit_named_class(c, e);
            return {ATOM_SINGLE, false};
        case 'b':
        case 'B':
        case 'A':
        case 'Z':
            c->p++;
            emit1(c, e == 'b' ? RX_WORDB : e == 'B' ? RX_NWORDB : e == 'A' ? RX_BOS : RX_EOS);
            return {ATOM_ASSERT, true};
        default:
            break;
    }
    if (e >= '1' && e <= '9') {
        c->p++;
        unsigned n = static_cast<unsigned>(e - '0');
        if (c->p < c->end && *c->p >= '0' && *c->p <= '9' && n * 10 + static_cast<unsigned>(*c->p - '0') <= c->groups) {
            n = n * 10 + static_cast<unsigned>(*c->p++ - '0');
        }
        if (n > c->groups) {
            error(c, ERR_SYNTAX);
        }
        uint8_t inst[2] = {RX_BACKREF, static_cast<uint8_t>(n)};
        emit(c, inst, 2);
        return {ATOM_COMPOUND, true};
    }
    uint32_t cp;
    int simple = simple_escape(e);
    if (simple >= 0) {
        c->p++;
        cp = static_cast<uint32_t>(simple);
    } else if (e == 'x' || e == 'u') {
        c->p++;
        if (!hex_escape(c, e == 'x' ? 2 : 4, &cp)) {
            error(c, ERR_SYNTAX);
            return {ATOM_LIT, false};
        }
    } else if (is_ascii_alnum(e)) {
        error(c, ERR_SYNTAX);
        return {ATOM_LIT, false};
    } else {
        cp = next_char(c);
    }
    uint8_t buf[4];
    emit_lit(c, buf, utf8_encode(cp, buf));
    return {ATOM_LIT, false};
}

atom_t parse_atom(compiler_t *c) {
    if (++c->steps > MAX_STEPS) {
        error(c, ERR_TOO_COMPLEX);
        return {ATOM_ASSERT, true};
    }
    switch (*c->p) {
        case '(': {
            c->p++;
            if (++c->depth > MAX_NESTING) {
                error(c, ERR_TOO_COMPLEX);
                return {ATOM_COMPOUND, true};
            }
            bool capture = true;
            if (c->p < c->end && *c->p == '?') {
                if (c->end - c->p >= 2 && c->p[1] == ':') {
                    c->p += 2;
                    capture = false;
                } else {
                    error(c, ERR_SYNTAX);
                    return {ATOM_COMPOUND, true};
                }
            }
            unsigned g = 0;
            if (capture) {
                g = ++c->groups;
                if (g > REGEX_MAX_GROUPS) {
                    error(c, ERR_TOO_COMPLEX);
                    return {ATOM_COMPOUND, true};
                }
                if (g > c->max_groups) {
                    c->max_groups = g;
                }
                emit_op16(c, RX_SAVE, 2 * g);
            }
            bool nullable = parse_alt(c);
            if (c->p >= c->end || *c->p != ')') {
                error(c, ERR_SYNTAX);
                return {ATOM_COMPOUND, true};
            }
            c->p++;
            if (capture) {
                emit_op16(c, RX_SAVE, 2 * g + 1);
            }
            c->depth--;
            return {ATOM_COMPOUND, nullable};
        }
        case '[':
            c->p++;
            parse_class(c);
            return {ATOM_SINGLE, false};
        case '.':
            c->p++;
            emit1(c, RX_ANY);
            return {ATOM_SINGLE, false};
        case '^':
            c->p++;
            emit1(c, RX_BOL);
            return {ATOM_ASSERT, true};
        case '$':
            c->p++;
            emit1(c, RX_EOL);
            return {ATOM_ASSERT, true};
        case '\\':
            return parse_escape(c);
        case '*':
        case '+':
        case '?':
            error(c, ERR_SYNTAX);  // nothing to repeat
            return {ATOM_ASSERT, true};
        default:
            break;
    }
    if (at_quantifier(c)) {  // a brace quantifier with nothing before it
        error(c, ERR_SYNTAX);
        return {ATOM_ASSERT, true};
    }
    const char *from = c->p;
    (void)next_char(c);
    emit_lit(c, reinterpret_cast<const uint8_t *>(from), static_cast<size_t>(c->p - from));
    return {ATOM_LIT, false};
}

// The text of an atom and the numbering it starts with, to emit it again.
struct atom_source_t {
    const char *text;
    unsigned groups;
};

// Emits one more copy of the atom; its size must be the first copy's.
void emit_copy(compiler_t *c, const atom_source_t *src, unsigned regs, size_t size) {
    const char *resume = c->p;
    c->p = src->text;
    c->groups = src->groups;
    c->regs = regs;
    size_t start = c->pos;
    (void)parse_atom(c);
    if (c->err == ERR_NONE && c->pos - start != size) {
        error(c, ERR_SYNTAX);  // cannot happen: the same text emits the same code
    }
    if (c->regs > c->max_regs) {
        c->max_regs = c->regs;
    }
    c->p = resume;
}

unsigned new_reg(compiler_t *c) {
    unsigned r = c->regs++;
    if (c->regs > c->max_regs) {
        c->max_regs = c->regs;
    }
    if (c->max_regs > 255) {
        error(c, ERR_TOO_COMPLEX);
    }
    return r;
}

// The slot of loop register r (after the group slots, which are not known
// until the whole pattern is read: registers count down from the end).
unsigned reg_slot(unsigned r) { return 0x8000u | r; }

void emit_check(compiler_t *c, unsigned reg, size_t target) {
    uint8_t inst[5] = {RX_CHECK, 0, 0, 0, 0};
    size_t at = c->pos;
    emit(c, inst, 5);
    put16(c, at + 1, reg_slot(reg));
    put16(c, at + 3, offset(at + 5, target));
}

// A loop around one copy of a compound atom: X* (min 0) or X+ (min 1).
void emit_loop(compiler_t *c, const atom_source_t *src, size_t size, bool nullable, bool plus, bool lazy) {
    unsigned reg = nullable ? new_reg(c) : 0;
    unsigned inner_regs = c->regs;
    size_t top = c->pos;
    size_t mark = nullable ? 3 : 0;
    size_t check = nullable ? 5 : 0;
    // X*: SPLIT end; [MARK]; X; [CHECK end]; JMP top.  X+: [MARK]; X; [CHECK end]; RSPLIT top.
    size_t end = top + (plus ? 0 : 3) + mark + size + check + 3;
    if (!plus) {
        emit_branch(c, lazy ? RX_RSPLIT : RX_SPLIT, end);
    }
    if (nullable) {
        emit_op16(c, RX_MARK, reg_slot(reg));
    }
    emit_copy(c, src, inner_regs, size);
    if (nullable) {
        emit_check(c, reg, end);
    }
    if (plus) {
        emit_branch(c, lazy ? RX_SPLIT : RX_RSPLIT, top);
    } else {
        emit_branch(c, RX_JMP, top);
    }
}

// A quantified compound atom whose first copy is at [start, pos).
void emit_repeat(compiler_t *c, const atom_source_t *src, size_t start, bool nullable, const quant_t *q) {
    size_t size = c->pos - start;
    unsigned regs = c->regs;
    c->pos = start;
    if (q->max == 0) {
        return;
    }
    if (size == 0) {
        return;  // an empty operand matches the empty string however often
    }
    // The mandatory copies; with no upper limit the last one loops (X+).
    unsigned plain = q->min;
    if (q->max == RX_REPEAT_INF && plain > 0) {
        plain--;
    }
    for (unsigned i = 0; i < plain && c->err == ERR_NONE; i++) {
        emit_copy(c, src, regs, size);
    }
    if (q->max == RX_REPEAT_INF) {
        c->regs = regs;
        emit_loop(c, src, size, nullable, q->min > 0, q->lazy);
        return;
    }
    // Optional copies: each may be skipped, skipping all later ones too.
    // A copy of an operand that can match nothing is followed by a check:
    // once it took nothing, the later copies are skipped as well (they
    // could only take nothing again), as in a loop.
    unsigned optional = q->max - q->min;
    c->regs = regs;
    unsigned reg = nullable ? new_reg(c) : 0;
    size_t segment = 3 + (nullable ? 3 + size + 5 : size);
    size_t end = c->pos + optional * segment;
    for (unsigned i = 0; i < optional && c->err == ERR_NONE; i++) {
        emit_branch(c, q->lazy ? RX_RSPLIT : RX_SPLIT, end);
        if (nullable) {
            emit_op16(c, RX_MARK, reg_slot(reg));
        }
        emit_copy(c, src, regs + (nullable ? 1 : 0), size);
        if (nullable) {
            emit_check(c, reg, end);
        }
    }
}

// One atom and its quantifier. *lit is set when it was an unquantified
// literal that the sequence may merge with the one before.
bool parse_term(compiler_t *c, bool *lit) {
    *lit = false;
    size_t start = c->pos;
    atom_source_t src = {c->p, c->groups};
    unsigned regs = c->regs;
    atom_t atom = parse_atom(c);
    if (c->err != ERR_NONE) {
        return true;
    }
    quant_t q;
    if (!read_quantifier(c, &q)) {
        *lit = atom.kind == ATOM_LIT;
        return atom.nullable;
    }
    if (c->err != ERR_NONE) {
        return true;
    }
    if (atom.kind == ATOM_ASSERT) {
        error(c, ERR_SYNTAX);  // nothing to repeat
        return true;
    }
    if (atom.kind == ATOM_LIT || atom.kind == ATOM_SINGLE) {
        // One character at a time: the matcher counts instead of recursing.
        if (insert(c, start, 6) && c->out != nullptr) {
            uint8_t *h = c->out + start;
            h[0] = RX_REPEAT;
            h[1] = q.lazy ? 0 : 1;
            h[2] = static_cast<uint8_t>(q.min);
            h[3] = static_cast<uint8_t>(q.min >> 8);
            h[4] = static_cast<uint8_t>(q.max);
            h[5] = static_cast<uint8_t>(q.max >> 8);
        }
        return q.min == 0;
    }
    c->regs = regs;
    emit_repeat(c, &src, start, atom.nullable, &q);
    return q.min == 0 || atom.nullable;
}

bool parse_seq(compiler_t *c) {
    bool nullable = true;
    size_t lit_at = 0;
    unsigned lit_len = 0;  // 0: nothing to merge with
    while (c->p < c->end && *c->p != '|' && *c->p != ')' && c->err == ERR_NONE) {
        size_t start = c->pos;
        bool lit;
        nullable = parse_term(c, &lit) && nullable;
        if (c->err != ERR_NONE) {
            break;
        }
        if (!lit) {
            lit_len = 0;
            continue;
        }
        unsigned n = static_cast<unsigned>(c->pos - start - 2);
        if (lit_len != 0 && lit_len + n <= 255) {
            // Merge "ab" into one literal: drop the new one's head.
            if (c->out != nullptr) {
                memmove(c->out + start, c->out + start + 2, n);
                c->out[lit_at + 1] = static_cast<uint8_t>(lit_len + n);
            }
            c->pos -= 2;
            lit_len += n;
        } else {
            lit_at = start;
            lit_len = n;
        }
    }
    return nullable;
}

// Alternatives: SPLIT next; A; JMP end; next: SPLIT next2; B; JMP end; next2: C; end:
// The JMPs wait for the end in a chain through their operands.
bool parse_alt(compiler_t *c) {
    size_t branch = c->pos;
    bool nullable = parse_seq(c);
    size_t chain = 0;  // 1 + position of the last JMP, 0 for none
    while (c->err == ERR_NONE && c->p < c->end && *c->p == '|') {
        c->p++;
        if (!insert(c, branch, 3)) {
            break;
        }
        size_t jmp_at = c->pos;
        emit_op16(c, RX_JMP, static_cast<unsigned>(chain));
        chain = jmp_at + 1;
        put_branch(c, branch, RX_SPLIT, c->pos);
        branch = c->pos;
        nullable = parse_seq(c) || nullable;
    }
    if (c->err == ERR_NONE && c->out != nullptr) {
        while (chain != 0) {
            size_t at = chain - 1;
            chain = rx_rd16(c->out + at + 1);
            put_branch(c, at, RX_JMP, c->pos);
        }
    }
    return nullable;
}

void compile(compiler_t *c) {
    emit_op16(c, RX_SAVE, 0);
    (void)parse_alt(c);
    if (c->err == ERR_NONE && c->p != c->end) {
        error(c, ERR_SYNTAX);  // an unmatched ')'
    }
    emit_op16(c, RX_SAVE, 1);
    emit1(c, RX_MATCH);
}

void init(compiler_t *c, const char *pattern, size_t len, uint8_t *out, size_t room) {
    memset(c, 0, sizeof(*c));
    c->p = pattern;
    c->end = pattern + len;
    c->out = out;
    c->room = room;
}

// ---- After compiling ---------------------------------------------------------------

void set_all(uint8_t *set, unsigned from, unsigned to) {
    for (unsigned b = from; b <= to; b++) {
        set[b / 8] = static_cast<uint8_t>(set[b / 8] | 1 << (b % 8));
    }
}

// The bytes a single-character instruction can start with.
void first_of_single(const uint8_t *pc, uint8_t *set) {
    switch (pc[0]) {
        case RX_LIT:
            set_all(set, pc[2], pc[2]);
            break;
        case RX_ANY:
            set_all(set, 0, '\n' - 1);
            set_all(set, '\n' + 1, 255);
            break;
        default: {  // RX_CLASS
            bool negate = pc[1] != 0;
            for (unsigned b = 0; b < 128; b++) {
                if (rx_class_has(pc, b) != negate) {
                    set_all(set, b, b);
                }
            }
            // Bytes from 0x80 are characters of a bytes subject and lead
            // bytes of a text subject: take them all when either may match.
            bool high = negate || pc[RX_CLASS_HEAD - 1] != 0;
            for (unsigned b = 128; b < 256 && !high; b++) {
                high = rx_class_has(pc, b);
            }
            if (high) {
                set_all(set, 128, 255);
            }
            break;
        }
    }
}

// Adds the bytes a match starting at pc can begin with; false when that is
// not known (an empty match or an assertion may come first).
bool first_bytes(const uint8_t *pc, const uint8_t *end, uint8_t *set, int depth) {
    while (pc < end) {
        switch (pc[0]) {
            case RX_SAVE:
            case RX_MARK:
                pc += 3;
                continue;
            case RX_LIT:
            case RX_ANY:
            case RX_CLASS:
                first_of_single(pc, set);
                return true;
            case RX_REPEAT:
                first_of_single(pc + 6, set);
                if (rx_rd16(pc + 2) > 0) {
                    return true;
                }
                pc += 6 + rx_inst_size(pc + 6);
                continue;
            case RX_SPLIT:
            case RX_RSPLIT: {
                if (depth > 16 || !first_bytes(pc + 3, end, set, depth + 1)) {
                    return false;
                }
                int off = rx_rd16s(pc + 1);
                if (off < 0) {
                    return false;
                }
                pc += 3 + off;
                depth++;
                continue;
            }
            case RX_JMP: {
                int off = rx_rd16s(pc + 1);
                if (off < 0) {
                    return false;
                }
                pc += 3 + off;
                continue;
            }
            default:
                return false;
        }
    }
    return false;
}

// Loop registers were numbered apart from the group slots; now that the
// group count is known they get the slots after them.
void place_registers(uint8_t *insts, size_t len, unsigned first_reg_slot) {
    for (size_t i = 0; i < len; i += rx_inst_size(insts + i)) {
        uint8_t op = insts[i];
        if (op == RX_MARK || op == RX_CHECK) {
            unsigned slot = rx_rd16(insts + i + 1);
            slot = first_reg_slot + (slot & 0x7fff);
            insts[i + 1] = static_cast<uint8_t>(slot);
            insts[i + 2] = static_cast<uint8_t>(slot >> 8);
        }
    }
}

}  // namespace

int regex_sizecode(const char *pattern, size_t len) {
    compiler_t c;
    init(&c, pattern, len, nullptr, 0);
    compile(&c);
    if (c.err == ERR_TOO_COMPLEX) {
        return -1;
    }
    return static_cast<int>(c.hwm);
}

int regex_compilecode(regex_prog_t *prog, size_t room, const char *pattern, size_t len) {
    compiler_t c;
    init(&c, pattern, len, prog->insts, room);
    compile(&c);
    if (c.err != ERR_NONE) {
        return -1;
    }
    prog->bytelen = static_cast<uint16_t>(c.pos);
    prog->sub = static_cast<uint8_t>(c.max_groups);
    prog->nregs = static_cast<uint8_t>(c.max_regs);
    place_registers(prog->insts, c.pos, 2 * (c.max_groups + 1));
    prog->flags = 0;
    if (prog->insts[3] == RX_BOL || prog->insts[3] == RX_BOS) {
        prog->flags |= REGEX_PROG_ANCHORED;
    }
    memset(prog->first, 0, sizeof(prog->first));
    if (first_bytes(prog->insts, prog->insts + c.pos, prog->first, 0)) {
        prog->flags |= REGEX_PROG_FIRST_SET;
    }
    return 0;
}
