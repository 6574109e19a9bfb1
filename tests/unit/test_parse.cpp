// The parser: trees for each input kind written from the grammar rules,
// the simplifications made while nodes are built (collapsing, parentheses,
// tuples, logical and arithmetic folding and the folds that must not
// happen, const() names, errno constants, lonely constants, string
// interning), error texts with their types and traceback lines, deep
// nesting without recursion, memory (lexer freed on every path, chunks
// packed and reclaimed) and random token soups under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/moderrno.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/compile.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/support/vm.h"

using namespace oxtest;

namespace {

// Including py/grammar.h with these macros turns each rule into its name as a string, and the kind
// and the other arguments are thrown away. tree_text indexes the table with a node's kind, so the
// entries must come in the same order as the PN_ values. The const_object rule has no name
// argument and gets a literal, without which later entries would move up by one.
const char *const rule_names[] = {
#define DEF_RULE(name, kind, ...) #name,
#define DEF_RULE_NC(name, kind, ...) #name,
#define DEF_RULE_CONST_OBJECT() "const_object",
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
#undef DEF_RULE_CONST_OBJECT
};
// Stops the build if the table and the PN_ enumeration differ in length. It compares lengths, not
// order, so two swapped entries would still compile and show up as wrong names in the expected
// trees.
static_assert(OX_ARRAY_SIZE(rule_names) == PN_maximum_number_of);

// Tokens without a case print as their number, as in "tok:#5" for a lone newline or "tok:#92" in
// the row "from . import x". Those expected strings depend on the numeric values of the token
// enumeration, so a token kind added in front of them means updating the rows or giving the token
// a case here.
std::string token_text(size_t kind) {
    switch (kind) {
        case OX_TOKEN_KW_TRUE:
            return "True";
        case OX_TOKEN_KW_FALSE:
            return "False";
        case OX_TOKEN_KW_NONE:
            return "None";
        case OX_TOKEN_ELLIPSIS:
            return "...";
        case OX_TOKEN_OP_PLUS:
            return "tok:+";
        case OX_TOKEN_OP_MINUS:
            return "tok:-";
        case OX_TOKEN_OP_STAR:
            return "tok:*";
        case OX_TOKEN_OP_AT:
            return "tok:@";
        case OX_TOKEN_OP_SLASH:
            return "tok:/";
        case OX_TOKEN_OP_DBL_SLASH:
            return "tok://";
        case OX_TOKEN_OP_PERCENT:
            return "tok:%";
        case OX_TOKEN_OP_TILDE:
            return "tok:~";
        case OX_TOKEN_OP_DBL_LESS:
            return "tok:<<";
        case OX_TOKEN_OP_DBL_MORE:
            return "tok:>>";
        case OX_TOKEN_OP_LESS:
            return "tok:<";
        case OX_TOKEN_OP_MORE:
            return "tok:>";
        case OX_TOKEN_DEL_PLUS_EQUAL:
            return "tok:+=";
        default:
            return "tok:#" + std::to_string(kind);
    }
}

// A tree as text: "-" for null, ints in decimal, id:name, s:text, tokens,
// rule(children...) and const(repr) for const_object nodes.
std::string tree_text(ox_parse_node_t pn) {
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        return "-";
    }
    if (OX_PARSE_NODE_IS_SMALL_INT(pn)) {
        return std::to_string(OX_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    // Names and strings both hold a qstr number, so the prefix is what tells them apart: the name
    // a prints as "id:a" and the literal 'a' as "s:a". An empty string prints as a bare "s:".
    if (OX_PARSE_NODE_IS_ID(pn)) {
        return std::string("id:") + qstr_str(OX_PARSE_NODE_LEAF_ARG(pn));
    }
    if (OX_PARSE_NODE_IS_STRING(pn)) {
        return std::string("s:") + qstr_str(OX_PARSE_NODE_LEAF_ARG(pn));
    }
    if (OX_PARSE_NODE_IS_TOKEN(pn)) {
        return token_text(OX_PARSE_NODE_LEAF_ARG(pn));
    }
    // Whatever is left at this point is taken to be a pointer to a structured node. The leaf forms
    // must all have returned above, because the cast would turn their bits into an address.
    auto pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
    size_t kind = OX_PARSE_NODE_STRUCT_KIND(pns);
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    // The single slot of a const_object holds an object, not a parse node, so the recursion below
    // must not reach it. The repr form keeps the quotes, which separates const('a') from the
    // string leaf s:a.
    if (kind == PN_const_object) {
        return "const(" + print_to_string(reinterpret_cast<ox_obj_t>(pns->nodes[0]), PRINT_REPR) + ")";
    }
    // An unknown kind prints as "?" and does not read past the end of rule_names, so a damaged
    // node shows up as a text mismatch.
    std::string out = kind < PN_maximum_number_of ? rule_names[kind] : "?";
    out += "(";
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            out += ", ";
        }
        // This recursion uses one C++ frame per tree level. Tests that build really deep trees
        // therefore measure them with check_tree, which keeps its own stack, and use this text
        // form where the nesting has collapsed.
        out += tree_text(pns->nodes[i]);
    }
    return out + ")";
}

ox_lexer_t *make_lexer(const std::string &src) {
    // The name "<test>" is what the traceback checks read back as the first value. The final 0
    // goes with text that stays the caller's; FailedParseFreesLexerStacksAndChunks passes the
    // buffer size there to hand a heap buffer to the lexer.
    return ox_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
}

// The tree of src as text, or "!" and the exception's text.
std::string parse_text(const std::string &src, ox_parse_input_kind_t kind) {
    // The text is built inside the callback because the nodes are gone once the tree is cleared.
    // If the parse raises, neither step runs and out stays empty, so the exception decides the
    // result.
    std::string out;
    ox_obj_t exc = catch_raise([&] {
        ox_parse_tree_t tree = ox_parse(make_lexer(src), kind);
        out = tree_text(tree.root);
        ox_parse_tree_clear(&tree);
    });
    if (exc != OX_OBJ_NULL) {
        return "!" + exc_text(exc);
    }
    return out;
}

// The exception a parse raises, or null.
ox_obj_t parse_raise(const std::string &src, ox_parse_input_kind_t kind) {
    // For tests that need the exception itself, to match its type or read its traceback, where
    // parse_text would give just its text. A parse that succeeds clears its tree and yields null,
    // so callers assert on null before they use the result.
    return catch_raise([&] {
        ox_parse_tree_t tree = ox_parse(make_lexer(src), kind);
        ox_parse_tree_clear(&tree);
    });
}

constexpr ox_parse_input_kind_t FILE_IN = OX_PARSE_FILE_INPUT;
constexpr ox_parse_input_kind_t SINGLE_IN = OX_PARSE_SINGLE_INPUT;
constexpr ox_parse_input_kind_t EVAL_IN = OX_PARSE_EVAL_INPUT;

struct tree_case_t {
    const char *src;
    ox_parse_input_kind_t kind;
    // Compared with the result of parse_text, so a row that expects an exception starts with "!",
    // as in "!SyntaxError: not a constant".
    const char *tree;
};

class ParseTest : public VmTest {};

void check_cases(const tree_case_t *cases, size_t n) {
    // The rows of one table run one after another in the same VM, so a name or short string
    // interned by an earlier row is still interned for later ones. EXPECT lets the remaining rows
    // run after a mismatch, and the source printed with it identifies the row.
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(parse_text(cases[i].src, cases[i].kind), cases[i].tree) << "source: " << cases[i].src;
    }
}

// ---- Plain trees -------------------------------------------------------------

