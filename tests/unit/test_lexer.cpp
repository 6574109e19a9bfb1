// The lexer: the character window (CR/LF folding, final newline, NUL
// bytes), indentation tokens, names and keywords, number texts, the
// operator table, string and bytes literals with joining and escapes,
// f-string rewriting (also nested), token positions, unsafe input
// (deep indentation, NUL bytes, escapes out of range) and memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/support/vm.h"

using namespace oxtest;

namespace {

#define KINDS(X) \
    X(END) X(INVALID) X(DEDENT_MISMATCH) X(LONELY_STRING_OPEN) X(MALFORMED_FSTRING) X(NEWLINE) X(INDENT) \
    X(DEDENT) X(NAME) X(INTEGER) X(FLOAT_OR_IMAG) X(STRING) X(BYTES) X(ELLIPSIS) X(KW_FALSE) X(KW_NONE) \
    X(KW_TRUE) X(KW___DEBUG__) X(KW_AND) X(KW_AS) X(KW_ASSERT) X(KW_ASYNC) X(KW_AWAIT) X(KW_BREAK) \
    X(KW_CLASS) X(KW_CONTINUE) X(KW_DEF) X(KW_DEL) X(KW_ELIF) X(KW_ELSE) X(KW_EXCEPT) X(KW_FINALLY) \
    X(KW_FOR) X(KW_FROM) X(KW_GLOBAL) X(KW_IF) X(KW_IMPORT) X(KW_IN) X(KW_IS) X(KW_LAMBDA) X(KW_NONLOCAL) \
    X(KW_NOT) X(KW_OR) X(KW_PASS) X(KW_RAISE) X(KW_RETURN) X(KW_TRY) X(KW_WHILE) X(KW_WITH) X(KW_YIELD) \
    X(OP_ASSIGN) X(OP_TILDE) X(OP_LESS) X(OP_MORE) X(OP_DBL_EQUAL) X(OP_LESS_EQUAL) X(OP_MORE_EQUAL) \
    X(OP_NOT_EQUAL) X(OP_PIPE) X(OP_CARET) X(OP_AMPERSAND) X(OP_DBL_LESS) X(OP_DBL_MORE) X(OP_PLUS) \
    X(OP_MINUS) X(OP_STAR) X(OP_AT) X(OP_DBL_SLASH) X(OP_SLASH) X(OP_PERCENT) X(OP_DBL_STAR) \
    X(DEL_PIPE_EQUAL) X(DEL_CARET_EQUAL) X(DEL_AMPERSAND_EQUAL) X(DEL_DBL_LESS_EQUAL) X(DEL_DBL_MORE_EQUAL) \
    X(DEL_PLUS_EQUAL) X(DEL_MINUS_EQUAL) X(DEL_STAR_EQUAL) X(DEL_AT_EQUAL) X(DEL_DBL_SLASH_EQUAL) \
    X(DEL_SLASH_EQUAL) X(DEL_PERCENT_EQUAL) X(DEL_DBL_STAR_EQUAL) X(DEL_PAREN_OPEN) X(DEL_PAREN_CLOSE) \
    X(DEL_BRACKET_OPEN) X(DEL_BRACKET_CLOSE) X(DEL_BRACE_OPEN) X(DEL_BRACE_CLOSE) X(DEL_COMMA) X(DEL_COLON) \
    X(DEL_PERIOD) X(DEL_SEMICOLON) X(DEL_EQUAL) X(DEL_MINUS_MORE)

std::string kind_name(int kind) {
    switch (kind) {
#define KIND_CASE(k) \
    case OX_TOKEN_##k: \
        return #k;
        KINDS(KIND_CASE)
#undef KIND_CASE
        default:
            return "?" + std::to_string(kind);
    }
}

// The text of a token with bytes outside printable ASCII as \xNN.
std::string show_text(const char *p, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string show_token(ox_lexer_t *lex) {
    std::string s = kind_name(lex->tok_kind);
    bool keyword = lex->tok_kind >= OX_TOKEN_KW_FALSE && lex->tok_kind <= OX_TOKEN_KW_YIELD;
    if (lex->vstr.len > 0 && !keyword) {
        s += ":" + show_text(lex->vstr.buf, lex->vstr.len);
    }
    return s;
}

// A lexer over a heap copy of src, which the lexer owns and frees.
ox_lexer_t *lexer_for(const std::string &src) {
    if (src.empty()) {
        return ox_lexer_new_from_str_len(qstr_from_str("<test>"), "", 0, 0);
    }
    char *buf = m_new(char, src.size());
    memcpy(buf, src.data(), src.size());
    return ox_lexer_new_from_str_len(qstr_from_str("<test>"), buf, src.size(), src.size());
}

// Lexes src to END: "KIND" or "KIND:text" for each token, END included.
std::vector<std::string> lex_all(const std::string &src) {
    std::vector<std::string> out;
    // src outlives the lexer here: read it in place (the long sources of
    // the indentation tests would not fit the test heap).
    ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
    for (int guard = 0; guard < 10000; guard++) {
        out.push_back(show_token(lex));
        if (lex->tok_kind == OX_TOKEN_END) {
            break;
        }
        ox_lexer_to_next(lex);
    }
    ox_lexer_free(lex);
    return out;
}

std::string joined(const std::vector<std::string> &toks) {
    std::string s;
    for (const auto &t : toks) {
        s += (s.empty() ? "" : " ") + t;
    }
    return s;
}

struct Case {
    std::string src;
    std::string tokens;  // space-separated
};

void check_cases(const std::vector<Case> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE("source: \"" + show_text(c.src.data(), c.src.size()) + "\"");
        EXPECT_EQ(joined(lex_all(c.src)), c.tokens);
    }
}

class LexerTest : public VmTest {};

}  // namespace

