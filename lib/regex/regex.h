// A backtracking regular-expression engine: patterns are compiled into a
// caller-provided program buffer whose size is reported first, and run
// against a subject anchored at its start or searching forward, filling the
// start and end pointers of every capture group.
//
// Syntax: literals; `.` (any character but newline); classes `[...]` and
// `[^...]` with ranges and the escapes below; `^` `$` `\A` `\Z` `\b` `\B`;
// groups `(...)` and `(?:...)`; alternation `|`; the quantifiers `*` `+`
// `?` `{m}` `{m,}` `{,n}` `{m,n}`, each lazy with a `?` after it; back-
// references `\1`..`\99`; escapes `\d \D \w \W \s \S` (ASCII classes),
// `\n \t \r \f \v \a \0`, `\xhh`, `\uhhhh`, and a backslash before any
// character that is not a letter or digit. `$` matches at the end and
// before a newline that ends the subject. A `{` that does not start a
// quantifier is a literal.
//
// Subjects are matched as UTF-8 text (`.` and classes take whole
// characters) or as bytes (each byte one character, its value the code
// point for classes). Backtracking recurses, and every level first asks
// the caller's check function whether it may go deeper, so a caller can
// bound the stack it lends (and abort a long match).
#pragma once

#include <cstddef>
#include <cstdint>

// Program buffers larger than this are refused (jump offsets are 16-bit).
#define REGEX_MAX_CODE (32767)
#define REGEX_MAX_GROUPS (255)

enum : uint8_t {
    REGEX_PROG_FIRST_SET = 1,     // first[] holds every byte a match can start with
    REGEX_PROG_ANCHORED = 2,      // every match starts at the subject's line start
};

struct regex_prog_t {
    uint16_t bytelen;  // bytes of instructions
    uint8_t sub;       // number of capture groups
    uint8_t nregs;     // loop registers used by the matcher
    uint8_t flags;
    uint8_t first[32];  // bitmap of possible first bytes (REGEX_PROG_FIRST_SET)
    uint8_t insts[];
};

struct regex_subject_t {
    const char *begin;       // where matching starts
    const char *end;         // where the subject ends (`$`, `\Z`)
    const char *begin_line;  // the subject's real start (`^`, `\A`, the byte before `\b`)
};

// Bytes of instructions that pattern[0..len) compiles into, or -1 when the
// program would be too large (longer than REGEX_MAX_CODE, more than
// REGEX_MAX_GROUPS groups or loop registers, nesting deeper than the
// compiler's limit). A malformed pattern still reports a size; compiling it
// then fails.
[[nodiscard]] int regex_sizecode(const char *pattern, size_t len);

// Compiles pattern into prog, which has room for the size regex_sizecode
// reported. 0 on success, -1 for a malformed pattern.
[[nodiscard]] int regex_compilecode(regex_prog_t *prog, size_t room, const char *pattern, size_t len);

// Number of slots regex_match needs: 2 (start, end) per group and for the
// whole match (group 0, first), then the loop registers.
static inline size_t regex_slot_count(const regex_prog_t *prog) { return 2 * (prog->sub + 1u) + prog->nregs; }

// Asked before every level of backtracking: false stops the match.
typedef bool (*regex_check_fun_t)(void *ctx);

// Runs prog against subject, at subject->begin only (anchored) or at every
// character from there on. slots holds regex_slot_count(prog) pointers, all
// null on entry; on a match the group pointers are filled (a group that
// took no part keeps null) and 1 is returned; 0 when nothing matches (the
// slots are null again); -1 when check stopped it.
[[nodiscard]] int regex_match(const regex_prog_t *prog, const regex_subject_t *subject, const char **slots,
                              bool anchored, bool utf8, regex_check_fun_t check, void *check_ctx);
