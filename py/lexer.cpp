// The lexer: a three-character window over the reader (with CR/LF folding
// and a guaranteed final newline), indentation tracking, names, keywords,
// number texts, operators, and string literals with joining and f-string
// rewriting by injecting characters ahead of the reader.
#include "py/lexer.h"

#include <cstring>

#include "py/nlr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/unicode.h"

#define TAB_SIZE (8)

const char *const tok_kw[36] = {
    "False", "None",   "True",   "__debug__", "and",      "as",     "assert", "async",  "await",
    "break", "class",  "continue", "def",     "del",      "elif",   "else",   "except", "finally",
    "for",   "from",   "global", "if",        "import",   "in",     "is",     "lambda", "nonlocal",
    "not",   "or",     "pass",   "raise",     "return",   "try",    "while",  "with",   "yield",
};

// A plain character starts a token; a following pair "e" + char or "c" +
// char names a longer token. Each character and each pair takes the next
// index of tok_enc_kind. "!" and "." at the end have no entry of their own.
const char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

const uint8_t tok_enc_kind[44] = {
    OX_TOKEN_DEL_PAREN_OPEN,    OX_TOKEN_DEL_PAREN_CLOSE,     OX_TOKEN_DEL_BRACKET_OPEN,
    OX_TOKEN_DEL_BRACKET_CLOSE, OX_TOKEN_DEL_BRACE_OPEN,      OX_TOKEN_DEL_BRACE_CLOSE,
    OX_TOKEN_DEL_COMMA,         OX_TOKEN_DEL_SEMICOLON,       OX_TOKEN_OP_TILDE,
    OX_TOKEN_DEL_COLON,         OX_TOKEN_OP_ASSIGN,           OX_TOKEN_OP_LESS,
    OX_TOKEN_OP_LESS_EQUAL,     OX_TOKEN_OP_DBL_LESS,         OX_TOKEN_DEL_DBL_LESS_EQUAL,
    OX_TOKEN_OP_MORE,           OX_TOKEN_OP_MORE_EQUAL,       OX_TOKEN_OP_DBL_MORE,
    OX_TOKEN_DEL_DBL_MORE_EQUAL, OX_TOKEN_OP_STAR,            OX_TOKEN_DEL_STAR_EQUAL,
    OX_TOKEN_OP_DBL_STAR,       OX_TOKEN_DEL_DBL_STAR_EQUAL,  OX_TOKEN_OP_PLUS,
    OX_TOKEN_DEL_PLUS_EQUAL,    OX_TOKEN_OP_MINUS,            OX_TOKEN_DEL_MINUS_EQUAL,
    OX_TOKEN_DEL_MINUS_MORE,    OX_TOKEN_OP_AMPERSAND,        OX_TOKEN_DEL_AMPERSAND_EQUAL,
    OX_TOKEN_OP_PIPE,           OX_TOKEN_DEL_PIPE_EQUAL,      OX_TOKEN_OP_SLASH,
    OX_TOKEN_DEL_SLASH_EQUAL,   OX_TOKEN_OP_DBL_SLASH,        OX_TOKEN_DEL_DBL_SLASH_EQUAL,
    OX_TOKEN_OP_PERCENT,        OX_TOKEN_DEL_PERCENT_EQUAL,   OX_TOKEN_OP_CARET,
    OX_TOKEN_DEL_CARET_EQUAL,   OX_TOKEN_OP_AT,               OX_TOKEN_DEL_AT_EQUAL,
    OX_TOKEN_DEL_EQUAL,         OX_TOKEN_OP_DBL_EQUAL,
};

// ---- Character window ----------------------------------------------------

// The next raw character: from the injection queue while one runs, else
// from the reader (end of input as 0, a NUL byte as 1).
static uint8_t fetch_char(ox_lexer_t *lex) {
    if (lex->inject_chrs_idx != 0) {
        uint8_t c = static_cast<uint8_t>(lex->inject_chrs.buf[lex->inject_chrs_idx++]);
        if (lex->inject_chrs_idx >= lex->inject_chrs.len) {
            vstr_reset(&lex->inject_chrs);
            lex->inject_chrs_idx = 0;
        }
        return c;
    }
    ox_uint_t b = lex->reader.readbyte(lex->reader.data);
    if (b == OX_READER_EOF) {
        return OX_LEXER_EOF;
    }
    if (b == 0) {
        return OX_LEXER_INVALID_BYTE;
    }
    return static_cast<uint8_t>(b);
}