// ---- Character window, lines and indentation -------------------------------

TEST_F(LexerTest, LinesAndEndOfInput) {
    check_cases({
        {"", "END"},
        {"x", "NAME:x NEWLINE END"},
        {"x\n", "NAME:x NEWLINE END"},
        {"\n\n\n", "NEWLINE END"},
        {"   ", "NEWLINE END"},
        {"# only a comment", "NEWLINE END"},
        {"a\n\n   # c\n\t\nb # trailing\n", "NAME:a NEWLINE NAME:b NEWLINE END"},
        {"a; b", "NAME:a DEL_SEMICOLON NAME:b NEWLINE END"},
        // CR LF and a lone CR both read as one newline; CR CR LF is two.
        {"a\r\nb\r\n", "NAME:a NEWLINE NAME:b NEWLINE END"},
        {"a\rb\r", "NAME:a NEWLINE NAME:b NEWLINE END"},
        {"if a:\r\r\n  b\r", "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT END"},
        {"'''a\r\nb\rc'''", "STRING:a\\x0ab\\x0ac NEWLINE END"},
        // Explicit and implicit line joining.
        {"a = 1 + \\\n    2\n", "NAME:a DEL_EQUAL INTEGER:1 OP_PLUS INTEGER:2 NEWLINE END"},
        {"(1,\n   2)\n", "DEL_PAREN_OPEN INTEGER:1 DEL_COMMA INTEGER:2 DEL_PAREN_CLOSE NEWLINE END"},
        {"[\n# c\n  1\n]\nx", "DEL_BRACKET_OPEN INTEGER:1 DEL_BRACKET_CLOSE NEWLINE NAME:x NEWLINE END"},
        {"x \\ y", "NAME:x INVALID NAME:y NEWLINE END"},
        // A NUL byte is character 1: never end of input, always INVALID.
        {std::string("a\0b", 3), "NAME:a INVALID NAME:b NEWLINE END"},
        {std::string("\0", 1), "INVALID NEWLINE END"},
        {std::string("'a\0b'", 5), "INVALID:ab NEWLINE END"},
        {std::string("# \0\nx", 5), "NEWLINE NAME:x NEWLINE END"},
    });
}

