// The lexer: turns source text from a reader into tokens, one at a time,
// with indentation tokens, joined string literals and f-strings rewritten
// into a call of str.format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/oxconfig.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"


// Special character values in the window.
#define OX_LEXER_EOF (0)           // end of input
#define OX_LEXER_INVALID_BYTE (1)  // a NUL byte in the source

// Token kinds. The values are fixed: the grammar tables and the keyword
// and operator tables index by them.
enum ox_token_kind_t : uint8_t {
    OX_TOKEN_END = 0,
    OX_TOKEN_INVALID = 1,
    OX_TOKEN_DEDENT_MISMATCH = 2,
    OX_TOKEN_LONELY_STRING_OPEN = 3,
    OX_TOKEN_MALFORMED_FSTRING = 4,
    OX_TOKEN_NEWLINE = 5,
    OX_TOKEN_INDENT = 6,
    OX_TOKEN_DEDENT = 7,
    OX_TOKEN_NAME = 8,
    OX_TOKEN_INTEGER = 9,
    OX_TOKEN_FLOAT_OR_IMAG = 10,
    OX_TOKEN_STRING = 11,
    OX_TOKEN_BYTES = 12,
    OX_TOKEN_ELLIPSIS = 13,
    // Keywords, in the order of tok_kw.
    OX_TOKEN_KW_FALSE = 14,
    OX_TOKEN_KW_NONE = 15,
    OX_TOKEN_KW_TRUE = 16,
    OX_TOKEN_KW___DEBUG__ = 17,
    OX_TOKEN_KW_AND = 18,
    OX_TOKEN_KW_AS = 19,
    OX_TOKEN_KW_ASSERT = 20,
    OX_TOKEN_KW_ASYNC = 21,
    OX_TOKEN_KW_AWAIT = 22,
    OX_TOKEN_KW_BREAK = 23,
    OX_TOKEN_KW_CLASS = 24,
    OX_TOKEN_KW_CONTINUE = 25,
    OX_TOKEN_KW_DEF = 26,
    OX_TOKEN_KW_DEL = 27,
    OX_TOKEN_KW_ELIF = 28,
    OX_TOKEN_KW_ELSE = 29,
    OX_TOKEN_KW_EXCEPT = 30,
    OX_TOKEN_KW_FINALLY = 31,
    OX_TOKEN_KW_FOR = 32,
    OX_TOKEN_KW_FROM = 33,
    OX_TOKEN_KW_GLOBAL = 34,
    OX_TOKEN_KW_IF = 35,
    OX_TOKEN_KW_IMPORT = 36,
    OX_TOKEN_KW_IN = 37,
    OX_TOKEN_KW_IS = 38,
    OX_TOKEN_KW_LAMBDA = 39,
    OX_TOKEN_KW_NONLOCAL = 40,
    OX_TOKEN_KW_NOT = 41,
    OX_TOKEN_KW_OR = 42,
    OX_TOKEN_KW_PASS = 43,
    OX_TOKEN_KW_RAISE = 44,
    OX_TOKEN_KW_RETURN = 45,
    OX_TOKEN_KW_TRY = 46,
    OX_TOKEN_KW_WHILE = 47,
    OX_TOKEN_KW_WITH = 48,
    OX_TOKEN_KW_YIELD = 49,
    OX_TOKEN_OP_ASSIGN = 50,  // :=
    OX_TOKEN_OP_TILDE = 51,
    // Comparisons, in the order of the comparison operators.
    OX_TOKEN_OP_LESS = 52,
    OX_TOKEN_OP_MORE = 53,
    OX_TOKEN_OP_DBL_EQUAL = 54,
    OX_TOKEN_OP_LESS_EQUAL = 55,
    OX_TOKEN_OP_MORE_EQUAL = 56,
    OX_TOKEN_OP_NOT_EQUAL = 57,
    OX_TOKEN_OP_PIPE = 58,
    OX_TOKEN_OP_CARET = 59,
    OX_TOKEN_OP_AMPERSAND = 60,
    OX_TOKEN_OP_DBL_LESS = 61,
    OX_TOKEN_OP_DBL_MORE = 62,
    OX_TOKEN_OP_PLUS = 63,
    OX_TOKEN_OP_MINUS = 64,
    OX_TOKEN_OP_STAR = 65,
    OX_TOKEN_OP_AT = 66,
    OX_TOKEN_OP_DBL_SLASH = 67,
    OX_TOKEN_OP_SLASH = 68,
    OX_TOKEN_OP_PERCENT = 69,
    OX_TOKEN_OP_DBL_STAR = 70,
    // Augmented assignments, in the order of the in-place operators.
    OX_TOKEN_DEL_PIPE_EQUAL = 71,
    OX_TOKEN_DEL_CARET_EQUAL = 72,
    OX_TOKEN_DEL_AMPERSAND_EQUAL = 73,
    OX_TOKEN_DEL_DBL_LESS_EQUAL = 74,
    OX_TOKEN_DEL_DBL_MORE_EQUAL = 75,
    OX_TOKEN_DEL_PLUS_EQUAL = 76,
    OX_TOKEN_DEL_MINUS_EQUAL = 77,
    OX_TOKEN_DEL_STAR_EQUAL = 78,
    OX_TOKEN_DEL_AT_EQUAL = 79,
    OX_TOKEN_DEL_DBL_SLASH_EQUAL = 80,
    OX_TOKEN_DEL_SLASH_EQUAL = 81,
    OX_TOKEN_DEL_PERCENT_EQUAL = 82,
    OX_TOKEN_DEL_DBL_STAR_EQUAL = 83,
    OX_TOKEN_DEL_PAREN_OPEN = 84,
    OX_TOKEN_DEL_PAREN_CLOSE = 85,
    OX_TOKEN_DEL_BRACKET_OPEN = 86,
    OX_TOKEN_DEL_BRACKET_CLOSE = 87,
    OX_TOKEN_DEL_BRACE_OPEN = 88,
    OX_TOKEN_DEL_BRACE_CLOSE = 89,
    OX_TOKEN_DEL_COMMA = 90,
    OX_TOKEN_DEL_COLON = 91,
    OX_TOKEN_DEL_PERIOD = 92,
    OX_TOKEN_DEL_SEMICOLON = 93,
    OX_TOKEN_DEL_EQUAL = 94,
    OX_TOKEN_DEL_MINUS_MORE = 95,  // ->
    OX_TOKEN_NUMBER_OF = 96,       // count of kinds, not a token
};