static void next_char(ox_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        lex->line += 1;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + TAB_SIZE - 1) & ~static_cast<size_t>(TAB_SIZE - 1)) + 1;
    } else {
        lex->column += 1;
    }
    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    lex->chr2 = fetch_char(lex);
    // CR LF and a lone CR both read as one LF.
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = fetch_char(lex);
        }
    }
    // Every source ends with a newline.
    if (lex->chr2 == OX_LEXER_EOF && lex->chr1 != OX_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

static bool is_char(ox_lexer_t *lex, char c) { return lex->chr0 == static_cast<uint8_t>(c); }
static bool is_quote(uint32_t c) { return c == '\'' || c == '"'; }
static bool is_head_of_identifier(uint32_t c) { return unichar_isalpha(c) || c == '_' || c >= 0x80; }
static bool is_tail_of_identifier(uint32_t c) { return is_head_of_identifier(c) || unichar_isdigit(c); }

// Text arriving ahead of the reader: the .format(...) arguments of an
// f-string, then the current window again. The queue is rebuilt from the
// unread remainder, so an injection made while another one runs (an
// f-string inside an f-string's arguments) needs no assumption about the
// read position.
static void inject_fstring_args(ox_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    if (lex->inject_chrs_idx != 0) {
        vstr_cut_head_bytes(&lex->inject_chrs, lex->inject_chrs_idx);
        lex->inject_chrs_idx = 0;
    }
    size_t n = lex->fstring_args.len;
    char *p = vstr_ins_blank_bytes(&lex->inject_chrs, 0, ox_checked_size_add(n, 3));
    memcpy(p, lex->fstring_args.buf, n);
    p[n] = static_cast<char>(lex->chr0);
    p[n + 1] = static_cast<char>(lex->chr1);
    p[n + 2] = static_cast<char>(lex->chr2);
    vstr_reset(&lex->fstring_args);
    // The newlines of the arguments were counted when the source was read
    // and are counted again when they are re-read: take them off now, so
    // that the lines after the literal keep their numbers.
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '\n' && lex->line > 1) {
            lex->line -= 1;
        }
    }
    // Reload the window from the queue (n is at least 2, so the queue
    // holds more than three characters).
    lex->chr0 = static_cast<uint8_t>(lex->inject_chrs.buf[0]);
    lex->chr1 = static_cast<uint8_t>(lex->inject_chrs.buf[1]);
    lex->chr2 = static_cast<uint8_t>(lex->inject_chrs.buf[2]);
    lex->inject_chrs_idx = 3;
    if (lex->inject_chrs_idx >= lex->inject_chrs.len) {
        vstr_reset(&lex->inject_chrs);
        lex->inject_chrs_idx = 0;
    }
}

// ---- Whitespace and indentation ------------------------------------------

// Skips whitespace, comments and backslash-newline joins. Returns true if
// it stopped at a newline outside brackets (only when stop_at_newline).
static bool skip_whitespace(ox_lexer_t *lex, bool stop_at_newline) {
    while (lex->chr0 != OX_LEXER_EOF) {
        if (is_char(lex, '\n')) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (unichar_isspace(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            while (lex->chr0 != OX_LEXER_EOF && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            return false;
        }
    }
    return false;
}

static size_t indent_top(ox_lexer_t *lex) { return lex->indent_level[lex->num_indent_level - 1]; }

static void indent_push(ox_lexer_t *lex, uint16_t n) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        size_t new_alloc = ox_checked_size_add(lex->alloc_indent_level, OXBOW_ALLOC_LEXER_INDENT_INC);
        lex->indent_level = m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level, new_alloc);
        lex->alloc_indent_level = new_alloc;
    }
    lex->indent_level[lex->num_indent_level++] = n;
}