TEST_F(LexerTest, Indentation) {
    check_cases({
        {"if a:\n  b\n", "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT END"},
        {"if a:\n  b", "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT END"},
        {"if a:\n  b\n c\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b DEDENT_MISMATCH DEDENT NAME:c NEWLINE END"},
        {"if a:\n if b:\n  c\nd\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT KW_IF NAME:b DEL_COLON NEWLINE INDENT NAME:c NEWLINE "
         "DEDENT DEDENT NAME:d NEWLINE END"},
        {"if a:\n\tb\n        c\n",  // a tab reaches column 9, as do eight spaces
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE NAME:c NEWLINE DEDENT END"},
        {"if a:\n   \tb\n", "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT END"},
        // Blank and comment-only lines do not count.
        {"if a:\n  b\n\n      # c\n  c\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE NAME:c NEWLINE DEDENT END"},
        // The first token off column 1 becomes INDENT ("unexpected indent").
        {" x", "INDENT:x NEWLINE END"},
        {"  \"s\"", "INDENT:s NEWLINE END"},
        {"\n x\n", "NEWLINE INDENT NAME:x NEWLINE DEDENT END"},
        {"# c\n  x", "NEWLINE INDENT NAME:x NEWLINE DEDENT END"},
    });
}

TEST_F(LexerTest, DeepIndentationGrowsTheStack) {
    const int depth = 40;  // beyond the first allocation and several steps
    std::string src;
    for (int i = 0; i < depth; i++) {
        src += std::string(i, ' ') + "if a:\n";
    }
    src += std::string(depth, ' ') + "b\nc\n";
    std::string expect;
    for (int i = 0; i < depth; i++) {
        expect += std::string(i == 0 ? "" : "INDENT ") + "KW_IF NAME:a DEL_COLON NEWLINE ";
    }
    expect += "INDENT NAME:b NEWLINE ";
    for (int i = 0; i < depth; i++) {
        expect += "DEDENT ";
    }
    expect += "NAME:c NEWLINE END";
    EXPECT_EQ(joined(lex_all(src)), expect);
}

// A block offset is recorded in 16 bits: a line indented further than that
// is refused with an INVALID token (in place of its NEWLINE) and does not
// open a block.
TEST_F(LexerTest, IndentationBeyondSixteenBitsIsInvalid) {
    const std::string head = "if a:\n";
    check_cases({
        {head + std::string(65535, ' ') + "b\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT END"},
        {head + std::string(65536, ' ') + "b\n", "KW_IF NAME:a DEL_COLON INVALID NAME:b NEWLINE END"},
        {head + std::string(200000, ' ') + "b\n", "KW_IF NAME:a DEL_COLON INVALID NAME:b NEWLINE END"},
        {head + std::string(8191, '\t') + std::string(7, ' ') + "b\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT END"},
        {head + std::string(8192, '\t') + "b\n", "KW_IF NAME:a DEL_COLON INVALID NAME:b NEWLINE END"},
        // Inside brackets indentation is not measured at all.
        {"(\n" + std::string(70000, ' ') + "b)\n",
         "DEL_PAREN_OPEN NAME:b DEL_PAREN_CLOSE NEWLINE END"},
    });
}

TEST_F(LexerTest, TokenPositions) {
    struct Pos {
        const char *tok;
        size_t line, column;
    };
    const std::string src = "a = (1,\n     22)\nif b:\n\tc  # x\n";
    const Pos expect[] = {
        {"NAME:a", 1, 1}, {"DEL_EQUAL", 1, 3}, {"DEL_PAREN_OPEN", 1, 5}, {"INTEGER:1", 1, 6},
        {"DEL_COMMA", 1, 7}, {"INTEGER:22", 2, 6}, {"DEL_PAREN_CLOSE", 2, 8}, {"NEWLINE", 2, 9},
        {"KW_IF", 3, 1}, {"NAME:b", 3, 4}, {"DEL_COLON", 3, 5}, {"NEWLINE", 3, 6},
        {"INDENT", 4, 9}, {"NAME:c", 4, 9}, {"NEWLINE", 4, 15}, {"DEDENT", 5, 1}, {"END", 5, 1},
    };
    ox_lexer_t *lex = lexer_for(src);
    for (const Pos &p : expect) {
        SCOPED_TRACE(p.tok);
        EXPECT_EQ(show_token(lex), p.tok);
        EXPECT_EQ(lex->tok_line, p.line);
        EXPECT_EQ(lex->tok_column, p.column);
        ox_lexer_to_next(lex);
    }
    ox_lexer_free(lex);

    // CR LF counts as one line break; the first token sits at 1:1.
    lex = lexer_for("x\r\nbc d");
    EXPECT_EQ(lex->tok_line, 1u);
    EXPECT_EQ(lex->tok_column, 1u);
    ox_lexer_to_next(lex);  // NEWLINE
    ox_lexer_to_next(lex);  // bc
    ox_lexer_to_next(lex);  // d
    EXPECT_EQ(show_token(lex), "NAME:d");
    EXPECT_EQ(lex->tok_line, 2u);
    EXPECT_EQ(lex->tok_column, 4u);
    EXPECT_EQ(lex->source_name, qstr_from_str("<test>"));
    ox_lexer_free(lex);

    // A line break inside an f-string's field is read twice (in the source
    // and again in the injected arguments) but counted once.
    lex = lexer_for("f\"\"\"{\nx}\"\"\"\ny");
    while (lex->tok_kind != OX_TOKEN_NAME || lex->vstr.buf[0] != 'y') {
        ASSERT_NE(lex->tok_kind, OX_TOKEN_END);
        ox_lexer_to_next(lex);
    }
    EXPECT_EQ(lex->tok_line, 3u);
    EXPECT_EQ(lex->tok_column, 1u);
    ox_lexer_free(lex);
}

// ---- Names, keywords, numbers, operators -----------------------------------

TEST_F(LexerTest, KeywordsInTableOrder) {
    for (size_t i = 0; i < OX_ARRAY_SIZE(tok_kw); i++) {
        SCOPED_TRACE(tok_kw[i]);
        if (i > 0) {
            EXPECT_LT(strcmp(tok_kw[i - 1], tok_kw[i]), 0);  // the early stop needs byte order
        }
        ox_lexer_t *lex = lexer_for(tok_kw[i]);
        int expect = OX_TOKEN_KW_FALSE + static_cast<int>(i);
        if (expect == OX_TOKEN_KW___DEBUG__) {
            expect = OX_TOKEN_KW_TRUE;
        }
        EXPECT_EQ(lex->tok_kind, expect);
        ox_lexer_free(lex);
    }
    EXPECT_STREQ(tok_kw[OX_TOKEN_KW_YIELD - OX_TOKEN_KW_FALSE], "yield");
    check_cases({
        {"Falsey nonlocal_ yieldx iff As _ __debug_ __debug__x",
         "NAME:Falsey NAME:nonlocal_ NAME:yieldx NAME:iff NAME:As NAME:_ NAME:__debug_ NAME:__debug__x NEWLINE END"},
        {"a1_b2 x9", "NAME:a1_b2 NAME:x9 NEWLINE END"},
        {"\xc3\xa9t\xc3\xa9 = 1", "NAME:\\xc3\\xa9t\\xc3\\xa9 DEL_EQUAL INTEGER:1 NEWLINE END"},
    });
    // Bytes that are not UTF-8 make no name: a lone or misplaced byte, a cut
    // sequence, a code point beyond U+10FFFF.
    for (const char *bad : {"\xff", "a\x80", "\xc3", "\xe9t\xc3\xa9", "\xf4\x90\x80\x80"}) {
        SCOPED_TRACE(bad);
        std::vector<std::string> toks = lex_all(bad);
        ASSERT_FALSE(toks.empty());
        EXPECT_EQ(toks[0].rfind("INVALID", 0), 0u) << joined(toks);
    }
}

TEST_F(LexerTest, DebugFollowsTheOptimisationLevel) {
    check_cases({{"__debug__", "KW_TRUE NEWLINE END"}});
    OX_STATE_VM(ox_optimise_value) = 1;
    check_cases({{"__debug__", "KW_FALSE NEWLINE END"}});
    OX_STATE_VM(ox_optimise_value) = 0;
}

TEST_F(LexerTest, NumberTexts) {
    check_cases({
        {"1_000", "INTEGER:1000 NEWLINE END"},
        {"1__0_", "INTEGER:10 NEWLINE END"},
        {"0x1e5", "INTEGER:0x1e5 NEWLINE END"},
        {"0XFF 0b10 0B1E 0o17 0O7", "INTEGER:0XFF INTEGER:0b10 INTEGER:0B1E INTEGER:0o17 INTEGER:0O7 NEWLINE END"},
        {"1e5", "FLOAT_OR_IMAG:1e5 NEWLINE END"},
        {"1.", "FLOAT_OR_IMAG:1. NEWLINE END"},
        {".5", "FLOAT_OR_IMAG:.5 NEWLINE END"},
        {"2j 3J", "FLOAT_OR_IMAG:2j FLOAT_OR_IMAG:3J NEWLINE END"},
        {"1E+5 2e-3 4e+", "FLOAT_OR_IMAG:1e+5 FLOAT_OR_IMAG:2e-3 FLOAT_OR_IMAG:4e+ NEWLINE END"},
        {"1_0.2_5e1_0", "FLOAT_OR_IMAG:10.25e10 NEWLINE END"},
        // The text is not checked here: conversion reports it.
        {"0x", "INTEGER:0x NEWLINE END"},
        {"1.2.3", "FLOAT_OR_IMAG:1.2.3 NEWLINE END"},
        {"12abc", "INTEGER:12abc NEWLINE END"},
        {"1+2", "INTEGER:1 OP_PLUS INTEGER:2 NEWLINE END"},
        {"x.y .x", "NAME:x DEL_PERIOD NAME:y DEL_PERIOD NAME:x NEWLINE END"},
        {"x[1:2]", "NAME:x DEL_BRACKET_OPEN INTEGER:1 DEL_COLON INTEGER:2 DEL_BRACKET_CLOSE NEWLINE END"},
    });
}

TEST_F(LexerTest, EveryOperator) {
    const struct {
        const char *text;
        int kind;
    } ops[] = {
        {"(", OX_TOKEN_DEL_PAREN_OPEN}, {")", OX_TOKEN_DEL_PAREN_CLOSE}, {"[", OX_TOKEN_DEL_BRACKET_OPEN},
        {"]", OX_TOKEN_DEL_BRACKET_CLOSE}, {"{", OX_TOKEN_DEL_BRACE_OPEN}, {"}", OX_TOKEN_DEL_BRACE_CLOSE},
        {",", OX_TOKEN_DEL_COMMA}, {";", OX_TOKEN_DEL_SEMICOLON}, {"~", OX_TOKEN_OP_TILDE},
        {":", OX_TOKEN_DEL_COLON}, {":=", OX_TOKEN_OP_ASSIGN}, {"<", OX_TOKEN_OP_LESS},
        {"<=", OX_TOKEN_OP_LESS_EQUAL}, {"<<", OX_TOKEN_OP_DBL_LESS}, {"<<=", OX_TOKEN_DEL_DBL_LESS_EQUAL},
        {">", OX_TOKEN_OP_MORE}, {">=", OX_TOKEN_OP_MORE_EQUAL}, {">>", OX_TOKEN_OP_DBL_MORE},
        {">>=", OX_TOKEN_DEL_DBL_MORE_EQUAL}, {"*", OX_TOKEN_OP_STAR}, {"*=", OX_TOKEN_DEL_STAR_EQUAL},
        {"**", OX_TOKEN_OP_DBL_STAR}, {"**=", OX_TOKEN_DEL_DBL_STAR_EQUAL}, {"+", OX_TOKEN_OP_PLUS},
        {"+=", OX_TOKEN_DEL_PLUS_EQUAL}, {"-", OX_TOKEN_OP_MINUS}, {"-=", OX_TOKEN_DEL_MINUS_EQUAL},
        {"->", OX_TOKEN_DEL_MINUS_MORE}, {"&", OX_TOKEN_OP_AMPERSAND}, {"&=", OX_TOKEN_DEL_AMPERSAND_EQUAL},
        {"|", OX_TOKEN_OP_PIPE}, {"|=", OX_TOKEN_DEL_PIPE_EQUAL}, {"/", OX_TOKEN_OP_SLASH},
        {"/=", OX_TOKEN_DEL_SLASH_EQUAL}, {"//", OX_TOKEN_OP_DBL_SLASH}, {"//=", OX_TOKEN_DEL_DBL_SLASH_EQUAL},
        {"%", OX_TOKEN_OP_PERCENT}, {"%=", OX_TOKEN_DEL_PERCENT_EQUAL}, {"^", OX_TOKEN_OP_CARET},
        {"^=", OX_TOKEN_DEL_CARET_EQUAL}, {"@", OX_TOKEN_OP_AT}, {"@=", OX_TOKEN_DEL_AT_EQUAL},
        {"=", OX_TOKEN_DEL_EQUAL}, {"==", OX_TOKEN_OP_DBL_EQUAL}, {"!=", OX_TOKEN_OP_NOT_EQUAL},
        {".", OX_TOKEN_DEL_PERIOD}, {"...", OX_TOKEN_ELLIPSIS},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.text);
        // Alone, then between names (the operator must stop where it ends).
        ox_lexer_t *lex = lexer_for(op.text);
        EXPECT_EQ(kind_name(lex->tok_kind), kind_name(op.kind));
        ox_lexer_free(lex);
        std::vector<std::string> toks = lex_all(std::string("a") + op.text + "b");
        ASSERT_GE(toks.size(), 3u);
        EXPECT_EQ(toks[0], "NAME:a");
        EXPECT_EQ(toks[1], kind_name(op.kind));
        EXPECT_EQ(toks[2], "NAME:b");
    }
    check_cases({
        {"a->b", "NAME:a DEL_MINUS_MORE NAME:b NEWLINE END"},
        {"a-=b", "NAME:a DEL_MINUS_EQUAL NAME:b NEWLINE END"},
        {"x**=2", "NAME:x DEL_DBL_STAR_EQUAL INTEGER:2 NEWLINE END"},
        {"x***y", "NAME:x OP_DBL_STAR OP_STAR NAME:y NEWLINE END"},
        {"a<<>>b", "NAME:a OP_DBL_LESS OP_DBL_MORE NAME:b NEWLINE END"},
        {"a<>b", "NAME:a OP_LESS OP_MORE NAME:b NEWLINE END"},
        {"a===b", "NAME:a OP_DBL_EQUAL DEL_EQUAL NAME:b NEWLINE END"},
        {"...", "ELLIPSIS NEWLINE END"},
        {"..", "DEL_PERIOD DEL_PERIOD NEWLINE END"},
        {"....", "ELLIPSIS DEL_PERIOD NEWLINE END"},
        {"!", "INVALID NEWLINE END"},
        {"a ! b", "NAME:a INVALID NAME:b NEWLINE END"},
        {"$ ? `", "INVALID INVALID INVALID NEWLINE END"},
        // An unmatched closer does not break the line structure before it.
        {"(a\n)\nb", "DEL_PAREN_OPEN NAME:a DEL_PAREN_CLOSE NEWLINE NAME:b NEWLINE END"},
    });
}