TEST_F(ParseTest, TreesFollowTheRules) {
    // A rule that matched a single child is replaced by that child, which is why "x = 1" shows no
    // expression levels around the 1. Optional parts that are absent keep their slot as "-": the
    // call f(x) is an expr_stmt whose second slot is null. One elif stands directly in the
    // if_stmt, while several are gathered in an if_stmt_elif_list. An empty source gives
    // file_input(-), but blank lines alone give the newline token.
    static const tree_case_t cases[] = {
        // A module of one statement collapses to that statement.
        {"x = 1\n", FILE_IN, "expr_stmt(id:x, 1)"},
        {"x = 1\ny = 2\n", FILE_IN, "file_input_2(expr_stmt(id:x, 1), expr_stmt(id:y, 2))"},
        {"", FILE_IN, "file_input(-)"},
        {"\n\n", FILE_IN, "tok:#5"},
        {"f(x)\n", FILE_IN, "expr_stmt(atom_expr_normal(id:f, trailer_paren(id:x)), -)"},
        {"x += 1\n", FILE_IN, "expr_stmt(id:x, expr_stmt_augassign(tok:+=, 1))"},
        {"a = b = 1\n", FILE_IN, "expr_stmt(id:a, expr_stmt_assign_list(id:b, 1))"},
        {"x: int\n", FILE_IN, "expr_stmt(id:x, annassign(id:int, -))"},
        {"del a, b\n", FILE_IN, "del_stmt(exprlist(id:a, id:b))"},
        {"pass; break\n", FILE_IN, "simple_stmt_2(pass_stmt(), break_stmt())"},
        {"import a.b as c\n", FILE_IN, "import_name(dotted_as_name(dotted_name(id:a, id:b), id:c))"},
        {"from . import x\n", FILE_IN, "import_from(tok:#92, import_as_name(id:x, -))"},
        {"global a, b\n", FILE_IN, "global_stmt(name_list(id:a, id:b))"},
        {"assert x, 1\n", FILE_IN, "assert_stmt(id:x, 1)"},
        {"raise E from e\n", FILE_IN, "raise_stmt(raise_stmt_arg(id:E, id:e))"},
        // Blank slots for the compiler's scopes.
        {"def f(a, *b): return a\n", FILE_IN,
         "funcdef(id:f, typedargslist(id:a, typedargslist_star(tfpdef(id:b, -))), -, return_stmt(id:a), -)"},
        {"def f():\n  x\n  return 1\n", FILE_IN,
         "funcdef(id:f, -, -, suite_block_stmts(expr_stmt(id:x, -), return_stmt(1)), -)"},
        {"class A(B): pass\n", FILE_IN, "classdef(id:A, id:B, pass_stmt(), -)"},
        {"z = lambda: 0\n", FILE_IN, "expr_stmt(id:z, lambdef(-, 0, -))"},
        {"z = [x for x in y if x]\n", FILE_IN,
         "expr_stmt(id:z, atom_bracket(testlist_comp(id:x, comp_for(id:x, id:y, comp_if(id:x, -), -))))"},
        {"if a:\n  pass\nelif b:\n  pass\nelse:\n  pass\n", FILE_IN,
         "if_stmt(id:a, pass_stmt(), if_stmt_elif(id:b, pass_stmt()), pass_stmt())"},
        {"while a < b < c: pass\n", FILE_IN,
         "while_stmt(comparison(id:a, tok:<, id:b, tok:<, id:c), pass_stmt(), -)"},
        {"z = a is not b\n", FILE_IN, "expr_stmt(id:z, comparison(id:a, comp_op_is(comp_op_is_not()), id:b))"},
        {"z = x[1:2]\n", FILE_IN, "expr_stmt(id:z, atom_expr_normal(id:x, trailer_bracket(subscript_2(1, subscript_3(2)))))"},
        {"z = {1: 2}\n", FILE_IN, "expr_stmt(id:z, atom_brace(dictorsetmaker_item(1, 2)))"},
        {"z = (yield)\n", FILE_IN, "expr_stmt(id:z, yield_expr(-))"},
        {"z = x.y.w\n", FILE_IN,
         "expr_stmt(id:z, atom_expr_normal(id:x, atom_expr_trailers(trailer_period(id:y), trailer_period(id:w))))"},
        // Single and eval input.
        {"x = 1\n", SINGLE_IN, "expr_stmt(id:x, 1)"},
        {"\n", SINGLE_IN, "tok:#5"},
        {"if a:\n  b\n\n", SINGLE_IN, "if_stmt(id:a, expr_stmt(id:b, -), -, -)"},
        {"1 + x", EVAL_IN, "eval_input(arith_expr(1, tok:+, id:x), eval_input_2())"},
    };
    check_cases(cases, OX_ARRAY_SIZE(cases));
}

// ---- Parentheses, lists and constant tuples ------------------------------------

TEST_F(ParseTest, ParenthesesAndTuples) {
    // A comma, not the parentheses, makes a tuple: (1) becomes the leaf 1, and (1,) becomes a
    // constant tuple. One item that is not constant, as in (1, 2, y,), keeps the whole list as
    // nodes. The empty tuple stays atom_paren(-) on its own, yet counts as a constant inside a
    // larger tuple. In brackets the comma shows as well: [1] holds the item directly and [1,]
    // holds a testlist_comp.
    static const tree_case_t cases[] = {
        {"x = (1)\n", FILE_IN, "expr_stmt(id:x, 1)"},
        {"x = ((((y))))\n", FILE_IN, "expr_stmt(id:x, id:y)"},
        {"x = (1,)\n", FILE_IN, "expr_stmt(id:x, const((1,)))"},
        {"x = 1, 2\n", FILE_IN, "expr_stmt(id:x, const((1, 2)))"},
        {"x = 1, 2,\n", FILE_IN, "expr_stmt(id:x, const((1, 2)))"},
        {"x = 1,\n", FILE_IN, "expr_stmt(id:x, const((1,)))"},
        {"x = ()\n", FILE_IN, "expr_stmt(id:x, atom_paren(-))"},
        {"x = (1, 2)\n", FILE_IN, "expr_stmt(id:x, const((1, 2)))"},
        {"x = (1, 2, 3)\n", FILE_IN, "expr_stmt(id:x, const((1, 2, 3)))"},
        {"x = (1, 2,)\n", FILE_IN, "expr_stmt(id:x, const((1, 2)))"},
        {"x = ((1, 2), (), 'a', None, ..., 1.5)\n", FILE_IN,
         "expr_stmt(id:x, const(((1, 2), (), 'a', None, Ellipsis, 1.5)))"},
        {"x = (y,)\n", FILE_IN, "expr_stmt(id:x, atom_paren(testlist_comp(id:y)))"},
        {"x = (y, 2)\n", FILE_IN, "expr_stmt(id:x, atom_paren(testlist_comp(id:y, 2)))"},
        {"x = (y, 2, 3)\n", FILE_IN, "expr_stmt(id:x, atom_paren(testlist_comp(id:y, 2, 3)))"},
        {"x = (1, 2, y,)\n", FILE_IN, "expr_stmt(id:x, atom_paren(testlist_comp(1, 2, id:y)))"},
        {"x = (y for y in z)\n", FILE_IN, "expr_stmt(id:x, atom_paren(testlist_comp(id:y, comp_for(id:y, id:z, -, -))))"},
        {"x = 1, y\n", FILE_IN, "expr_stmt(id:x, testlist_star_expr(1, id:y))"},
        // Lists never become constants.
        {"x = [1]\n", FILE_IN, "expr_stmt(id:x, atom_bracket(1))"},
        {"x = [1,]\n", FILE_IN, "expr_stmt(id:x, atom_bracket(testlist_comp(1)))"},
        {"x = [1, 2]\n", FILE_IN, "expr_stmt(id:x, atom_bracket(testlist_comp(1, 2)))"},
        {"x = [1, 2, 3]\n", FILE_IN, "expr_stmt(id:x, atom_bracket(testlist_comp(1, 2, 3)))"},
        {"x = [(1, 2, 3), [4, 5, 6]]\n", FILE_IN,
         "expr_stmt(id:x, atom_bracket(testlist_comp(const((1, 2, 3)), atom_bracket(testlist_comp(4, 5, 6)))))"},
        {"x = []\n", FILE_IN, "expr_stmt(id:x, atom_bracket(-))"},
        // testlist and subscriptlist tuples.
        {"def f(): return 1, 2\n", FILE_IN, "funcdef(id:f, -, -, return_stmt(const((1, 2))), -)"},
        {"x = y[1, 2]\n", FILE_IN, "expr_stmt(id:x, atom_expr_normal(id:y, trailer_bracket(const((1, 2)))))"},
        {"for a in 1, 2: pass\n", FILE_IN, "for_stmt(id:a, const((1, 2)), pass_stmt(), -)"},
    };
    check_cases(cases, OX_ARRAY_SIZE(cases));
}