// After a NEWLINE: compare the new line's indentation with the open blocks.
static void process_indentation(ox_lexer_t *lex) {
    size_t n = lex->column - 1;
    size_t top = indent_top(lex);
    if (n == top) {
        return;
    }
    if (n > top) {
        if (n > UINT16_MAX) {
            // Deeper than a block offset can record: refuse the line.
            lex->tok_kind = OX_TOKEN_INVALID;
            return;
        }
        indent_push(lex, static_cast<uint16_t>(n));
        lex->emit_dent += 1;
        return;
    }
    // Slot 0 holds 0, which n never falls below: the pops stop above it.
    while (n < top) {
        lex->num_indent_level -= 1;
        lex->emit_dent -= 1;
        top = indent_top(lex);
    }
    if (n != top) {
        lex->tok_kind = OX_TOKEN_DEDENT_MISMATCH;
    }
}

// ---- String and bytes literals -------------------------------------------

static bool is_string_or_bytes(ox_lexer_t *lex) {
    uint32_t c0 = lex->chr0;
    if (is_quote(c0)) {
        return true;
    }
    if (is_quote(lex->chr1) && (c0 == 'r' || c0 == 'u' || c0 == 'b' || c0 == 'f')) {
        return true;
    }
    if (is_quote(lex->chr2)) {
        uint8_t c1 = lex->chr1;
        return (c0 == 'r' && (c1 == 'b' || c1 == 'f')) || ((c0 == 'b' || c0 == 'f') && c1 == 'r');
    }
    return false;
}

// Stores a source character in the literal. A NUL byte in the source
// (delivered as OX_LEXER_INVALID_BYTE) cannot be stored faithfully, so it
// makes the token INVALID instead of turning into another character.
static void store_source_char(ox_lexer_t *lex, uint32_t c) {
    if (c == OX_LEXER_INVALID_BYTE) {
        lex->tok_kind = OX_TOKEN_INVALID;
    } else {
        vstr_add_byte(&lex->vstr, static_cast<byte>(c));
    }
}

// Reads n hex digits into *value; false if one is missing.
static bool get_hex(ox_lexer_t *lex, unsigned n, uint32_t *value) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; i++) {
        if (!unichar_isxdigit(lex->chr0)) {
            return false;
        }
        v = v * 16 + unichar_xdigit_value(lex->chr0);
        next_char(lex);
    }
    *value = v;
    return true;
}

// A backslash escape in a normal segment; chr0 is the backslash.
static void parse_escape(ox_lexer_t *lex, bool is_bytes) {
    next_char(lex);
    uint32_t c = lex->chr0;
    uint32_t value;
    switch (c) {
        case OX_LEXER_EOF:
            // The literal is unterminated; keep the backslash.
            vstr_add_byte(&lex->vstr, '\\');
            return;
        case '\n':
            next_char(lex);  // line continuation: nothing stored
            return;
        case '\\':
        case '\'':
        case '"':
            value = c;
            next_char(lex);
            break;
        case 'a': value = 0x07; next_char(lex); break;
        case 'b': value = 0x08; next_char(lex); break;
        case 'f': value = 0x0c; next_char(lex); break;
        case 'n': value = 0x0a; next_char(lex); break;
        case 'r': value = 0x0d; next_char(lex); break;
        case 't': value = 0x09; next_char(lex); break;
        case 'v': value = 0x0b; next_char(lex); break;
        case 'x':
            next_char(lex);
            if (!get_hex(lex, 2, &value)) {
                lex->tok_kind = OX_TOKEN_INVALID;
                return;
            }
            break;
        case 'N':
        case 'u':
        case 'U':
            if (is_bytes && c != 'N') {
                // Not escapes in bytes: kept as written. A name escape is
                // refused in both kinds of literal.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, static_cast<byte>(c));
                next_char(lex);
                return;
            }
            if (c == 'N') {
                ox_raise_NotImplementedError(OX_ERROR_TEXT("unicode name escapes"));
            }
            next_char(lex);
            if (!get_hex(lex, c == 'u' ? 4 : 8, &value)) {
                lex->tok_kind = OX_TOKEN_INVALID;
                return;
            }
            break;
        default:
            if (c >= '0' && c <= '7') {
                value = c - '0';
                next_char(lex);
                for (int i = 0; i < 2 && lex->chr0 >= '0' && lex->chr0 <= '7'; i++) {
                    value = value * 8 + (lex->chr0 - '0');
                    next_char(lex);
                }
                break;
            }
            vstr_add_byte(&lex->vstr, '\\');
            store_source_char(lex, c);
            next_char(lex);
            return;
    }
    if (is_bytes) {
        if (value > 0xff) {
            lex->tok_kind = OX_TOKEN_INVALID;
        } else {
            vstr_add_byte(&lex->vstr, static_cast<byte>(value));
        }
    } else {
        if (value >= 0x110000) {
            lex->tok_kind = OX_TOKEN_INVALID;
        } else {
            vstr_add_char(&lex->vstr, value);
        }
    }
}