// ---- String and bytes literals ---------------------------------------------

TEST_F(LexerTest, LiteralsPrefixesAndJoining) {
    check_cases({
        {"'a' \"b\"", "STRING:ab NEWLINE END"},
        {"\"a\" b\"b\"", "STRING:a BYTES:b NEWLINE END"},
        {"b'a' b'b' 'c'", "BYTES:ab STRING:c NEWLINE END"},
        {"('a'\n  'b')", "DEL_PAREN_OPEN STRING:ab DEL_PAREN_CLOSE NEWLINE END"},
        {"'a'\n'b'", "STRING:a NEWLINE STRING:b NEWLINE END"},
        {"'a' \\\n 'b'", "STRING:ab NEWLINE END"},
        {"'' \"\"", "STRING NEWLINE END"},
        {"'''a\"b''c'''", "STRING:a\"b''c NEWLINE END"},
        {"\"\"\"a\nb\"\"\"", "STRING:a\\x0ab NEWLINE END"},
        // The fourth quote opens another segment of the same token.
        {"\"\"\"a\"\"\"\"", "LONELY_STRING_OPEN:a NEWLINE END"},
        {"'it''s'", "STRING:its NEWLINE END"},
        {"u'a' r'\\n' rb'\\x' br'\\q' R'a'",
         "STRING:a\\n BYTES:\\x\\q NAME:R STRING:a NEWLINE END"},
        {"ur'a' bu'a' Rb'a' B'a' F'a'",
         "NAME:ur STRING:a NAME:bu STRING:a NAME:Rb STRING:a NAME:B STRING:a NAME:F STRING:a NEWLINE END"},
        {"r'\\'' r\"a\\\nb\"", "STRING:\\'a\\\\x0ab NEWLINE END"},
        {"bytes", "NAME:bytes NEWLINE END"},
        // Unterminated literals.
        {"'abc", "LONELY_STRING_OPEN:abc NEWLINE END"},
        {"'abc\nx", "LONELY_STRING_OPEN:abc NEWLINE NAME:x NEWLINE END"},
        {"'''abc\n\nx", "LONELY_STRING_OPEN:abc\\x0a\\x0ax\\x0a END"},
        // The final newline follows the backslash: a continuation (raw:
        // kept), then the end of input.
        {"'\\", "LONELY_STRING_OPEN END"},
        {"r'\\", "LONELY_STRING_OPEN:\\\\x0a END"},
        {"('a\n'b')", "DEL_PAREN_OPEN LONELY_STRING_OPEN:a STRING:b DEL_PAREN_CLOSE NEWLINE END"},
    });
}