// ---- Folding -----------------------------------------------------------------------

TEST_F(ParseTest, LogicalFolding) {
    // A constant that settles the result cuts off everything after it, so "x or True or b" loses b
    // but keeps x, which must still be evaluated. A leading constant that settles nothing is
    // dropped, as in "0 or x". A last operand stays even when it is constant: in "x and 1" the 1
    // is the value of the expression when x is true.
    static const tree_case_t cases[] = {
        {"z = 0 or True or b\n", FILE_IN, "expr_stmt(id:z, True)"},
        {"z = x or True or b\n", FILE_IN, "expr_stmt(id:z, or_test(id:x, True))"},
        {"z = x and 0 and y\n", FILE_IN, "expr_stmt(id:z, and_test(id:x, 0))"},
        {"z = 0 or x\n", FILE_IN, "expr_stmt(id:z, id:x)"},
        {"z = x or y\n", FILE_IN, "expr_stmt(id:z, or_test(id:x, id:y))"},
        {"z = 1 and x\n", FILE_IN, "expr_stmt(id:z, id:x)"},
        {"z = x and 1\n", FILE_IN, "expr_stmt(id:z, and_test(id:x, 1))"},
        {"z = 0 or 0\n", FILE_IN, "expr_stmt(id:z, 0)"},
        {"z = '' or () or None or x\n", FILE_IN, "expr_stmt(id:z, id:x)"},
        {"z = x or 'a' or y\n", FILE_IN, "expr_stmt(id:z, or_test(id:x, s:a))"},
        {"z = not 0\n", FILE_IN, "expr_stmt(id:z, True)"},
        {"z = not 'a'\n", FILE_IN, "expr_stmt(id:z, False)"},
        {"z = not ()\n", FILE_IN, "expr_stmt(id:z, True)"},
        {"z = not x\n", FILE_IN, "expr_stmt(id:z, not_test_2(id:x))"},
        {"z = not not x\n", FILE_IN, "expr_stmt(id:z, not_test_2(not_test_2(id:x)))"},
    };
    check_cases(cases, OX_ARRAY_SIZE(cases));
}

// Folding covers a whole chain or none of it: "1 + 2 + x" keeps both numbers, and "1 << 1024 >>
// 1024" stays whole although its result is 1. Precedence shows in "1 | 2 ^ 3 & 6": 3 & 6 is 2, 2 ^
// 2 is 0, and 1 | 0 is 1. In the same way "-2 ** 2" negates 4. The size limit applies to results:
// 1 << 1023 needs 1024 bits and folds, 1 << 1024 needs 1025 and does not, while 1 ** 10 ** 9 folds
// despite its exponent.
TEST_F(ParseTest, ArithmeticFolding) {
    static const tree_case_t cases[] = {
        {"z = -(3)\n", FILE_IN, "expr_stmt(id:z, -3)"},
        {"z = 1 + 2 * 3\n", FILE_IN, "expr_stmt(id:z, 7)"},
        {"z = 2**100\n", FILE_IN, "expr_stmt(id:z, const(1267650600228229401496703205376))"},
        {"z = -2 ** 2\n", FILE_IN, "expr_stmt(id:z, -4)"},
        {"z = 1073741823 + 1\n", FILE_IN, "expr_stmt(id:z, const(1073741824))"},
        // Negating a long integer keeps the long form, even when the value fits.
        {"z = -1073741824\n", FILE_IN, "expr_stmt(id:z, const(-1073741824))"},
        {"z = -1073741823\n", FILE_IN, "expr_stmt(id:z, -1073741823)"},
        {"z = 1 << 40\n", FILE_IN, "expr_stmt(id:z, const(1099511627776))"},
        {"z = 7 // 2, 7 % 3, 6 >> 1\n", FILE_IN, "expr_stmt(id:z, const((3, 1, 3)))"},
        {"z = 1 | 2 ^ 3 & 6\n", FILE_IN, "expr_stmt(id:z, 1)"},
        {"z = ~5\n", FILE_IN, "expr_stmt(id:z, -6)"},
        {"z = 1 / 2\n", FILE_IN, "expr_stmt(id:z, const(0.5))"},
        {"z = 2 ** -1\n", FILE_IN, "expr_stmt(id:z, const(0.5))"},
        {"z = 1.5 * 2\n", FILE_IN, "expr_stmt(id:z, const(3.0))"},
        {"z = -1.5\n", FILE_IN, "expr_stmt(id:z, const(-1.5))"},
        // Not folded: the operation raises, gives a complex, or an operand
        // is not a number; and never partly.
        {"z = 1/0\n", FILE_IN, "expr_stmt(id:z, term(1, tok:/, 0))"},
        {"z = 1 % 0\n", FILE_IN, "expr_stmt(id:z, term(1, tok:%, 0))"},
        {"z = 1 << -1\n", FILE_IN, "expr_stmt(id:z, shift_expr(1, tok:<<, -1))"},
        {"z = 0 ** -1\n", FILE_IN, "expr_stmt(id:z, power(0, -1))"},
        {"z = ~1.5\n", FILE_IN, "expr_stmt(id:z, factor_2(tok:~, const(1.5)))"},
        {"z = 1 @ 2\n", FILE_IN, "expr_stmt(id:z, term(1, tok:@, 2))"},
        {"z = 1.5 | 2\n", FILE_IN, "expr_stmt(id:z, expr(const(1.5), 2))"},
        {"z = (-8) ** 0.5\n", FILE_IN, "expr_stmt(id:z, power(-8, const(0.5)))"},
        {"z = 1j + 1\n", FILE_IN, "expr_stmt(id:z, arith_expr(const(1j), tok:+, 1))"},
        {"z = -1j\n", FILE_IN, "expr_stmt(id:z, factor_2(tok:-, const(1j)))"},
        {"z = 1 + 2 + x\n", FILE_IN, "expr_stmt(id:z, arith_expr(1, tok:+, 2, tok:+, id:x))"},
        {"z = x + 1 + 2\n", FILE_IN, "expr_stmt(id:z, arith_expr(id:x, tok:+, 1, tok:+, 2))"},
        {"z = 'a' * 2\n", FILE_IN, "expr_stmt(id:z, term(s:a, tok:*, 2))"},
        {"z = True + 1\n", FILE_IN, "expr_stmt(id:z, arith_expr(True, tok:+, 1))"},
        {"z = -x\n", FILE_IN, "expr_stmt(id:z, factor_2(tok:-, id:x))"},
        // Ints are folded only while a result stays within 1024 bits; the
        // rest is left to run time.
        {"z = 1 << 1023 >> 1023\n", FILE_IN, "expr_stmt(id:z, 1)"},
        {"z = 1 << 1024 >> 1024\n", FILE_IN, "expr_stmt(id:z, shift_expr(1, tok:<<, 1024, tok:>>, 1024))"},
        {"z = 2 ** 512 // 2 ** 511\n", FILE_IN, "expr_stmt(id:z, 2)"},
        {"z = 2 ** 10 ** 7\n", FILE_IN, "expr_stmt(id:z, power(2, 10000000))"},
        {"z = (1 << 500) * (1 << 500) >> 999\n", FILE_IN, "expr_stmt(id:z, 2)"},
        {"z = (-1) ** 1000000001, 1 ** 10 ** 9, 0 << 10 ** 9\n", FILE_IN, "expr_stmt(id:z, const((-1, 1, 0)))"},
    };
    check_cases(cases, OX_ARRAY_SIZE(cases));
}

// ---- const() and module constants ---------------------------------------------------