// A replacement field of an f-string; chr0 is its "{". The expression goes
// to the .format arguments, the template keeps "{" and what follows it.
static void parse_fstring_field(ox_lexer_t *lex, bool single_quoted) {
    next_char(lex);
    vstr_add_byte(&lex->fstring_args, '(');
    size_t expr_start = lex->fstring_args.len;
    int64_t depth = 0;
    for (;;) {
        uint32_t c = lex->chr0;
        if (c == OX_LEXER_EOF || (c == '\n' && single_quoted)) {
            return;  // the segment is unterminated; the caller reports it
        }
        if (depth == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '[' || c == '{') {
            depth += 1;
        } else if (c == ']' || c == '}') {
            depth -= 1;
        }
        vstr_add_byte(&lex->fstring_args, static_cast<byte>(c));
        next_char(lex);
    }
    size_t expr_len = lex->fstring_args.len - expr_start;
    if (expr_len > 0 && lex->fstring_args.buf[lex->fstring_args.len - 1] == '=') {
        // Self-documenting field: the text with its "=" goes to the template,
        // its braces doubled so that str.format shows them as written.
        for (size_t i = expr_start; i < lex->fstring_args.len; i++) {
            char c = lex->fstring_args.buf[i];
            vstr_add_byte(&lex->vstr, static_cast<byte>(c));
            if (c == '{' || c == '}') {
                vstr_add_byte(&lex->vstr, static_cast<byte>(c));
            }
        }
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    // No expression (nothing, only blanks, or a lone "="): the argument
    // would read as "()" and format an empty tuple instead of failing.
    bool empty = true;
    for (size_t i = expr_start; i < lex->fstring_args.len; i++) {
        if (!unichar_isspace(static_cast<byte>(lex->fstring_args.buf[i]))) {
            empty = false;
            break;
        }
    }
    if (empty) {
        lex->tok_kind = OX_TOKEN_MALFORMED_FSTRING;
    }
    vstr_add_strn(&lex->fstring_args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
}

static void parse_string_literal(ox_lexer_t *lex) {
    // Left over only if a previous literal raised part way.
    vstr_reset(&lex->fstring_args);
    bool first = true;
    while (is_string_or_bytes(lex)) {
        size_t n_prefix = is_quote(lex->chr0) ? 0 : is_quote(lex->chr1) ? 1 : 2;
        bool is_raw = false;
        bool is_bytes = false;
        bool is_fstring = false;
        for (size_t i = 0; i < n_prefix; i++) {
            uint32_t p = i == 0 ? lex->chr0 : lex->chr1;
            is_raw |= p == 'r';
            is_bytes |= p == 'b';
            is_fstring |= p == 'f';
        }
        ox_token_kind_t kind = is_bytes ? OX_TOKEN_BYTES : OX_TOKEN_STRING;
        if (first) {
            lex->tok_kind = kind;
            first = false;
        } else if (lex->tok_kind != kind) {
            // Another kind (or a faulty token so far): this segment starts
            // the next token.
            break;
        }
        for (size_t i = 0; i < n_prefix; i++) {
            next_char(lex);
        }
        uint32_t quote = lex->chr0;
        size_t n_closing = 1;
        if (lex->chr1 == quote && lex->chr2 == quote) {
            n_closing = 3;
            next_char(lex);
            next_char(lex);
        }
        next_char(lex);
        if (is_fstring && lex->fstring_args.len == 0) {
            vstr_add_str(&lex->fstring_args, ".format(");
        }
        size_t n_seen = 0;
        while (n_seen < n_closing) {
            uint32_t c = lex->chr0;
            if (c == OX_LEXER_EOF || (c == '\n' && n_closing == 1)) {
                break;
            }
            if (c == quote) {
                n_seen += 1;
                vstr_add_byte(&lex->vstr, static_cast<byte>(c));
                next_char(lex);
                continue;
            }
            n_seen = 0;
            if (is_fstring && c == '{') {
                if (lex->chr1 == '{') {
                    vstr_add_strn(&lex->vstr, "{{", 2);
                    next_char(lex);
                    next_char(lex);
                } else {
                    parse_fstring_field(lex, n_closing == 1);
                }
            } else if (c == '\\') {
                if (is_raw) {
                    vstr_add_byte(&lex->vstr, '\\');
                    next_char(lex);
                    if (lex->chr0 != OX_LEXER_EOF) {
                        store_source_char(lex, lex->chr0);
                        next_char(lex);
                    }
                } else {
                    parse_escape(lex, is_bytes);
                }
            } else {
                store_source_char(lex, c);
                next_char(lex);
            }
        }
        if (n_seen < n_closing) {
            lex->tok_kind = OX_TOKEN_LONELY_STRING_OPEN;
        }
        vstr_cut_tail_bytes(&lex->vstr, n_seen);
        skip_whitespace(lex, true);
    }
    if (lex->fstring_args.len != 0) {
        inject_fstring_args(lex);
    }
}

// ---- Names, numbers, operators -------------------------------------------

// Byte-wise comparison of the token text with a keyword.
static int compare_kw(const vstr_t *v, const char *kw) {
    size_t kw_len = strlen(kw);
    size_t n = v->len < kw_len ? v->len : kw_len;
    int c = memcmp(v->buf, kw, n);
    if (c != 0) {
        return c;
    }
    return v->len < kw_len ? -1 : v->len > kw_len ? 1 : 0;
}

static void parse_name(ox_lexer_t *lex) {
    lex->tok_kind = OX_TOKEN_NAME;
    bool non_ascii = false;
    do {
        non_ascii |= lex->chr0 >= 0x80;
        vstr_add_byte(&lex->vstr, static_cast<byte>(lex->chr0));
        next_char(lex);
    } while (is_tail_of_identifier(lex->chr0));
    // Names pass UTF-8 through as bytes; bytes that are not UTF-8 would
    // become a name (and a str, through globals() or __name__) that the
    // string code cannot walk.
    if (non_ascii && !unicode_encoding_check(OX_ENCODING_UTF8, reinterpret_cast<const byte *>(lex->vstr.buf),
                                             lex->vstr.len)) {
        lex->tok_kind = OX_TOKEN_INVALID;
        return;
    }
    for (size_t i = 0; i < OX_ARRAY_SIZE(tok_kw); i++) {
        int cmp = compare_kw(&lex->vstr, tok_kw[i]);
        if (cmp == 0) {
            unsigned kind = OX_TOKEN_KW_FALSE + i;
            if (kind == OX_TOKEN_KW___DEBUG__) {
                kind = OX_STATE_VM(ox_optimise_value) != 0 ? OX_TOKEN_KW_FALSE : OX_TOKEN_KW_TRUE;
            }
            lex->tok_kind = static_cast<ox_token_kind_t>(kind);
            return;
        }
        if (cmp < 0) {
            return;
        }
    }
}

static void parse_number(ox_lexer_t *lex) {
    lex->tok_kind = is_char(lex, '.') ? OX_TOKEN_FLOAT_OR_IMAG : OX_TOKEN_INTEGER;
    uint8_t c1 = lex->chr1;
    bool forced_integer = is_char(lex, '0') && (c1 == 'b' || c1 == 'B' || c1 == 'o' || c1 == 'O' || c1 == 'x' || c1 == 'X');
    vstr_add_byte(&lex->vstr, static_cast<byte>(lex->chr0));
    next_char(lex);
    for (;;) {
        uint32_t c = lex->chr0;
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = OX_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char(lex, '+') || is_char(lex, '-')) {
                vstr_add_byte(&lex->vstr, static_cast<byte>(lex->chr0));
                next_char(lex);
            }
        } else if (unichar_isalpha(c) || unichar_isdigit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = OX_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, static_cast<byte>(c));
            next_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

static void parse_operator(ox_lexer_t *lex) {
    const char *t = tok_enc;
    size_t tok_enc_index = 0;
    for (; *t != '\0' && static_cast<uint8_t>(*t) != lex->chr0; t++) {
        if (*t == 'e' || *t == 'c') {
            t++;
        }
        tok_enc_index++;
    }
    next_char(lex);
    if (*t == '\0') {
        lex->tok_kind = OX_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = OX_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = OX_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char(lex, '.') && lex->chr1 == '.') {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = OX_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = OX_TOKEN_DEL_PERIOD;
        }
    } else {
        size_t idx = tok_enc_index;
        for (t++; *t == 'e' || *t == 'c'; t += 2) {
            tok_enc_index++;
            if (lex->chr0 == static_cast<uint8_t>(t[1])) {
                next_char(lex);
                idx = tok_enc_index;
                if (*t == 'e') {
                    break;
                }
            } else if (*t == 'c') {
                break;
            }
        }
        lex->tok_kind = static_cast<ox_token_kind_t>(tok_enc_kind[idx]);
        // The depth saturates instead of overflowing on absurd input.
        switch (lex->tok_kind) {
            case OX_TOKEN_DEL_PAREN_OPEN:
            case OX_TOKEN_DEL_BRACKET_OPEN:
            case OX_TOKEN_DEL_BRACE_OPEN:
                if (lex->nested_bracket_level < INTPTR_MAX) {
                    lex->nested_bracket_level += 1;
                }
                break;
            case OX_TOKEN_DEL_PAREN_CLOSE:
            case OX_TOKEN_DEL_BRACKET_CLOSE:
            case OX_TOKEN_DEL_BRACE_CLOSE:
                if (lex->nested_bracket_level > INTPTR_MIN) {
                    lex->nested_bracket_level -= 1;
                }
                break;
            default:
                break;
        }
    }
}

// ---- Tokens --------------------------------------------------------------

void ox_lexer_to_next(ox_lexer_t *lex) {
    vstr_reset(&lex->vstr);
    bool had_physical_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;
    if (lex->emit_dent < 0) {
        lex->tok_kind = OX_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = OX_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        skip_whitespace(lex, false);
        lex->tok_kind = OX_TOKEN_NEWLINE;
        process_indentation(lex);
    } else if (lex->chr0 == OX_LEXER_EOF) {
        lex->tok_kind = OX_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        parse_string_literal(lex);
    } else if (is_head_of_identifier(lex->chr0)) {
        parse_name(lex);
    } else if (unichar_isdigit(lex->chr0) || (is_char(lex, '.') && unichar_isdigit(lex->chr1))) {
        parse_number(lex);
    } else {
        parse_operator(lex);
    }
}

// ---- Life cycle ----------------------------------------------------------

ox_lexer_t *ox_lexer_new(qstr src_name, ox_reader_t reader) {
    ox_lexer_t *volatile made = nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = m_new0(ox_lexer_t, 1);
        lex->reader = reader;
        made = lex;
        lex->source_name = src_name;
        lex->indent_level = m_new(uint16_t, OXBOW_ALLOC_LEXER_INDENT_INIT);
        lex->alloc_indent_level = OXBOW_ALLOC_LEXER_INDENT_INIT;
        lex->num_indent_level = 1;
        lex->indent_level[0] = 0;
        vstr_init(&lex->vstr, 32);
        vstr_init(&lex->inject_chrs, 0);
        vstr_init(&lex->fstring_args, 0);
        // Prime the window; the first character is then at line 1, column 1.
        next_char(lex);
        next_char(lex);
        next_char(lex);
        lex->line = 1;
        lex->column = 1;
        ox_lexer_to_next(lex);
        if (lex->tok_column != 1 && lex->tok_kind != OX_TOKEN_NEWLINE) {
            lex->tok_kind = OX_TOKEN_INDENT;  // reported as "unexpected indent"
        }
        nlr_pop();
        return lex;
    }
    // Nobody else holds the lexer or the reader yet: release them here.
    if (made != nullptr) {
        ox_lexer_free(made);
    } else if (reader.close != nullptr) {
        reader.close(reader.data);
    }
    nlr_jump(nlr.ret_val);
}

ox_lexer_t *ox_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    ox_reader_t reader;
    ox_reader_new_mem(&reader, reinterpret_cast<const byte *>(str), len, free_len);
    return ox_lexer_new(src_name, reader);
}

void ox_lexer_free(ox_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    if (lex->reader.close != nullptr) {
        lex->reader.close(lex->reader.data);
    }
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->inject_chrs);
    vstr_clear(&lex->fstring_args);
    m_del(uint16_t, lex->indent_level, lex->alloc_indent_level);
    m_del_obj(ox_lexer_t, lex);
}