TEST_F(LexerTest, Escapes) {
    check_cases({
        {"'\\\\ \\' \\\"'", "STRING:\\ ' \" NEWLINE END"},
        {"'\\a\\b\\f\\n\\r\\t\\v'", "STRING:\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b NEWLINE END"},
        {"'a\\\nb'", "STRING:ab NEWLINE END"},
        {"'\\q\\{\\8'", "STRING:\\q\\{\\8 NEWLINE END"},
        {"'\\101\\0\\7\\08'", "STRING:A\\x00\\x07\\x008 NEWLINE END"},
        {"'\\x41\\xff'", "STRING:A\\xc3\\xbf NEWLINE END"},
        {"b'\\xff\\x00\\377'", "BYTES:\\xff\\x00\\xff NEWLINE END"},
        {"'\\u1234\\U0001F600\\U0010ffff'",
         "STRING:\\xe1\\x88\\xb4\\xf0\\x9f\\x98\\x80\\xf4\\x8f\\xbf\\xbf NEWLINE END"},
        {"b'\\u1234\\U00000041'", "BYTES:\\u1234\\U00000041 NEWLINE END"},
        {"'\\777'", "STRING:\\xc7\\xbf NEWLINE END"},
        // Bad escapes and values out of range.
        {"b'\\777'", "INVALID NEWLINE END"},
        {"'\\x4'", "INVALID NEWLINE END"},
        {"'\\xg0'", "INVALID:g0 NEWLINE END"},
        {"'\\u12'", "INVALID NEWLINE END"},
        {"'\\U00110000'", "INVALID NEWLINE END"},
        {"'\\UFFFFFFFF'", "INVALID NEWLINE END"},
        {"'\\x'", "INVALID NEWLINE END"},
    });
}