TEST_F(ParseTest, NamedConstants) {
    static const tree_case_t cases[] = {
        {"X = const(4)\ny = X + 1\n", FILE_IN, "file_input_2(expr_stmt(id:X, 4), expr_stmt(id:y, 5))"},
        {"_X = const(4)\ny = _X\n", FILE_IN, "file_input_2(pass_stmt(), expr_stmt(id:y, 4))"},
        {"X = const(2 ** 3)\ny = (X, X)\n", FILE_IN, "file_input_2(expr_stmt(id:X, 8), expr_stmt(id:y, const((8, 8))))"},
        {"X = const(2 ** 40)\ny = X\n", FILE_IN,
         "file_input_2(expr_stmt(id:X, const(1099511627776)), expr_stmt(id:y, const(1099511627776)))"},
        {"X = const((1, 2))\ny = X\n", FILE_IN, "file_input_2(expr_stmt(id:X, const((1, 2))), expr_stmt(id:y, const((1, 2))))"},
        {"X = const('a')\ny = X\n", FILE_IN, "file_input_2(expr_stmt(id:X, s:a), expr_stmt(id:y, const('a')))"},
        {"X: int = const(4)\ny = X\n", FILE_IN,
         "file_input_2(expr_stmt(id:X, annassign(id:int, 4)), expr_stmt(id:y, 4))"},
        {"_X: int = const(4)\ny = _X\n", FILE_IN, "file_input_2(pass_stmt(), expr_stmt(id:y, 4))"},
        // Only the bare name const is recognised.
        {"X = oxbow.const(4)\ny = X\n", FILE_IN,
         "file_input_2(expr_stmt(id:X, atom_expr_normal(id:oxbow, atom_expr_trailers(trailer_period(id:const), "
         "trailer_paren(4)))), expr_stmt(id:y, id:X))"},
        // A name that is not an atom keeps its identity.
        {"X = const(1)\ny.X = X\n", FILE_IN,
         "file_input_2(expr_stmt(id:X, 1), expr_stmt(atom_expr_normal(id:y, trailer_period(id:X)), 1))"},
        // Not definitions: augmented or chained assignment, a non-name target.
        {"X += const(4)\n", FILE_IN,
         "expr_stmt(id:X, expr_stmt_augassign(tok:+=, atom_expr_normal(id:const, trailer_paren(4))))"},
        {"a.b = const(4)\n", FILE_IN,
         "expr_stmt(atom_expr_normal(id:a, trailer_period(id:b)), atom_expr_normal(id:const, trailer_paren(4)))"},
        {"X = const(y)\n", FILE_IN, "!SyntaxError: not a constant"},
        {"X = const()\n", FILE_IN, "!SyntaxError: not a constant"},
        {"X = const(1, 2)\n", FILE_IN, "!SyntaxError: not a constant"},
        {"X = const([1])\n", FILE_IN, "!SyntaxError: not a constant"},
    };
    check_cases(cases, OX_ARRAY_SIZE(cases));
}

TEST_F(ParseTest, NotAConstantReportsTheCallLine) {
    ox_obj_t exc = parse_raise("a = 1\n\nX = \\\n  const(y)\n", FILE_IN);
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(exc_text(exc), "SyntaxError: not a constant");
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    // A single traceback entry takes three values: the file name as a qstr, the line, and a block
    // name. The parser knows no enclosing function, so the third value is the null qstr.
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(qstr_str(values[0]), "<test>");
    EXPECT_EQ(values[1], 4u);
    EXPECT_EQ(values[2], static_cast<size_t>(OX_QSTR_NULL));
}

// The replacement goes by the written name errno followed by exactly one attribute, so the
// assignment to errno in the third row does not prevent it. It happens before folding: EINPROGRESS
// is 119, and 119 + 1 gives the 120. An attribute that is not one of the number constants, such as
// errorcode, stays an ordinary lookup, and so does a chain with a further trailer.
TEST_F(ParseTest, ErrnoConstants) {
    static const tree_case_t cases[] = {
        {"z = errno.ENOENT\n", FILE_IN, "expr_stmt(id:z, 2)"},
        {"z = errno.EINPROGRESS + 1\n", FILE_IN, "expr_stmt(id:z, 120)"},
        {"errno = 5\nz = errno.EIO\n", FILE_IN, "file_input_2(expr_stmt(id:errno, 5), expr_stmt(id:z, 5))"},
        {"z = errno.ENOSUCH\n", FILE_IN, "expr_stmt(id:z, atom_expr_normal(id:errno, trailer_period(id:ENOSUCH)))"},
        {"z = errno.errorcode\n", FILE_IN, "expr_stmt(id:z, atom_expr_normal(id:errno, trailer_period(id:errorcode)))"},
        {"z = os.ENOENT\n", FILE_IN, "expr_stmt(id:z, atom_expr_normal(id:os, trailer_period(id:ENOENT)))"},
        {"z = errno.ENOENT.real\n", FILE_IN,
         "expr_stmt(id:z, atom_expr_normal(id:errno, atom_expr_trailers(trailer_period(id:ENOENT), "
         "trailer_period(id:real))))"},
    };
    check_cases(cases, OX_ARRAY_SIZE(cases));
}

TEST_F(ParseTest, ErrnoModuleTables) {
    ox_obj_t mod = OX_OBJ_FROM_PTR(&ox_module_errno);
    // The numbers are the module's own and must not be taken from the host's errno.h: ENOTCONN is
    // 128 here, whereas Linux uses 107.
    EXPECT_EQ(ox_load_attr(mod, OX_QSTR_ENOTCONN), OX_OBJ_NEW_SMALL_INT(128));
    EXPECT_EQ(ox_load_attr(mod, OX_QSTR_EROFS), OX_OBJ_NEW_SMALL_INT(30));
    ox_obj_t codes = ox_load_attr(mod, OX_QSTR_errorcode);
    EXPECT_EQ(print_to_string(ox_obj_dict_get(codes, OX_OBJ_NEW_SMALL_INT(2))), "ENOENT");
    EXPECT_EQ(print_to_string(ox_obj_dict_get(codes, OX_OBJ_NEW_SMALL_INT(119))), "EINPROGRESS");
    EXPECT_EQ(ox_obj_dict_len(codes), 25u);
    EXPECT_EQ(ox_errno_to_str(OX_OBJ_NEW_SMALL_INT(104)), static_cast<qstr>(OX_QSTR_ECONNRESET));
    // A number without an entry, here 3, gives the null qstr and does not raise.
    EXPECT_EQ(ox_errno_to_str(OX_OBJ_NEW_SMALL_INT(3)), static_cast<qstr>(OX_QSTR_NULL));
    // Every constant has its name in errorcode.
    ox_map_t *globals = &ox_obj_module_get_globals(mod)->map;
    // The loop goes over table slots, not entries, and the small-integer test picks out the
    // constants, passing over values such as the errorcode dictionary. Since each constant must
    // map back to its own name, two constants sharing a number would fail. The count of 25 matches
    // the dictionary's length, so errorcode has no extra codes either.
    size_t n_consts = 0;
    for (size_t i = 0; i < globals->alloc; i++) {
        ox_obj_t key = globals->table[i].key;
        ox_obj_t value = globals->table[i].value;
        if (ox_obj_is_small_int(value)) {
            n_consts++;
            EXPECT_EQ(ox_errno_to_str(value), ox_obj_qstr_value(key));
        }
    }
    EXPECT_EQ(n_consts, 25u);
}

// ---- Lonely constants and strings -------------------------------------------------

TEST_F(ParseTest, LonelyConstantsAreDroppedOutsideSingleInput) {
    // The statement becomes pass_stmt and does not vanish, so a class or function body made of a
    // lone string still has a statement in it. Folding comes first: 2 ** 100 is a single constant
    // by the time it is dropped. The empty tuple is kept because on its own it is an atom_paren
    // node, not a constant. At the prompt the value of an expression is echoed, so nothing may be
    // dropped there.
    static const tree_case_t cases[] = {
        {"'doc'\nx\n", FILE_IN, "file_input_2(pass_stmt(), expr_stmt(id:x, -))"},
        {"1\n", FILE_IN, "pass_stmt()"},
        {"None\n", FILE_IN, "pass_stmt()"},
        {"...\n", FILE_IN, "pass_stmt()"},
        {"1.5\n", FILE_IN, "pass_stmt()"},
        {"(1, 2)\n", FILE_IN, "pass_stmt()"},
        {"b'x'\n", FILE_IN, "pass_stmt()"},
        {"2 ** 100\n", FILE_IN, "pass_stmt()"},
        {"'a long doc string that is not a qstr'\n", FILE_IN, "pass_stmt()"},
        {"def f():\n  'doc'\n  return 1\n", FILE_IN, "funcdef(id:f, -, -, suite_block_stmts(pass_stmt(), return_stmt(1)), -)"},
        {"class A:\n  'doc'\n", FILE_IN, "classdef(id:A, -, pass_stmt(), -)"},
        // Kept: names, calls, the empty tuple, and everything at the prompt.
        {"x\n", FILE_IN, "expr_stmt(id:x, -)"},
        {"()\n", FILE_IN, "expr_stmt(atom_paren(-), -)"},
        {"1\n", SINGLE_IN, "expr_stmt(1, -)"},
        {"'doc'\n", SINGLE_IN, "expr_stmt(s:doc, -)"},
        {"1.5\n", SINGLE_IN, "expr_stmt(const(1.5), -)"},
    };
    check_cases(cases, OX_ARRAY_SIZE(cases));
}