struct ox_lexer_t {
    qstr source_name;
    ox_reader_t reader;

    uint32_t chr0;  // the look-ahead window
    uint8_t chr1;
    uint8_t chr2;

    size_t line;  // position of chr0, both from 1
    size_t column;

    ox_int_t emit_dent;             // >0: INDENTs to emit, <0: DEDENTs to emit
    ox_int_t nested_bracket_level;  // depth of open brackets

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;  // column offsets of the open blocks; slot 0 holds 0

    size_t tok_line;  // where the current token starts
    size_t tok_column;
    ox_token_kind_t tok_kind;
    vstr_t vstr;  // text of the current token

    vstr_t inject_chrs;      // characters read ahead of the reader (f-strings)
    size_t inject_chrs_idx;  // read position in inject_chrs; 0: no injection
    vstr_t fstring_args;     // argument text of the pending .format(...) call
};

// The keyword texts, sorted by byte value; kind = OX_TOKEN_KW_FALSE + index.
extern const char *const tok_kw[36];
// The operator encoding and the kinds of its entries.
extern const char tok_enc[];
extern const uint8_t tok_enc_kind[44];

// Takes ownership of reader (closed by ox_lexer_free, or here if creating
// the lexer or reading its first token raises). The lexer holds the first
// token on return.
ox_lexer_t *ox_lexer_new(qstr src_name, ox_reader_t reader);
ox_lexer_t *ox_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
// The file-based constructor (ox_lexer_new_from_file) lives with the file reader.

void ox_lexer_to_next(ox_lexer_t *lex);
void ox_lexer_free(ox_lexer_t *lex);