TEST_F(LexerTest, NameEscapeRaises) {
    EXPECT_RAISES(lexer_for("'\\N{EM DASH}'"), "NotImplementedError: unicode name escapes");
    // In bytes too (where \u and \U stay as written).
    EXPECT_RAISES(lexer_for("b'\\N{DASH}'"), "NotImplementedError: unicode name escapes");
    ox_lexer_t *lex = lexer_for("x = '\\N{EM DASH}'");
    ox_lexer_to_next(lex);  // =
    EXPECT_RAISES(ox_lexer_to_next(lex), "NotImplementedError: unicode name escapes");
    ox_lexer_free(lex);
}

// ---- f-strings -------------------------------------------------------------

TEST_F(LexerTest, FStrings) {
    const char *fmt = "DEL_PERIOD NAME:format DEL_PAREN_OPEN ";
    auto call = [&](const std::string &args) { return std::string(fmt) + args + "DEL_PAREN_CLOSE NEWLINE END"; };
    const std::string x_arg = "DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA ";
    const std::string y_arg = "DEL_PAREN_OPEN NAME:y DEL_PAREN_CLOSE DEL_COMMA ";
    const std::string w_arg = "DEL_PAREN_OPEN NAME:w DEL_PAREN_CLOSE DEL_COMMA ";
    check_cases({
        {"f'a'", "STRING:a " + call("")},
        {"f'{x}'", "STRING:{} " + call(x_arg)},
        {"f\"a{x:>4}b{y!r}\"", "STRING:a{:>4}b{!r} " + call(x_arg + y_arg)},
        {"f'{x=}'", "STRING:x={} " + call(x_arg)},
        {"f'{x=!r:5}'", "STRING:x={!r:5} " + call(x_arg)},
        {"f'{{x}}'", "STRING:{{x}} " + call("")},
        {"f'}'", "STRING:} " + call("")},
        {"f'{}'", "MALFORMED_FSTRING:{} " + call("DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_COMMA ")},
        // Blanks or a lone "=" are no expression either (not an empty tuple).
        {"f'{ }'", "MALFORMED_FSTRING:{} " + call("DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_COMMA ")},
        {"f'{=}'", "MALFORMED_FSTRING:={} " + call("DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_COMMA ")},
        {"f'''{\n\t}'''", "MALFORMED_FSTRING:{} " + call("DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_COMMA ")},
        // The text of a self-documenting field is shown as written.
        {"f'{ {1}=}'", "STRING: {{1}}={} " + call("DEL_PAREN_OPEN DEL_BRACE_OPEN INTEGER:1 DEL_BRACE_CLOSE "
                                                  "DEL_PAREN_CLOSE DEL_COMMA ")},
        {"f'{ x }'", "STRING:{} " + call("DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA ")},
        {"f'{x:{w}}'", "STRING:{:{}} " + call(x_arg + w_arg)},
        {"f'{x!r:>{w}}'", "STRING:{!r:>{}} " + call(x_arg + w_arg)},
        {"f'{x[1]}'", "STRING:{} " + call(
             "DEL_PAREN_OPEN NAME:x DEL_BRACKET_OPEN INTEGER:1 DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA ")},
        {"f'{x[1:2]}'", "STRING:{} " + call("DEL_PAREN_OPEN NAME:x DEL_BRACKET_OPEN INTEGER:1 DEL_COLON "
                                            "INTEGER:2 DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA ")},
        {"f'{x!=y}'", "STRING:{} " + call("DEL_PAREN_OPEN NAME:x OP_NOT_EQUAL NAME:y DEL_PAREN_CLOSE DEL_COMMA ")},
        {"rf'{x}\\n' fr'\\q\\''", "STRING:{}\\n\\q\\' " + call(x_arg)},
        // Joined literals share one template; a plain literal's braces are
        // then read by str.format.
        {"'a{' f'{x}'", "STRING:a{{} " + call(x_arg)},
        {"f'{x}' '{y}' f'{y}'", "STRING:{}{y}{} " + call(x_arg + y_arg)},
        {"f'{x}' b'c'", "STRING:{} " + std::string(fmt) + x_arg + "DEL_PAREN_CLOSE BYTES:c NEWLINE END"},
        {"f'''{x\n}'''", "STRING:{} " + call("DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA ")},
        // The window after the literal is re-read after the arguments.
        {"f'{x}'.upper()", "STRING:{} " + std::string(fmt) + x_arg +
                               "DEL_PAREN_CLOSE DEL_PERIOD NAME:upper DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{x}'ab\r\nc", "STRING:{} " + std::string(fmt) + x_arg + "DEL_PAREN_CLOSE NAME:ab NEWLINE NAME:c NEWLINE END"},
        {"f'{x}'", "STRING:{} " + call(x_arg)},
    });
    // Unterminated fields end the literal as unterminated.
    for (const char *src : {"f'{x", "f'{x\ny'", "f'{x]}'", "f'{'"}) {
        SCOPED_TRACE(src);
        std::vector<std::string> toks = lex_all(src);
        ASSERT_FALSE(toks.empty());
        EXPECT_EQ(toks[0].substr(0, 18), "LONELY_STRING_OPEN");
        EXPECT_EQ(toks.back(), "END");
    }
}