// The odd letter sequences matter: a text that is already a qstr becomes a string leaf at any
// length, so the long samples must be ones that nothing else has interned. 'Qwertyuiop' has 10
// bytes and is a leaf; one more letter makes it a const_object.
TEST_F(ParseTest, StringsAndTheInterningRule) {
    static const tree_case_t cases[] = {
        {"z = 'a' 'b'\n", FILE_IN, "expr_stmt(id:z, s:ab)"},
        {"z = b'a'\n", FILE_IN, "expr_stmt(id:z, const(b'a'))"},
        {"z = ''\n", FILE_IN, "expr_stmt(id:z, s:)"},
        {"z = 'Qwertyuiop'\n", FILE_IN, "expr_stmt(id:z, s:Qwertyuiop)"},
        {"z = 'Qwertyuiopa'\n", FILE_IN, "expr_stmt(id:z, const('Qwertyuiopa'))"},
        {"z = 'Zxcvbnmasdfghjklqwer'\n", FILE_IN, "expr_stmt(id:z, const('Zxcvbnmasdfghjklqwer'))"},
    };
    check_cases(cases, OX_ARRAY_SIZE(cases));
    // At most 10 bytes are interned; longer texts are not.
    EXPECT_NE(qstr_find_strn("Qwertyuiop", 10), static_cast<qstr>(OX_QSTR_NULL));
    // This lookup adds nothing to the table and gives the null qstr for an unknown text. It comes
    // after the parses above, so it shows that parsing the 11-byte literal left no qstr behind.
    EXPECT_EQ(qstr_find_strn("Qwertyuiopa", 11), static_cast<qstr>(OX_QSTR_NULL));
    EXPECT_EQ(qstr_find_strn("Zxcvbnmasdfghjklqwer", 20), static_cast<qstr>(OX_QSTR_NULL));
    // A long text that is already a qstr is a string leaf.
    qstr_from_str("Poiuytrewqlkjhgfdsam");
    // This is the same length as the 20-byte literal above that became a const_object. The
    // difference is the qstr created just before the parse, so the order of these two statements
    // matters.
    EXPECT_EQ(parse_text("z = 'Poiuytrewqlkjhgfdsam'\n", FILE_IN), "expr_stmt(id:z, s:Poiuytrewqlkjhgfdsam)");
    // The identifiers are interned whatever their length.
    parse_text("Abcdefghijklmnopqrstuvwxyz = 1\n", FILE_IN);
    // The name has 26 letters, well over the limit for string literals. The tree text of the parse
    // is ignored, since the check is about the qstr table.
    EXPECT_NE(qstr_find_strn("Abcdefghijklmnopqrstuvwxyz", 26), static_cast<qstr>(OX_QSTR_NULL));
}

// ---- Errors -------------------------------------------------------------------------

struct error_case_t {
    const char *src;
    ox_parse_input_kind_t kind;
    const char *text;
    size_t line;  // 0: not checked
};

TEST_F(ParseTest, ErrorsHaveTypeTextAndLine) {
    static const error_case_t cases[] = {
        {"z = 'abc\n", FILE_IN, "SyntaxError: invalid syntax", 1},
        {"x = 1\nz = 'abc\n", FILE_IN, "SyntaxError: invalid syntax", 2},
        {"  x = 1\n", FILE_IN, "IndentationError: unexpected indent", 1},
        {"x = 1\n  y = 2\n", FILE_IN, "IndentationError: unexpected indent", 2},
        {"if a:\n  b\n c\n", FILE_IN, "IndentationError: unindent doesn't match any outer indent level", 0},
        {"z = f'{}'\n", FILE_IN, "SyntaxError: malformed f-string", 1},
        {"x = 1 +\n", FILE_IN, "SyntaxError: invalid syntax", 1},
        {"x = 1\ny = )\n", FILE_IN, "SyntaxError: invalid syntax", 2},
        {"def f(:\n", FILE_IN, "SyntaxError: invalid syntax", 1},
        {"z = a < b <\n", FILE_IN, "SyntaxError: invalid syntax", 1},
        {"import a,\n", FILE_IN, "SyntaxError: invalid syntax", 1},
        {"x = $\n", FILE_IN, "SyntaxError: invalid syntax", 1},
        {"if x:\npass\n", FILE_IN, "SyntaxError: invalid syntax", 2},
        {"1 2\n", FILE_IN, "SyntaxError: invalid syntax", 1},
        {"", EVAL_IN, "SyntaxError: invalid syntax", 1},
        {"x = 1", EVAL_IN, "SyntaxError: invalid syntax", 1},
        {"1\n2\n", SINGLE_IN, "SyntaxError: invalid syntax", 2},
        {"", SINGLE_IN, "SyntaxError: invalid syntax", 1},
    };
    for (const error_case_t &c : cases) {
        ox_obj_t exc = parse_raise(c.src, c.kind);
        // ASSERT, not EXPECT, because the text and traceback are read from exc next and a null
        // would be used there. It ends the whole test, so the rows after a source that wrongly
        // parses are not tried.
        ASSERT_NE(exc, OX_OBJ_NULL) << c.src;
        EXPECT_EQ(exc_text(exc), c.text) << c.src;
        size_t n;
        size_t *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        ASSERT_EQ(n, 3u) << c.src;
        EXPECT_STREQ(qstr_str(values[0]), "<test>");
        if (c.line != 0) {
            EXPECT_EQ(values[1], c.line) << c.src;
        }
        EXPECT_EQ(values[2], static_cast<size_t>(OX_QSTR_NULL));
    }
}

// The malformed numbers are checked by type alone, which leaves the wording of their messages free
// to change. The last case shows that an exception of another type, raised for an escape inside a
// string on the second line, comes through the parser unchanged and is not turned into a
// SyntaxError.
TEST_F(ParseTest, ConversionAndLexerErrorsPropagate) {
    for (const char *src : {"x = 0x\n", "x = 1.2.3\n", "x = 12abc\n"}) {
        ox_obj_t exc = parse_raise(src, FILE_IN);
        ASSERT_NE(exc, OX_OBJ_NULL) << src;
        EXPECT_TRUE(ox_obj_exception_match(exc, OX_OBJ_FROM_PTR(&ox_type_SyntaxError))) << exc_text(exc);
    }
    ox_obj_t exc = parse_raise("x = 1\ny = '\\N{DASH}'\n", FILE_IN);
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(exc_text(exc), "NotImplementedError: unicode name escapes");
}

TEST_F(ParseTest, FStringsArriveAsFormatCalls) {
    // There is no node kind for f-strings: f'a{x}b' gives the same shape of tree as a method call
    // on 'a{}b' with x as the argument. One difference from a plain call is that the lone argument
    // sits in an arglist, whereas f(x) has it directly in trailer_paren.
    EXPECT_EQ(parse_text("z = f'a{x}b'\n", FILE_IN),
              "expr_stmt(id:z, atom_expr_normal(s:a{}b, atom_expr_trailers(trailer_period(id:format), "
              "trailer_paren(arglist(id:x)))))");
}