// An f-string among the arguments of another one is read while the first
// injection is still running; the arguments nest properly however deep.
TEST_F(LexerTest, NestedFStrings) {
    const std::string fmt = "DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN ";
    const std::string close = "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE";
    check_cases({
        {"f'{f\"{x}\"}'", "STRING:{} " + fmt + "STRING:{} " + fmt + "NAME:x " + close + " " + close + " NEWLINE END"},
        {"f'{f\"{a}\" + f\"{b}\"}' + c",
         "STRING:{} " + fmt + "STRING:{} " + fmt + "NAME:a " + close + " OP_PLUS STRING:{} " + fmt + "NAME:b " +
             close + " " + close + " OP_PLUS NAME:c NEWLINE END"},
        {"f'''{f\"{f'{x}'}\"}'''",  // the expression text is copied without looking at quotes
         "STRING:{} " + fmt + "STRING:{} " + fmt + "STRING:{} " + fmt + "NAME:x " + close + " " + close + " " +
             close + " NEWLINE END"},
    });
    // Many levels: the queue holds only what is still unread.
    std::string src = "x";
    for (int i = 0; i < 12; i++) {
        src = "f\"{" + src + "}\"";
        // alternate quotes are not needed: the inner text is copied verbatim
    }
    std::vector<std::string> toks = lex_all(src);
    size_t strings = 0;
    for (const auto &t : toks) {
        strings += t == "STRING:{}";
    }
    EXPECT_EQ(strings, 12u);
    EXPECT_EQ(toks.back(), "END");
}

// ---- Readers and memory ----------------------------------------------------

namespace {

struct CountingReader {
    std::string text;
    size_t pos = 0;
    int closes = 0;
};

ox_uint_t counting_readbyte(void *data) {
    CountingReader *r = static_cast<CountingReader *>(data);
    if (r->pos >= r->text.size()) {
        return OX_READER_EOF;
    }
    return static_cast<unsigned char>(r->text[r->pos++]);
}

void counting_close(void *data) { static_cast<CountingReader *>(data)->closes += 1; }

ox_reader_t counting_reader(CountingReader *r) { return ox_reader_t{r, counting_readbyte, counting_close}; }

}  // namespace

TEST_F(LexerTest, MemoryReader) {
    const byte data[] = {'a', 0, 0xff};
    ox_reader_t reader;
    ox_reader_new_mem(&reader, data, sizeof(data), 0);  // caller keeps the buffer
    EXPECT_EQ(reader.readbyte(reader.data), ox_uint_t{'a'});
    EXPECT_EQ(reader.readbyte(reader.data), ox_uint_t{0});
    EXPECT_EQ(reader.readbyte(reader.data), ox_uint_t{0xff});
    EXPECT_EQ(reader.readbyte(reader.data), OX_READER_EOF);
    EXPECT_EQ(reader.readbyte(reader.data), OX_READER_EOF);
    reader.close(reader.data);

    static const byte rom[] = "x";
    ox_reader_new_mem(&reader, rom, 1, OX_READER_IS_ROM);  // never freed
    EXPECT_EQ(reader.readbyte(reader.data), ox_uint_t{'x'});
    reader.close(reader.data);
}