// Nodes record the line of the first token their rule matched.
TEST_F(ParseTest, SourceLines) {
    ox_parse_tree_t tree = ox_parse(make_lexer("x = 1\n\ny = (a +\n b)\nz = \\\n  1.5\n"), FILE_IN);
    ASSERT_TRUE(OX_PARSE_NODE_IS_STRUCT_KIND(tree.root, PN_file_input_2));
    auto root = reinterpret_cast<ox_parse_node_struct_t *>(tree.root);
    ASSERT_EQ(OX_PARSE_NODE_STRUCT_NUM_NODES(root), 3u);
    auto second = reinterpret_cast<ox_parse_node_struct_t *>(root->nodes[1]);
    EXPECT_EQ(second->source_line, 3u);
    auto sum = reinterpret_cast<ox_parse_node_struct_t *>(second->nodes[1]);
    ASSERT_EQ(OX_PARSE_NODE_STRUCT_KIND(sum), static_cast<uint32_t>(PN_arith_expr));
    EXPECT_EQ(sum->source_line, 3u);
    auto third = reinterpret_cast<ox_parse_node_struct_t *>(root->nodes[2]);
    EXPECT_EQ(third->source_line, 5u);
    auto value = reinterpret_cast<ox_parse_node_struct_t *>(third->nodes[1]);
    ASSERT_EQ(OX_PARSE_NODE_STRUCT_KIND(value), static_cast<uint32_t>(PN_const_object));
    // The float has its own const_object with its own line, so the value reports 6 while the
    // statement around it reports 5.
    EXPECT_EQ(value->source_line, 6u);
    ox_parse_tree_clear(&tree);
}

// ---- Node services -------------------------------------------------------------------

TEST_F(ParseTest, NodeServices) {
    // The x among the constants keeps the parentheses from becoming one constant tuple, which
    // would leave no separate items to examine.
    ox_parse_tree_t tree = ox_parse(make_lexer("z = (1, x, 2.5, (), 'a', None, ..., True, False, b'q', 0)\n"), FILE_IN);
    // expr_stmt(id:z, atom_paren(testlist_comp(...)))
    auto stmt = reinterpret_cast<ox_parse_node_struct_t *>(tree.root);
    ox_parse_node_t paren = stmt->nodes[1];
    ASSERT_TRUE(OX_PARSE_NODE_IS_STRUCT_KIND(paren, PN_atom_paren));
    ox_parse_node_t *items;
    size_t n = ox_parse_node_extract_list(&reinterpret_cast<ox_parse_node_struct_t *>(paren)->nodes[0],
                                          PN_testlist_comp, &items);
    ASSERT_EQ(n, 11u);
    // A null repr marks the item that is not constant, the name x. In truth below, -1 stands for
    // the same item: neither the true test nor the false test may accept it. The entries follow
    // the order of the source, so a new item needs its place in all three.
    const char *const reprs[] = {"1", nullptr, "2.5", "()", "'a'", "None", "Ellipsis", "True", "False", "b'q'", "0"};
    const int truth[] = {1, -1, 1, 0, 1, 0, 1, 1, 0, 1, 0};
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(ox_parse_node_is_const(items[i]), reprs[i] != nullptr) << i;
        if (reprs[i] != nullptr) {
            EXPECT_EQ(print_to_string(ox_parse_node_convert_to_obj(items[i]), PRINT_REPR), reprs[i]);
        }
        EXPECT_EQ(ox_parse_node_is_const_true(items[i]), truth[i] == 1) << i;
        EXPECT_EQ(ox_parse_node_is_const_false(items[i]), truth[i] == 0) << i;
    }
    // Anything else is a list of one; null is an empty list.
    ox_parse_node_t id = stmt->nodes[0];
    EXPECT_EQ(ox_parse_node_extract_list(&id, PN_testlist_comp, &items), 1u);
    // For a single node the function hands back the address it was given, not a copy. Such a
    // pointer is good for as long as the caller's variable is.
    EXPECT_EQ(items, &id);
    // An atom_paren is not the kind asked for, so it counts as one item and the list inside it is
    // not opened.
    EXPECT_EQ(ox_parse_node_extract_list(&paren, PN_testlist_comp, &items), 1u);
    ox_parse_node_t null_node = OX_PARSE_NODE_NULL;
    EXPECT_EQ(ox_parse_node_extract_list(&null_node, PN_testlist_comp, &items), 0u);
    // Leaves carry the bits of the objects they stand for.
    EXPECT_EQ(reinterpret_cast<ox_obj_t>(ox_parse_node_new_leaf(OX_PARSE_NODE_SMALL_INT, -7)), OX_OBJ_NEW_SMALL_INT(-7));
    EXPECT_EQ(reinterpret_cast<ox_obj_t>(ox_parse_node_new_leaf(OX_PARSE_NODE_STRING, OX_QSTR_format)),
              OX_OBJ_NEW_QSTR(OX_QSTR_format));
    ox_parse_tree_clear(&tree);
}

// ---- Tree invariants ------------------------------------------------------------------

struct chunk_span_t {
    // The span is half-open: end is one past the last data byte, which is why check_tree accepts a
    // node with p + size equal to end.
    const uint8_t *begin;
    const uint8_t *end;
};

std::vector<chunk_span_t> chunk_spans(const ox_parse_tree_t &tree, size_t *total_alloc) {
    std::vector<chunk_span_t> spans;
    *total_alloc = 0;
    // alloc counts data bytes without the chunk header, so the header's size is taken off what the
    // heap reports before the two are compared. The comparison is "at most" because a heap block
    // may be larger than what was asked for.
    for (ox_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
        // A closed chunk was shrunk to what it used.
        EXPECT_LE(c->alloc, gc_nbytes(c) - sizeof(ox_parse_chunk_t));
        spans.push_back({c->data, c->data + c->alloc});
        *total_alloc += c->alloc;
    }
    return spans;
}

// Walks the tree without recursion; checks that every structured node lies
// wholly inside a chunk and has a valid kind, and returns the bytes the
// reachable nodes take.
size_t check_tree(const ox_parse_tree_t &tree, size_t *max_depth = nullptr) {
    size_t total_alloc;
    std::vector<chunk_span_t> spans = chunk_spans(tree, &total_alloc);
    size_t bytes = 0;
    // Each entry pairs a node with its depth, and the root has depth 1. Taking entries from the
    // back visits the last child first, which does not affect a sum of bytes or a maximum depth.
    std::vector<std::pair<ox_parse_node_t, size_t>> todo = {{tree.root, 1}};
    size_t depth_seen = 0;
    while (!todo.empty()) {
        auto [pn, depth] = todo.back();
        todo.pop_back();
        // Depth is taken before leaves are skipped, so a leaf counts as a level of its own. The
        // tree of "x = 1" has depth 2.
        depth_seen = std::max(depth_seen, depth);
        if (!OX_PARSE_NODE_IS_STRUCT(pn)) {
            continue;
        }
        auto pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        size_t kind = OX_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
        EXPECT_LT(kind, static_cast<size_t>(PN_maximum_number_of));
        // A node is a fixed header followed by one slot per child, the size that chunk memory must
        // provide for it. Checking the start address alone would miss a node whose last slots run
        // over the end of its chunk.
        size_t size = sizeof(ox_parse_node_struct_t) + n * sizeof(ox_parse_node_t);
        auto p = reinterpret_cast<const uint8_t *>(pns);
        bool inside = false;
        for (const chunk_span_t &s : spans) {
            inside |= p >= s.begin && p + size <= s.end;
        }
        EXPECT_TRUE(inside) << "node of kind " << kind << " outside every chunk";
        bytes += size;
        // The walk stops here because the slot holds an object and not a node. The object's own
        // memory is not counted, as it lies outside what the node takes from the chunk.
        if (kind == PN_const_object) {
            EXPECT_EQ(n, 1u);
            continue;
        }
        for (size_t i = 0; i < n; i++) {
            todo.push_back({pns->nodes[i], depth + 1});
        }
    }
    if (max_depth != nullptr) {
        *max_depth = depth_seen;
    }
    return bytes;
}

// Goes through chunk_spans, so asking for the total repeats the check that each chunk's size fits
// its heap block. If every byte in the chunks belongs to a reachable node, the result equals that
// of check_tree.
size_t chunk_total(const ox_parse_tree_t &tree) {
    size_t total = 0;
    chunk_spans(tree, &total);
    return total;
}

// The bytes of chunk memory a parse keeps: nodes that folding or dropping
// made unreachable are given back when they were the latest allocation.
// Each case runs on a fresh heap, parsed twice so that the names are
// interned before the measured parse (a qstr pool behind the chunk would
// keep it from growing in place, and bytes in a closed chunk stay).
TEST(ParseChunks, DiscardedNodesGiveTheirBytesBack) {
    // The sizes assume an 8-byte node header and 4-byte slots. An expr_stmt with two slots takes 8
    // + 2 * 4 = 16 bytes, an arith_expr with three (a, the plus token, b) takes 20, a const_object
    // with one takes 12 and a pass_stmt with none takes 8. So "z = a + b" needs 36 in all.
    struct {
        const char *src;
        size_t bytes;
    } cases[] = {
        {"z = a + b\n", 16 + 20},                         // expr_stmt, arith_expr
        {"z = (1.5, 2.5)\n", 16 + 12},                    // the floats' nodes went into the tuple
        {"z = 1.5 + 2.5\n", 16 + 12},                     // folded: one const_object left
        {"z = errno.ENOENT\n", 16},                       // the trailer is gone
        {"'a long doc string that is not a qstr'\n", 8},  // pass_stmt only
        {"_X = const(1.5)\n", 8},                         // pass_stmt only
        {"X = const(1.5)\n", 16 + 12},                    // the call is gone
        {"z = not 1.5\n", 16},                            // the operand is gone
    };
    for (auto &c : cases) {
        vm_start();
        parse_text(c.src, FILE_IN);
        gc_collect();
        ox_parse_tree_t tree = ox_parse(make_lexer(c.src), FILE_IN);
        EXPECT_EQ(check_tree(tree), c.bytes) << c.src;
        // The check above counts reachable nodes and this one counts what the chunks hold. A node
        // that was dropped without returning its bytes would leave the first right and make the
        // second too large.
        EXPECT_EQ(chunk_total(tree), c.bytes) << c.src;
        ox_parse_tree_clear(&tree);
        EXPECT_EQ(tree.chunk, nullptr);
        vm_stop();
    }
}

// For i = 0 the line is "a0 = b0 + c * (d, e0)". All operands are names, so nothing folds and no
// node is thrown away, and each line brings three new names to intern. The tail is the last
// statement, so a failing tail is met when the parser already holds the nodes of n statements.
std::string numbered_program(size_t n, const char *tail) {
    std::string src;
    char line[64];
    for (size_t i = 0; i < n; i++) {
        snprintf(line, sizeof(line), "a%zu = b%zu + c * (d, e%zu)\n", i, i, i);
        src += line;
    }
    return src + tail;
}

TEST_F(ParseTest, ChunksArePackedAndReclaimed) {
    std::string src = numbered_program(150, "");
    // The first parse interns the names.
    ox_parse_tree_t tree = ox_parse(make_lexer(src), FILE_IN);
    ox_parse_tree_clear(&tree);
    gc_collect();
    // Measured after a complete first parse and a collection, so the interned names are already
    // part of base. Without the first parse they would look like a leak in the exact comparison at
    // the end.
    size_t base = heap_used();

    tree = ox_parse(make_lexer(src), FILE_IN);
    // Nothing but live nodes in the chunks: no node folded or dropped here.
    EXPECT_EQ(check_tree(tree), chunk_total(tree));
    // The - 1 turns "greater than" into "at least": with the tree alive, the heap must have grown
    // by no less than the chunks' data bytes.
    EXPECT_GT(heap_used(), base + chunk_total(tree) - 1);
    // Clearing also resets the chunk pointer to null. The exact match with base after it has no
    // collection in between, so the parser must have freed its memory itself.
    ox_parse_tree_clear(&tree);
    EXPECT_EQ(tree.chunk, nullptr);
    // Stacks, lexer, reader and chunks are all gone.
    EXPECT_EQ(heap_used(), base);
}

TEST_F(ParseTest, FailedParseFreesLexerStacksAndChunks) {
    // The tails fail at different stages: a token the grammar rejects, a const() argument that is
    // not constant, an escape that raises something other than a SyntaxError, an unexpected
    // indent, and a malformed number.
    const char *tails[] = {"x = )\n", "X = const(y)\n", "y = '\\N{DASH}'\n", "  z = 1\n", "x = 0x\n"};
    for (const char *tail : tails) {
        std::string src = numbered_program(150, tail);
        // This first failing parse also creates an exception that is not kept, and the collection
        // that follows clears it away before base is measured.
        ASSERT_NE(parse_raise(src, FILE_IN), OX_OBJ_NULL);  // interns the names
        gc_collect();
        size_t base = heap_used();
        // The source in a heap buffer that the lexer owns: freeing the
        // lexer closes the reader, which frees the buffer.
        char *buf = static_cast<char *>(m_malloc(src.size()));
        memcpy(buf, src.data(), src.size());
        // Confirms that the buffer really counts in heap_used; otherwise the limit at the end of
        // the loop could not show that it was freed.
        EXPECT_GE(heap_used(), base + src.size());
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<test>"), buf, src.size(), src.size());
        ox_obj_t exc = catch_raise([&] { ox_parse(lex, FILE_IN); });
        ASSERT_NE(exc, OX_OBJ_NULL);
        // Only the exception (text, arguments, traceback) remains: far less
        // than the source, the lexer or the 150 statements' nodes.
        EXPECT_LT(heap_used(), base + 256) << tail << " " << exc_text(exc);
    }
}

// ---- Depth without recursion ----------------------------------------------------------

class ParseBigHeapTest : public ::testing::Test {
   protected:
    // The deep cases below need room for tens of thousands of stack entries and nodes, so the heap
    // is 32 MB and running out of memory does not decide the result.
    void SetUp() override { vm_start(32 * 1024 * 1024); }
    void TearDown() override { vm_stop(); }
};

TEST_F(ParseBigHeapTest, DeepParenthesesAndLongChains) {
    // Deep enough that a recursive parser (some twenty frames per level)
    // would overflow the host's 8 MB C stack.
    const size_t depth = 10000;
    std::string src = "z = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n";
    // The parentheses disappear while the tree is built, so the result is one statement and the
    // recursive tree_text can print it.
    EXPECT_EQ(parse_text(src, FILE_IN), "expr_stmt(id:z, 1)");

    src = "z = " + std::string(depth, '[') + "x" + std::string(depth, ']') + "\n";
    ox_parse_tree_t tree = ox_parse(make_lexer(src), FILE_IN);
    size_t max_depth = 0;
    // Brackets do not collapse, so this tree really is 10000 levels deep and is walked with
    // check_tree, not turned into text.
    check_tree(tree, &max_depth);
    EXPECT_EQ(max_depth, depth + 2);  // expr_stmt, the brackets, the name
    ox_parse_tree_clear(&tree);

    src = "if a:\n  pass\n";
    const size_t n_elif = 3000;
    for (size_t i = 0; i < n_elif; i++) {
        src += "elif b:\n  pass\n";
    }
    tree = ox_parse(make_lexer(src), FILE_IN);
    ASSERT_TRUE(OX_PARSE_NODE_IS_STRUCT_KIND(tree.root, PN_if_stmt));
    auto pns = reinterpret_cast<ox_parse_node_struct_t *>(tree.root);
    // The third slot of the if_stmt holds the elif branches side by side in one list node. A long
    // chain therefore makes the tree wider, not deeper.
    ASSERT_TRUE(OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[2], PN_if_stmt_elif_list));
    EXPECT_EQ(OX_PARSE_NODE_STRUCT_NUM_NODES(reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[2])), n_elif);
    ox_parse_tree_clear(&tree);

    // Nesting far deeper: the stacks grow by half, so this takes no longer
    // than the nesting is deep; the compiler's recursion ends in its stack
    // check.
    const size_t deeper = 40000;
    src = "z = " + std::string(deeper, '(') + std::string(deeper, ')') + "\n";
    // The innermost pair is the empty tuple, which keeps its atom_paren. The other 39999 pairs
    // around it collapse, so this text form is short too.
    EXPECT_EQ(parse_text(src, FILE_IN), "expr_stmt(id:z, atom_paren(-))");
    src = "z = " + std::string(deeper, '[') + std::string(deeper, ']') + "\n";
    // Empty brackets keep a node at every level, so the compiler is given a tree 40000 levels
    // deep. The expected RuntimeError shows that this ends in an ordinary exception and not in a
    // crash.
    ox_obj_t exc = catch_raise([&] {
        ox_parse_tree_t t = ox_parse(make_lexer(src), FILE_IN);
        ox_compiled_module_t cm;
        cm.context = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
        ox_compile_to_raw_code(&t, qstr_from_str("deep"), false, &cm);
    });
    EXPECT_EQ(exc_text(exc), "RuntimeError: maximum recursion depth exceeded");

    // A long sum folds into one number.
    src = "z = 1";
    // The source starts with "1" and the loop runs from 1 to 9999, so 9999 more ones are added and
    // the sum is 10000.
    for (size_t i = 1; i < 10000; i++) {
        src += " + 1";
    }
    EXPECT_EQ(parse_text(src + "\n", FILE_IN), "expr_stmt(id:z, 10000)");
}