// A memory reader owns a buffer handed to it from the call on: when its
// state record cannot be had, it frees the buffer before raising.
TEST_F(LexerTest, MemoryReaderFreesAnOwnedBufferWhenItCannotStart) {
    byte *buf = m_new(byte, 64);
    ASSERT_EQ(gc_nbytes(buf), 64u);
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    while (m_malloc_maybe_without_collect(16) != nullptr) {
    }
    ox_reader_t reader;
    ox_obj_t exc = oxtest::catch_raise([&] { ox_reader_new_mem(&reader, buf, 64, 64); });
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError);
    // The freed blocks may hold the MemoryError itself by now, but no longer
    // the 64-byte buffer.
    EXPECT_NE(gc_nbytes(buf), 64u) << "the owned buffer was not freed";
}

// Everything the lexer allocates (record, stack, buffers, injection queue,
// an owned source buffer) comes back when it is freed.
TEST_F(LexerTest, FreeReturnsEverything) {
    std::string src;
    for (int i = 0; i < 25; i++) {
        src += std::string(i, ' ') + "if a:\n";
    }
    src += std::string(25, ' ') + "s = f'{f\"{x}\" * 3!r:>{w}}' 'a long literal that outgrows its first buffer'\n";
    const qstr name = qstr_from_str("<test>");  // interned before the baseline
    gc_collect();
    const size_t before = heap_used();

    ox_lexer_free(nullptr);
    ox_lexer_t *lex = lexer_for(src);
    while (lex->tok_kind != OX_TOKEN_END) {
        ox_lexer_to_next(lex);
    }
    ox_lexer_free(lex);
    gc_collect();
    EXPECT_EQ(heap_used(), before);

    // The lexer owns a source buffer handed over with its length.
    char *buf = m_new(char, src.size());
    memcpy(buf, src.data(), src.size());
    lex = ox_lexer_new_from_str_len(name, buf, src.size(), src.size());
    ox_lexer_to_next(lex);
    ox_lexer_free(lex);
    gc_collect();
    EXPECT_EQ(heap_used(), before);
}

TEST_F(LexerTest, ReaderClosedExactlyOnce) {
    CountingReader r;
    r.text = "a b c";
    ox_lexer_t *lex = ox_lexer_new(qstr_from_str("<r>"), counting_reader(&r));
    EXPECT_EQ(show_token(lex), "NAME:a");
    EXPECT_EQ(r.closes, 0);
    ox_lexer_free(lex);
    EXPECT_EQ(r.closes, 1);

    // A raise while reading the first token: the constructor releases the
    // lexer and closes the reader, since nobody else holds them yet.
    CountingReader bad;
    bad.text = "'\\N{BULLET}'";
    EXPECT_RAISES(ox_lexer_new(qstr_from_str("<r>"), counting_reader(&bad)),
                  "NotImplementedError: unicode name escapes");
    EXPECT_EQ(bad.closes, 1);
}

// ---- Odd input ---------------------------------------------------------------

// Random mixes of the characters that steer the lexer (quotes, braces,
// brackets, backslashes, prefixes, tabs, CR, NUL, deep indentation) must
// lex to END in a bounded number of tokens, with sane state throughout;
// the only exception allowed is the one for \N. Run under the sanitizers
// this also catches reads past the buffers.
TEST_F(LexerTest, RandomInputLexesToEnd) {
    static const char alphabet[] = "'\"'\"{}{}[]()\\\\\\fffrbuN x=!:.#e0179\t\t\r\n\n\n  \xff";
    const size_t alphabet_len = sizeof(alphabet) - 1;
    uint32_t state = 0x2545f491u;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int round = 0; round < 4000; round++) {
        std::string src;
        size_t len = next() % 48;
        for (size_t i = 0; i < len; i++) {
            uint32_t r = next();
            if (r % 61 == 0) {
                src += '\0';
            } else if (r % 53 == 0) {
                src += static_cast<char>(next() & 0xff);
            } else {
                src += alphabet[(r >> 8) % alphabet_len];
            }
        }
        SCOPED_TRACE("source: \"" + show_text(src.data(), src.size()) + "\"");
        ox_lexer_t *volatile lex = nullptr;
        volatile size_t count = 0;
        volatile bool sane = true;
        ox_obj_t exc = catch_raise([&] {
            lex = ox_lexer_new_from_str_len(qstr_from_str("<fuzz>"), src.data(), src.size(), 0);
            while (lex->tok_kind != OX_TOKEN_END && count < 100 + 40 * src.size()) {
                ox_lexer_to_next(lex);
                count = count + 1;
                sane = sane && lex->tok_kind < OX_TOKEN_NUMBER_OF && lex->num_indent_level >= 1 &&
                       lex->tok_line >= 1 && lex->tok_column >= 1;
            }
        });
        if (exc != OX_OBJ_NULL) {
            EXPECT_EQ(exc_text(exc), "NotImplementedError: unicode name escapes");
            EXPECT_NE(src.find("\\N"), std::string::npos);
        } else {
            EXPECT_EQ(lex->tok_kind, OX_TOKEN_END);
            EXPECT_TRUE(sane);
        }
        ox_lexer_free(lex);
    }
}