// ---- Memory exhaustion -------------------------------------------------------------------

// Takes every free block of the heap, as a chain rooted in *head.
void exhaust_heap(void **head) {
    // Large requests take the bulk of the heap in few steps, and the halved sizes then fill the
    // gaps that are left. The size stops at that of a pointer because each block stores the link
    // to the previous one in its first word.
    for (size_t size = 4096; size >= sizeof(void *); size /= 2) {
        for (;;) {
            void **p = static_cast<void **>(m_malloc_maybe(size));
            if (p == nullptr) {
                break;
            }
            *p = *head;
            *head = p;
        }
    }
}

TEST_F(ParseTest, ExhaustedHeapRaisesMemoryError) {
    ox_lexer_t *lex = make_lexer("x = 1\n");
    // volatile makes the compiler really store the root of the chain before the parse and clear it
    // afterwards. With an ordinary variable that nobody reads, the stores could be removed, and a
    // collection during the parse might then find the blocks unreachable and give their memory
    // back.
    void *volatile head = nullptr;
    void *chain = nullptr;
    // The heap is filled after the lexer has been made and outside catch_raise, so the MemoryError
    // that is caught comes from ox_parse itself.
    exhaust_heap(&chain);
    head = chain;
    ox_obj_t exc = catch_raise([&] { ox_parse(lex, FILE_IN); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, OX_OBJ_FROM_PTR(&ox_type_MemoryError))) << exc_text(exc);
    head = nullptr;
    (void)head;
}

// Parses with a little less free memory each time: every parse succeeds
// or raises MemoryError, whichever allocation fails (a stack growing, a
// chunk that cannot grow in place with no room for the next one, a qstr,
// a number), and nothing is freed twice or leaked.
TEST(ParseLowMemory, EveryAllocationFailureIsAMemoryError) {
    // The last line adds other kinds of allocation to the plain nodes: a long integer, a float, a
    // string too long to intern and a tuple that holds all three.
    std::string src = numbered_program(12, "q = 2 ** 200, 1.5, 'a long string literal here'\n");
    size_t n_ok = 0;
    size_t n_fail = 0;
    // With spare 0 nothing is given back, and with 399 up to 399 * 16 = 6384 bytes are free for
    // the parse. Every round starts its own VM, so names interned in one round do not make the
    // next one cheaper.
    for (size_t spare = 0; spare < 400; spare++) {
        vm_start();
        // The whole heap in 16-byte blocks, then the newest spare blocks
        // given back.
        ox_lexer_t *lex = make_lexer(src);
        void **chain = nullptr;
        for (;;) {
            void **p = static_cast<void **>(m_malloc_maybe(16));
            if (p == nullptr) {
                break;
            }
            *p = chain;
            chain = p;
        }
        for (size_t i = 0; i < spare && chain != nullptr; i++) {
            // The link is stored in the block itself, so it must be read before the block is
            // freed. The same goes for the loop that releases the rest after the parse.
            void **next = static_cast<void **>(*chain);
            m_free(chain);
            chain = next;
        }
        ox_obj_t exc = catch_raise([&] {
            ox_parse_tree_t tree = ox_parse(lex, FILE_IN);
            // An accepted tree is checked while memory is still tight. The walk keeps its lists in
            // C++ vectors, not in the VM's heap, so it does not use up the spare blocks being
            // tested.
            check_tree(tree);
            ox_parse_tree_clear(&tree);
        });
        if (exc == OX_OBJ_NULL) {
            n_ok++;
        } else {
            n_fail++;
            EXPECT_TRUE(ox_obj_exception_match(exc, OX_OBJ_FROM_PTR(&ox_type_MemoryError))) << exc_text(exc);
        }
        while (chain != nullptr) {
            void **next = static_cast<void **>(*chain);
            m_free(chain);
            chain = next;
        }
        vm_stop();
    }
    // Both counts must be above zero, which shows that the range of spare blocks reaches from too
    // little memory to enough. If the parser's needs change a lot, the loop limit may have to move
    // with them.
    EXPECT_GT(n_ok, 0u);
    EXPECT_GT(n_fail, 0u);
}

// ---- Random token soups --------------------------------------------------------------------

TEST(ParseRandom, TokenSoupsRaiseSyntaxErrorsOrParse) {
    // One VM with a 256 KB heap serves all 4000 sources, each parsed as three input kinds. Memory
    // lost by a parse would add up over 12000 runs and end in a MemoryError, which the type check
    // below does not accept.
    vm_start(256 * 1024);
    // The list mixes valid tokens with ones that fail, such as "0x", "f'{}'", "$" and an
    // unterminated string. const, errno, ENOENT and _K are there so that random sources can reach
    // the replacement of constants, and the newlines with spaces produce indents and dedents,
    // including uneven ones.
    static const char *const vocab[] = {
        "x", "y", "const", "errno", "ENOENT", "_K", "K", "0", "1", "2", "3", "1.5", "2j", "0x1f", "0x", "'s'",
        "'a long string literal'", "b'b'", "f'{x}'", "f'{}'", "...", "None", "True", "False", "and", "or", "not",
        "in", "is", "if", "elif", "else", "for", "while", "def", "class", "return", "yield", "from", "import",
        "as", "lambda", "del", "pass", "break", "global", "assert", "raise", "try", "except", "finally", "with",
        "async", "await", "+", "-", "*", "/", "//", "%", "**", "@", "<<", ">>", "&", "|", "^", "~", "<", ">",
        "==", "!=", "<=", ":=", "=", "+=", "->", "(", ")", "[", "]", "{", "}", ",", ":", ";", ".", "\n", "\n  ",
        "\n    ", "\n ", "\\\n", "'unterminated", "$", "#c",
    };
    // A fixed seed gives the same sources in every run, so a failure can be repeated. The numbers
    // are reduced with % because the generator's output is laid down by the C++ standard, while
    // the results of the library's distributions may differ between implementations.
    std::mt19937 rng(12345);
    size_t n_ok = 0;
    size_t n_err = 0;
    for (int iter = 0; iter < 4000; iter++) {
        std::string src;
        size_t n = 1 + rng() % 30;
        for (size_t i = 0; i < n; i++) {
            src += vocab[rng() % OX_ARRAY_SIZE(vocab)];
            // About one token in four is joined to the next without a space, which makes new
            // tokens: "1" and "x" give "1x", and "<" and "<" give "<<".
            src += rng() % 4 == 0 ? "" : " ";
        }
        // The same text goes through all three start rules, since a source that is valid as a
        // module may be an error as a single statement or an expression.
        for (ox_parse_input_kind_t kind : {FILE_IN, SINGLE_IN, EVAL_IN}) {
            ox_obj_t exc = catch_raise([&] {
                ox_parse_tree_t tree = ox_parse(make_lexer(src), kind);
                check_tree(tree);
                ox_parse_tree_clear(&tree);
            });
            if (exc == OX_OBJ_NULL) {
                n_ok++;
            } else {
                n_err++;
                // IndentationError is a kind of SyntaxError.
                EXPECT_TRUE(ox_obj_exception_match(exc, OX_OBJ_FROM_PTR(&ox_type_SyntaxError)))
                    << exc_text(exc) << " for source: " << src;
            }
        }
    }
    // Guards against a test that proves nothing: if almost every source were rejected, or almost
    // every one accepted, one half of the checks above would hardly run.
    EXPECT_GT(n_ok, 100u);
    EXPECT_GT(n_err, 100u);
    vm_stop();
}

}  // namespace
