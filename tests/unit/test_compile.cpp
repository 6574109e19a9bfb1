// The compiler: source text is lexed, parsed and compiled to raw codes, and
// the disassembly of each code block is compared with the instruction
// sequence the compilation rules prescribe. Jump targets are shown as
// labels (L0, L1, ... in code order) so that expectations need no offsets.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/support/disasm.h"
#include "tests/unit/support/vm.h"

namespace {

using oxtest::catch_raise;

// Lexes the text under the file name "<test>" and hands the lexer to the parser. Nothing is caught
// here, so a source the parser rejects raises through this call; compile_error wraps it in
// catch_raise for that reason. The tree is returned by value and the caller must pass its address
// to the compiler, which consumes it. The name "<test>" matters later too: the traceback check and
// the constant table check both look for it.
ox_parse_tree_t parse_src(const std::string &src, ox_parse_input_kind_t kind) {
    ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
    return ox_parse(lex, kind);
}

// Parses and compiles one source that is expected to be valid, since a raise from either step is
// not caught. The third argument of the compile call is true only for single input, which makes an
// expression statement print its value, as ReplAndEvalInput shows. The constants needed to
// disassemble any block of the result are reached through cm.context.
ox_compiled_module_t compile_src(const std::string &src, ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT) {
    ox_parse_tree_t tree = parse_src(src, kind);
    ox_compiled_module_t cm;
    // The tree goes in by pointer because compiling takes it over: its chunk has to be null
    // afterwards, and the same tree cannot be compiled a second time. cm has no useful content
    // until this call returns.
    ox_compile_to_raw_code(&tree, qstr_from_str("<test>"), kind == OX_PARSE_SINGLE_INPUT, &cm);
    EXPECT_EQ(tree.chunk, nullptr) << "the tree is consumed";
    return cm;
}

// The instructions of one block with jump targets turned into labels; a
// label line "Ln:" stands before the instruction it names.
std::string code_of(const ox_raw_code_t *rc, const ox_module_constants_t &consts) {
    // The work is done in two passes over the text. The first splits it into offset and
    // instruction and collects all jump targets, the second prints. A forward jump mentions its
    // label before the target line is reached, so the label numbers have to be settled before any
    // output is built.
    std::string text = oxtest::disassemble(rc, consts, true);
    std::vector<std::pair<long, std::string>> lines;
    size_t pos = text.find('\n') + 1;  // skip the prelude
    while (pos < text.size()) {
        // Each line is taken to end in a newline: pos moves to just past it, and the loop ends
        // when that is the end of the text.
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Nested blocks are listed after the instructions of their parent, either behind "child "
        // or indented. Stopping at the first such line keeps a function's code out of its module's
        // sequence; nested code is looked at separately through child_of.
        if (line.rfind("child ", 0) == 0 || line.rfind("  ", 0) == 0) {
            break;  // the children follow
        }
        // A line such as "12: LOAD_NAME x" becomes the pair 12 and "LOAD_NAME x". Only the first
        // ": " splits, so one inside a string constant stays part of the instruction.
        size_t colon = line.find(": ");
        lines.push_back({std::stol(line.substr(0, colon)), line.substr(colon + 2)});
    }
    long end_offset = 1L << 30;
    // Keyed by offset, so walking the map visits the targets in code order whatever order the
    // jumps were met in. Several jumps to one offset share a single entry and therefore a single
    // label.
    std::map<long, int> labels;
    for (auto &l : lines) {
        size_t arrow = l.second.find("->");
        if (arrow != std::string::npos) {
            // std::stol stops at the first character that is not a digit, so operands behind the
            // target, such as " n=1 for" on UNWIND_JUMP, do not disturb the number. The 0 is a
            // placeholder until the numbering loop below.
            labels[std::stol(l.second.substr(arrow + 2))] = 0;
        }
    }
    int n = 0;
    // Ascending offsets get ascending numbers: with targets 9 and 4, offset 4 becomes L0 and
    // offset 9 becomes L1, even if the jump to 9 comes first in the code.
    for (auto &kv : labels) {
        kv.second = n++;
    }
    std::string out;
    // Prints "Ln:" when the given offset is a jump target and nothing otherwise. It uses find and
    // not the index operator, which would insert a label for every offset it was asked about.
    auto label_at = [&](long off) {
        auto it = labels.find(off);
        if (it != labels.end()) {
            out += (out.empty() ? "" : "; ") + std::string("L") + std::to_string(it->second) + ":";
        }
    };
    for (auto &l : lines) {
        // The label has to be written before its instruction, since a jump to this offset executes
        // the instruction next.
        label_at(l.first);
        std::string ins = l.second;
        size_t arrow = ins.find("->");
        if (arrow != std::string::npos) {
            // Finds where the digits of the target end, so that what follows survives the
            // replacement. "UNWIND_JUMP ->20 n=1 for" turns into "UNWIND_JUMP L2 n=1 for" if 20 is
            // the third target; without a suffix num_end is npos and nothing is added.
            size_t num_end = ins.find_first_not_of("0123456789", arrow + 2);
            long target = std::stol(ins.substr(arrow + 2));
            // The first pass entered the target of each arrow in the map, so the index operator
            // finds an existing label here and does not create one.
            ins = ins.substr(0, arrow) + "L" + std::to_string(labels[target]) +
                  (num_end == std::string::npos ? "" : ins.substr(num_end));
        }
        out += (out.empty() ? "" : "; ") + ins;
    }
    (void)end_offset;
    // A label at the very end (after the last instruction).
    if (!lines.empty()) {
        // Such an offset belongs to no instruction line, so the printing loop never asks for it.
        // Without this step a jump past the last instruction would name a label that appears
        // nowhere in the output.
        for (auto &kv : labels) {
            if (kv.first > lines.back().first) {
                out += "; L" + std::to_string(kv.second) + ":";
            }
        }
    }
    // The result is one line with "; " between entries, and a label counts as an entry of its own,
    // as in "JUMP L1; L0:; LOAD_NAME b; L1:".
    return out;
}

// Takes the first line of the disassembly, which describes the block: its name, state size, flags,
// argument counts, argument names and cells. The text is cut before " lines="; if that field is
// absent, find gives npos and the whole line is kept.
std::string prelude_of(const ox_raw_code_t *rc, const ox_module_constants_t &consts) {
    std::string text = oxtest::disassemble(rc, consts);
    std::string line = text.substr(0, text.find('\n'));
    return line.substr(0, line.find(" lines="));  // line tables are tested apart
}

// The raw code reached by a path of child indices.
const ox_raw_code_t *child_of(const ox_raw_code_t *rc, std::initializer_list<int> path) {
    // Each index selects a child of the block reached so far: {0} is the first function or class
    // body of the module, {0, 0} the first one inside that. An empty path gives back rc itself.
    // There is no range check, so the path has to match the nesting of the source.
    for (int i : path) {
        rc = rc->children[i];
    }
    return rc;
}

// Searching backwards from position 0 can match only at index 0, so this is a prefix test that
// does not scan the rest of the string. As a named function it can be given to EXPECT_PRED2, which
// prints both strings when the test fails.
bool starts_with(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

// A module that runs off its end returns None through these two instructions. module_code strips
// them, so the tables need not repeat them in each row.
const char *const kModuleEnd = "LOAD_CONST_NONE; RETURN_VALUE";

// One table row. What the second field means depends on the test: most tables hold the expected
// instruction sequence of the module, while ErrorMessagesAndLines holds the text that
// compile_error should return.
struct Case {
    const char *src;
    const char *code;
};

// Fixture with helpers that take source text and give back a string to compare. module_code,
// child_code and child_prelude compile afresh on each call and need valid source, because they do
// not catch a raise. compile_error is the one to use for source that may fail. The block paths of
// child_code and child_prelude follow child_of.
class CompileTest : public oxtest::VmTest {
   protected:
    // Each source's module code is the expected instruction sequence.
    template <size_t N>
    void expect_module_code(const Case (&cases)[N]) {
        // The array size is deduced, so rows can be added without keeping a count. EXPECT_EQ lets
        // the remaining rows run after a mismatch, and the streamed source tells which row it was.
        for (const Case &c : cases) {
            EXPECT_EQ(module_code(c.src), c.code) << c.src;
        }
    }
    // The module's code, without the final "LOAD_CONST_NONE; RETURN_VALUE".
    std::string module_code(const std::string &src) {
        // Returns the code in three forms. Code followed by the usual ending loses that ending;
        // code that is nothing but the ending becomes the empty string, as for "x: int"; any other
        // code keeps its full text and gets a marker, as for "raise x", after which no implicit
        // return is emitted.
        ox_compiled_module_t cm = compile_src(src);
        std::string code = code_of(cm.rc, cm.context->constants);
        std::string tail = std::string("; ") + kModuleEnd;
        // The length is compared first because the sizes are unsigned: for code shorter than the
        // tail the subtraction would wrap round to a huge position.
        if (code.size() >= tail.size() && code.compare(code.size() - tail.size(), tail.size(), tail) == 0) {
            return code.substr(0, code.size() - tail.size());
        }
        // Code made up only of the ending has no "; " in front of it, so it does not match the
        // tail above and needs its own comparison.
        return code == kModuleEnd ? "" : code + " [no module end]";
    }
    // The child is printed with the constants of the module's context, because all blocks of a
    // module refer to the same tables. Unlike module_code, nothing is stripped: expectations for a
    // child spell out its closing RETURN_VALUE.
    std::string child_code(const std::string &src, std::initializer_list<int> path) {
        ox_compiled_module_t cm = compile_src(src);
        return code_of(child_of(cm.rc, path), cm.context->constants);
    }
    // Gives the header of a nested block, where slot counts, flags and cells can be seen;
    // child_code shows only the instructions.
    std::string child_prelude(const std::string &src, std::initializer_list<int> path) {
        ox_compiled_module_t cm = compile_src(src);
        return prelude_of(child_of(cm.rc, path), cm.context->constants);
    }
    // "SyntaxError: msg @line in block" for a failing compile.
    std::string compile_error(const std::string &src) {
        // Starts out empty so that it has a defined value even if the parser raises before
        // anything is assigned to it.
        ox_parse_tree_t tree = {};
        // Parsing is caught separately from compiling. An error of the parser comes back with the
        // prefix "parse error: ", so a row that expects a compiler message cannot pass because the
        // parser happened to reject the text first.
        ox_obj_t parse_exc = catch_raise([&] { tree = parse_src(src, OX_PARSE_FILE_INPUT); });
        if (parse_exc != OX_OBJ_NULL) {
            return "parse error: " + oxtest::exc_text(parse_exc);
        }
        // The module itself is of no interest here, so cm lives only inside the lambda; what
        // counts is whether the call raised.
        ox_obj_t exc = catch_raise([&] {
            ox_compiled_module_t cm;
            ox_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &cm);
        });
        if (exc == OX_OBJ_NULL) {
            return "no error";
        }
        // A raise leaves the compiler by a different path than a normal return, so the release of
        // the tree needs its own check here; compile_src covers the normal path.
        EXPECT_EQ(tree.chunk, nullptr) << "the tree is consumed on error too";
        size_t n;
        size_t *values;
        // The traceback is a flat array with three values for each entry: file name, line and
        // block name. n counts values and not entries, so one entry gives n == 3.
        ox_obj_exception_get_traceback(exc, &n, &values);
        std::string where;
        // A compile error is expected to carry exactly one entry, giving for example " @2 in f".
        // With any other number the text tells how many entries there were, n / 3, so the mismatch
        // explains itself.
        if (n == 3) {
            where = std::string(" @") + std::to_string(values[1]) + " in " + qstr_str(values[2]);
            EXPECT_STREQ(qstr_str(values[0]), "<test>");
        } else {
            where = " [traceback entries: " + std::to_string(n / 3) + "]";
        }
        // Joins message and place, as in "SyntaxError: 'return' outside function @2 in <module>",
        // which is the form the error table is written in.
        return oxtest::exc_text(exc) + where;
    }
};

// ---- Expressions, at module level -----------------------------------------------

TEST_F(CompileTest, Expressions) {
    // The chained comparison is the row worth tracing. With a, f() on the stack, DUP_TOP and
    // ROT_THREE give f, a, f; LESS leaves f and the result. If that is false the jump keeps it,
    // and L0 swaps and pops the spare f. If it is true it is popped, and the kept f is compared
    // with c without a second call. The "not in" and "is not" rows show that these have no
    // operator of their own: they are IN and IS followed by NOT.
    static const Case cases[] = {
        {"x = 1", "LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME x"},
        {"x = 48", "LOAD_CONST_SMALL_INT 48; STORE_NAME x"},
        {"x = 'ab'", "LOAD_CONST_STRING 'ab'; STORE_NAME x"},
        {"x = None", "LOAD_CONST_NONE; STORE_NAME x"},
        {"x = ...", "LOAD_CONST_OBJ Ellipsis; STORE_NAME x"},
        {"x = y", "LOAD_NAME y; STORE_NAME x"},
        // constant comparisons are not folded
        {"x = 1 < 2", "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_SMALL_INT_MULTI 2; BINARY_OP_MULTI LESS; STORE_NAME x"},
        {"x = a - b * c",
         "LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; BINARY_OP_MULTI MULTIPLY; BINARY_OP_MULTI SUBTRACT; STORE_NAME x"},
        {"x = a << b % c", "LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; BINARY_OP_MULTI MODULO; BINARY_OP_MULTI LSHIFT; "
                           "STORE_NAME x"},
        {"x = a // b @ c", "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI FLOOR_DIVIDE; LOAD_NAME c; "
                           "BINARY_OP_MULTI MAT_MULTIPLY; STORE_NAME x"},
        {"x = a | b ^ c & d", "LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; LOAD_NAME d; BINARY_OP_MULTI AND; "
                              "BINARY_OP_MULTI XOR; BINARY_OP_MULTI OR; STORE_NAME x"},
        {"x = a | b | c", "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI OR; LOAD_NAME c; BINARY_OP_MULTI OR; "
                          "STORE_NAME x"},
        {"x = a ** b", "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI POWER; STORE_NAME x"},
        {"x = -a", "LOAD_NAME a; UNARY_OP_MULTI NEGATIVE; STORE_NAME x"},
        {"x = +a", "LOAD_NAME a; UNARY_OP_MULTI POSITIVE; STORE_NAME x"},
        {"x = ~a", "LOAD_NAME a; UNARY_OP_MULTI INVERT; STORE_NAME x"},
        {"x = not a", "LOAD_NAME a; UNARY_OP_MULTI NOT; STORE_NAME x"},
        {"x = a not in b", "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI IN; UNARY_OP_MULTI NOT; STORE_NAME x"},
        {"x = a is not b", "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI IS; UNARY_OP_MULTI NOT; STORE_NAME x"},
        {"x = a in b", "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI IN; STORE_NAME x"},
        {"x = a >= b", "LOAD_NAME a; LOAD_NAME b; BINARY_OP_MULTI MORE_EQUAL; STORE_NAME x"},
        // a chain evaluates the middle operand once
        {"x = a < f() < c",
         "LOAD_NAME a; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; DUP_TOP; ROT_THREE; BINARY_OP_MULTI LESS; "
         "JUMP_IF_FALSE_OR_POP L0; LOAD_NAME c; BINARY_OP_MULTI LESS; JUMP L1; L0:; ROT_TWO; POP_TOP; L1:; "
         "STORE_NAME x"},
        {"x = a or b or c", "LOAD_NAME a; JUMP_IF_TRUE_OR_POP L0; LOAD_NAME b; JUMP_IF_TRUE_OR_POP L0; LOAD_NAME c; "
                            "L0:; STORE_NAME x"},
        {"x = a and b", "LOAD_NAME a; JUMP_IF_FALSE_OR_POP L0; LOAD_NAME b; L0:; STORE_NAME x"},
        {"x = a if c else b",
         "LOAD_NAME c; POP_JUMP_IF_FALSE L0; LOAD_NAME a; JUMP L1; L0:; LOAD_NAME b; L1:; STORE_NAME x"},
        {"x = (y := 2)", "LOAD_CONST_SMALL_INT_MULTI 2; DUP_TOP; STORE_NAME y; STORE_NAME x"},
        // attributes, subscripts, slices
        {"x = a.b", "LOAD_NAME a; LOAD_ATTR b; STORE_NAME x"},
        {"x = a[1]", "LOAD_NAME a; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_SUBSCR; STORE_NAME x"},
        {"x = a[b, c]", "LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; BUILD_TUPLE 2; LOAD_SUBSCR; STORE_NAME x"},
        {"x = a[1:b]", "LOAD_NAME a; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_NAME b; BUILD_SLICE 2; LOAD_SUBSCR; "
                       "STORE_NAME x"},
        {"x = a[:]", "LOAD_NAME a; LOAD_CONST_NONE; LOAD_CONST_NONE; BUILD_SLICE 2; LOAD_SUBSCR; STORE_NAME x"},
        {"x = a[b:]", "LOAD_NAME a; LOAD_NAME b; LOAD_CONST_NONE; BUILD_SLICE 2; LOAD_SUBSCR; STORE_NAME x"},
        {"x = a[::c]", "LOAD_NAME a; LOAD_CONST_NONE; LOAD_CONST_NONE; LOAD_NAME c; BUILD_SLICE 3; LOAD_SUBSCR; "
                       "STORE_NAME x"},
        {"x = a[b:c:d]", "LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; LOAD_NAME d; BUILD_SLICE 3; LOAD_SUBSCR; "
                         "STORE_NAME x"},
        {"x = a[b:c:]",
         "LOAD_NAME a; LOAD_NAME b; LOAD_NAME c; BUILD_SLICE 2; LOAD_SUBSCR; STORE_NAME x"},
        // displays
        {"x = ()", "BUILD_TUPLE 0; STORE_NAME x"},
        {"x = (a, b)", "LOAD_NAME a; LOAD_NAME b; BUILD_TUPLE 2; STORE_NAME x"},
        {"x = a, b", "LOAD_NAME a; LOAD_NAME b; BUILD_TUPLE 2; STORE_NAME x"},
        {"x = (a,)", "LOAD_NAME a; BUILD_TUPLE 1; STORE_NAME x"},
        {"x = []", "BUILD_LIST 0; STORE_NAME x"},
        {"x = [a]", "LOAD_NAME a; BUILD_LIST 1; STORE_NAME x"},
        {"x = [a, b]", "LOAD_NAME a; LOAD_NAME b; BUILD_LIST 2; STORE_NAME x"},
        {"x = {}", "BUILD_MAP 0; STORE_NAME x"},
        {"x = {a}", "LOAD_NAME a; BUILD_SET 1; STORE_NAME x"},
        {"x = {a, b}", "LOAD_NAME a; LOAD_NAME b; BUILD_SET 2; STORE_NAME x"},
        // the value is evaluated before the key
        {"d = {k(): v()}", "BUILD_MAP 1; LOAD_NAME v; CALL_FUNCTION n=0 kw=0; LOAD_NAME k; CALL_FUNCTION n=0 kw=0; "
                           "STORE_MAP; STORE_NAME d"},
        {"d = {a: b, c: e}", "BUILD_MAP 2; LOAD_NAME b; LOAD_NAME a; STORE_MAP; LOAD_NAME e; LOAD_NAME c; STORE_MAP; "
                             "STORE_NAME d"},
        // OrderedDict({...}) stores the items in the literal's order
        {"x = OrderedDict({'b': 1, 'a': 2})",
         "LOAD_NAME OrderedDict; CALL_FUNCTION n=0 kw=0; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_STRING 'b'; "
         "STORE_MAP; LOAD_CONST_SMALL_INT_MULTI 2; LOAD_CONST_STRING 'a'; STORE_MAP; STORE_NAME x"},
        {"x = OrderedDict({})", "LOAD_NAME OrderedDict; CALL_FUNCTION n=0 kw=0; STORE_NAME x"},
        // a set is not a literal OrderedDict can keep: an ordinary call
        {"x = OrderedDict({a})", "LOAD_NAME OrderedDict; LOAD_NAME a; BUILD_SET 1; CALL_FUNCTION n=1 kw=0; "
                                 "STORE_NAME x"},
    };
    // The rows omit the module's closing instructions, which module_code takes off before
    // comparing.
    expect_module_code(cases);
}

// Checks the order in which callee, arguments and keywords are pushed, and the counts in the call
// instruction. A keyword takes two stack entries, name and value, but counts as one in kw. A class
// statement goes through the same call code with the body function and the class name as its first
// two arguments.
TEST_F(CompileTest, Calls) {
    // Star positions are bits counted from 0: "f(a, *b)" gives 1 << 1 = 2, and "class C(*bases)"
    // gives 1 << 2 = 4 because body and name occupy positions 0 and 1. The object of a method call
    // is not counted, so "x.y(*a)" gives 1. A ** argument sets no bit; it is pushed as a null name
    // with the mapping as value and counts as a keyword, hence kw=2 for "k=1, **m".
    static const Case cases[] = {
        {"f()", "LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP"},
        {"f(a, b)", "LOAD_NAME f; LOAD_NAME a; LOAD_NAME b; CALL_FUNCTION n=2 kw=0; POP_TOP"},
        {"f(k=1)", "LOAD_NAME f; LOAD_CONST_STRING 'k'; LOAD_CONST_SMALL_INT_MULTI 1; CALL_FUNCTION n=0 kw=1; POP_TOP"},
        // starred positions are bits of a bitmap pushed last
        {"f(*a, b)", "LOAD_NAME f; LOAD_NAME a; LOAD_NAME b; LOAD_CONST_SMALL_INT_MULTI 1; "
                     "CALL_FUNCTION_VAR_KW n=2 kw=0; POP_TOP"},
        {"f(a, *b)", "LOAD_NAME f; LOAD_NAME a; LOAD_NAME b; LOAD_CONST_SMALL_INT_MULTI 2; "
                     "CALL_FUNCTION_VAR_KW n=2 kw=0; POP_TOP"},
        {"f(a, k=1, **m)", "LOAD_NAME f; LOAD_NAME a; LOAD_CONST_STRING 'k'; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_NULL; "
                           "LOAD_NAME m; LOAD_CONST_SMALL_INT_MULTI 0; CALL_FUNCTION_VAR_KW n=1 kw=2; POP_TOP"},
        {"f(**m, k=1)", "LOAD_NAME f; LOAD_NULL; LOAD_NAME m; LOAD_CONST_STRING 'k'; LOAD_CONST_SMALL_INT_MULTI 1; "
                        "LOAD_CONST_SMALL_INT_MULTI 0; CALL_FUNCTION_VAR_KW n=0 kw=2; POP_TOP"},
        {"f(x := 1)", "LOAD_NAME f; LOAD_CONST_SMALL_INT_MULTI 1; DUP_TOP; STORE_NAME x; CALL_FUNCTION n=1 kw=0; "
                      "POP_TOP"},
        // a method call needs no bound method; parentheses make it a plain call
        {"x.y(1)", "LOAD_NAME x; LOAD_METHOD y; LOAD_CONST_SMALL_INT_MULTI 1; CALL_METHOD n=1 kw=0; POP_TOP"},
        {"(x.y)(1)", "LOAD_NAME x; LOAD_ATTR y; LOAD_CONST_SMALL_INT_MULTI 1; CALL_FUNCTION n=1 kw=0; POP_TOP"},
        {"x.y(*a)", "LOAD_NAME x; LOAD_METHOD y; LOAD_NAME a; LOAD_CONST_SMALL_INT_MULTI 1; "
                    "CALL_METHOD_VAR_KW n=1 kw=0; POP_TOP"},
        {"a.b.c(d)[e]", "LOAD_NAME a; LOAD_ATTR b; LOAD_METHOD c; LOAD_NAME d; CALL_METHOD n=1 kw=0; LOAD_NAME e; "
                        "LOAD_SUBSCR; POP_TOP"},
        // a bare name is loaded and dropped (it may be undefined); a constant does nothing
        {"x", "LOAD_NAME x; POP_TOP"},
        {"1", ""},
        {"'doc'", ""},
        {"None", ""},
        {"super()", "LOAD_NAME super; CALL_FUNCTION n=0 kw=0; POP_TOP"},
        // the bases of a class: a call with the body function and the name in front
        {"class C(*bases): pass",
         "LOAD_BUILD_CLASS; MAKE_FUNCTION child=0; LOAD_CONST_STRING 'C'; LOAD_NAME bases; "
         "LOAD_CONST_SMALL_INT_MULTI 4; CALL_FUNCTION_VAR_KW n=3 kw=0; STORE_NAME C"},
        {"class C(B, metaclass=M): pass",
         "LOAD_BUILD_CLASS; MAKE_FUNCTION child=0; LOAD_CONST_STRING 'C'; LOAD_NAME B; LOAD_CONST_STRING 'metaclass'; "
         "LOAD_NAME M; CALL_FUNCTION n=3 kw=1; STORE_NAME C"},
        {"class C(): pass", "LOAD_BUILD_CLASS; MAKE_FUNCTION child=0; LOAD_CONST_STRING 'C'; CALL_FUNCTION n=2 kw=0; "
                            "STORE_NAME C"},
    };
    // Rows that expect an empty string show that the statement leaves no instruction behind at
    // all, not even a load and a pop.
    expect_module_code(cases);
}

// A store takes its value from the stack, so most of these rows are about bringing values and
// targets into the right order. The right side is evaluated before any part of a target, and with
// several targets the value is duplicated for all but the last.
TEST_F(CompileTest, AssignmentTargets) {
    // For "a, b, c = d, e, f" the stack d, e, f becomes f, d, e after ROT_THREE and f, e, d after
    // ROT_TWO, so the stores pop d, e and f in turn. For "x[i] += 1" DUP_TOP_TWO keeps a second x,
    // i under the loaded item; ROT_THREE then moves the sum below them, which is the order
    // STORE_SUBSCR needs. Deleting an item or attribute is a store of null, rotated into place in
    // the same way.
    static const Case cases[] = {
        {"a = b = c", "LOAD_NAME c; DUP_TOP; STORE_NAME a; STORE_NAME b"},
        {"a = b = c = d", "LOAD_NAME d; DUP_TOP; STORE_NAME a; DUP_TOP; STORE_NAME b; STORE_NAME c"},
        // two plain targets from two values: no tuple
        {"a, b = c, d", "LOAD_NAME c; LOAD_NAME d; ROT_TWO; STORE_NAME a; STORE_NAME b"},
        {"a, b = c", "LOAD_NAME c; UNPACK_SEQUENCE 2; STORE_NAME a; STORE_NAME b"},
        // three: the first value rotated to the top, then the second
        {"a, b, c = d, e, f", "LOAD_NAME d; LOAD_NAME e; LOAD_NAME f; ROT_THREE; ROT_TWO; "
                              "STORE_NAME a; STORE_NAME b; STORE_NAME c"},
        {"a, b, c, d = e, f, g, h", "LOAD_NAME e; LOAD_NAME f; LOAD_NAME g; LOAD_NAME h; BUILD_TUPLE 4; "
                                    "UNPACK_SEQUENCE 4; STORE_NAME a; STORE_NAME b; STORE_NAME c; STORE_NAME d"},
        {"a, *b, c = d, e, f", "LOAD_NAME d; LOAD_NAME e; LOAD_NAME f; BUILD_TUPLE 3; UNPACK_EX left=1 right=1; "
                               "STORE_NAME a; STORE_NAME b; STORE_NAME c"},
        {"a, *b, c = x", "LOAD_NAME x; UNPACK_EX left=1 right=1; STORE_NAME a; STORE_NAME b; STORE_NAME c"},
        {"*a, b = x", "LOAD_NAME x; UNPACK_EX left=0 right=1; STORE_NAME a; STORE_NAME b"},
        {"[a, b] = x", "LOAD_NAME x; UNPACK_SEQUENCE 2; STORE_NAME a; STORE_NAME b"},
        {"[a] = x", "LOAD_NAME x; UNPACK_SEQUENCE 1; STORE_NAME a"},
        {"[] = x", "LOAD_NAME x; UNPACK_SEQUENCE 0"},
        {"(a, (b, c)) = x", "LOAD_NAME x; UNPACK_SEQUENCE 2; STORE_NAME a; UNPACK_SEQUENCE 2; STORE_NAME b; "
                            "STORE_NAME c"},
        {"x.y = 1", "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_NAME x; STORE_ATTR y"},
        {"x[0] = 1", "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_NAME x; LOAD_CONST_SMALL_INT_MULTI 0; STORE_SUBSCR"},
        {"a.b[c] = d", "LOAD_NAME d; LOAD_NAME a; LOAD_ATTR b; LOAD_NAME c; STORE_SUBSCR"},
        {"x: int = 1", "LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME x"},
        {"x: int", ""},
        // augmented targets evaluate the object and the index once
        {"x += 1", "LOAD_NAME x; LOAD_CONST_SMALL_INT_MULTI 1; BINARY_OP_MULTI INPLACE_ADD; STORE_NAME x"},
        {"x **= 2", "LOAD_NAME x; LOAD_CONST_SMALL_INT_MULTI 2; BINARY_OP_MULTI INPLACE_POWER; STORE_NAME x"},
        {"x |= y", "LOAD_NAME x; LOAD_NAME y; BINARY_OP_MULTI INPLACE_OR; STORE_NAME x"},
        {"x[i] += 1", "LOAD_NAME x; LOAD_NAME i; DUP_TOP_TWO; LOAD_SUBSCR; LOAD_CONST_SMALL_INT_MULTI 1; "
                      "BINARY_OP_MULTI INPLACE_ADD; ROT_THREE; STORE_SUBSCR"},
        {"f().a[g()] -= 1",
         "LOAD_NAME f; CALL_FUNCTION n=0 kw=0; LOAD_ATTR a; LOAD_NAME g; CALL_FUNCTION n=0 kw=0; DUP_TOP_TWO; "
         "LOAD_SUBSCR; LOAD_CONST_SMALL_INT_MULTI 1; BINARY_OP_MULTI INPLACE_SUBTRACT; ROT_THREE; STORE_SUBSCR"},
        {"x.a //= 2", "LOAD_NAME x; DUP_TOP; LOAD_ATTR a; LOAD_CONST_SMALL_INT_MULTI 2; "
                      "BINARY_OP_MULTI INPLACE_FLOOR_DIVIDE; ROT_TWO; STORE_ATTR a"},
        // del
        {"del a, b[0], c.d",
         "DELETE_NAME a; LOAD_NAME b; LOAD_CONST_SMALL_INT_MULTI 0; LOAD_NULL; ROT_THREE; STORE_SUBSCR; "
         "LOAD_NAME c; LOAD_NULL; ROT_TWO; STORE_ATTR d"},
        {"del (a, b)", "DELETE_NAME a; DELETE_NAME b"},
        {"del a.b.c", "LOAD_NAME a; LOAD_ATTR b; LOAD_NULL; ROT_TWO; STORE_ATTR c"},
    };
    // Two rows are easy to misjudge: "[] = x" still emits UNPACK_SEQUENCE 0, although it binds
    // nothing, while a bare "x: int" emits nothing at module level.
    expect_module_code(cases);
}

// ---- Statements ----------------------------------------------------------------------

TEST_F(CompileTest, ControlFlow) {
    // In the range loop the counter stays on the stack and i only receives a copy, so assigning to
    // i in the body does not change the iteration. A constant end is loaded afresh for each test;
    // any other end is evaluated once and kept below the counter, which is why such a loop pops
    // two values when it finishes. The sign of the constant step selects LESS or MORE, so a step
    // known only at run time cannot use this form.
    static const Case cases[] = {
        // constant conditions
        {"if True:\n a()\nelse:\n b()", "LOAD_NAME a; CALL_FUNCTION n=0 kw=0; POP_TOP"},
        {"if False:\n a()\nelse:\n b()", "LOAD_NAME b; CALL_FUNCTION n=0 kw=0; POP_TOP"},
        {"if False:\n a()\nelif True:\n b()\nelse:\n c()", "LOAD_NAME b; CALL_FUNCTION n=0 kw=0; POP_TOP"},
        {"while False:\n a()", ""},
        {"while False:\n a()\nelse:\n b()", "LOAD_NAME b; CALL_FUNCTION n=0 kw=0; POP_TOP"},
        {"while True:\n a()\n break",
         "L0:; LOAD_NAME a; CALL_FUNCTION n=0 kw=0; POP_TOP; JUMP L1; JUMP L0; L1:"},
        {"while x:\n a()", "JUMP L1; L0:; LOAD_NAME a; CALL_FUNCTION n=0 kw=0; POP_TOP; L1:; LOAD_NAME x; "
                           "POP_JUMP_IF_TRUE L0"},
        {"if x:\n a()", "LOAD_NAME x; POP_JUMP_IF_FALSE L0; LOAD_NAME a; CALL_FUNCTION n=0 kw=0; POP_TOP; L0:"},
        {"if x:\n a()\nelif y:\n b()\nelse:\n c()",
         "LOAD_NAME x; POP_JUMP_IF_FALSE L0; LOAD_NAME a; CALL_FUNCTION n=0 kw=0; POP_TOP; JUMP L2; L0:; "
         "LOAD_NAME y; POP_JUMP_IF_FALSE L1; LOAD_NAME b; CALL_FUNCTION n=0 kw=0; POP_TOP; JUMP L2; L1:; "
         "LOAD_NAME c; CALL_FUNCTION n=0 kw=0; POP_TOP; L2:"},
        // conditions: and/or/not become jumps
        {"if a and b:\n f()", "LOAD_NAME a; POP_JUMP_IF_FALSE L0; LOAD_NAME b; POP_JUMP_IF_FALSE L0; LOAD_NAME f; "
                              "CALL_FUNCTION n=0 kw=0; POP_TOP; L0:"},
        {"if a or b:\n f()", "LOAD_NAME a; POP_JUMP_IF_TRUE L0; LOAD_NAME b; POP_JUMP_IF_FALSE L1; L0:; LOAD_NAME f; "
                             "CALL_FUNCTION n=0 kw=0; POP_TOP; L1:"},
        {"if not a:\n f()", "LOAD_NAME a; POP_JUMP_IF_TRUE L0; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; L0:"},
        {"while a and b:\n f()", "JUMP L1; L0:; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; L1:; LOAD_NAME a; "
                                 "POP_JUMP_IF_FALSE L2; LOAD_NAME b; POP_JUMP_IF_TRUE L0; L2:"},
        // for over range(): a counter, no iterator
        {"for i in range(10):\n f(i)",
         "LOAD_CONST_SMALL_INT_MULTI 0; JUMP L1; L0:; DUP_TOP; STORE_NAME i; LOAD_NAME f; LOAD_NAME i; "
         "CALL_FUNCTION n=1 kw=0; POP_TOP; LOAD_CONST_SMALL_INT_MULTI 1; BINARY_OP_MULTI INPLACE_ADD; L1:; DUP_TOP; "
         "LOAD_CONST_SMALL_INT_MULTI 10; BINARY_OP_MULTI LESS; POP_JUMP_IF_TRUE L0; POP_TOP"},
        {"for i in range(a, b, -1):\n pass",
         "LOAD_NAME b; LOAD_NAME a; JUMP L1; L0:; DUP_TOP; STORE_NAME i; LOAD_CONST_SMALL_INT_MULTI -1; "
         "BINARY_OP_MULTI INPLACE_ADD; L1:; DUP_TOP_TWO; ROT_TWO; BINARY_OP_MULTI MORE; POP_JUMP_IF_TRUE L0; "
         "POP_TOP; POP_TOP"},
        {"for i in range(n):\n break\nelse:\n g()",
         "LOAD_NAME n; LOAD_CONST_SMALL_INT_MULTI 0; JUMP L1; L0:; DUP_TOP; STORE_NAME i; JUMP L2; "
         "LOAD_CONST_SMALL_INT_MULTI 1; BINARY_OP_MULTI INPLACE_ADD; L1:; DUP_TOP_TWO; "
         "ROT_TWO; BINARY_OP_MULTI LESS; POP_JUMP_IF_TRUE L0; POP_TOP; POP_TOP; LOAD_NAME g; CALL_FUNCTION n=0 kw=0; "
         "POP_TOP; JUMP L3; L2:; POP_TOP; POP_TOP; L3:"},
        // a variable step, keywords or a star argument keep the iterator form
        {"for i in range(0, 10, n):\n pass",
         "LOAD_NAME range; LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_SMALL_INT_MULTI 10; LOAD_NAME n; "
         "CALL_FUNCTION n=3 kw=0; GET_ITER_STACK; L0:; FOR_ITER L1; STORE_NAME i; JUMP L0; L1:"},
        {"for i in range(*a):\n pass",
         "LOAD_NAME range; LOAD_NAME a; LOAD_CONST_SMALL_INT_MULTI 1; CALL_FUNCTION_VAR_KW n=1 kw=0; GET_ITER_STACK; "
         "L0:; FOR_ITER L1; STORE_NAME i; JUMP L0; L1:"},
        {"for a, b in x:\n pass",
         "LOAD_NAME x; GET_ITER_STACK; L0:; FOR_ITER L1; UNPACK_SEQUENCE 2; STORE_NAME a; STORE_NAME b; JUMP L0; L1:"},
        // break out of a for loop drops the iterator's 4 slots
        {"for x in y:\n break",
         "LOAD_NAME y; GET_ITER_STACK; FOR_ITER L0; STORE_NAME x; POP_TOP; POP_TOP; POP_TOP; POP_TOP; JUMP L0; L0:"},
        {"for x in y:\n continue",
         "LOAD_NAME y; GET_ITER_STACK; L0:; FOR_ITER L1; STORE_NAME x; JUMP L0; L1:"},
        {"for x in y:\n f()\nelse:\n g()",
         "LOAD_NAME y; GET_ITER_STACK; L0:; FOR_ITER L1; STORE_NAME x; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; "
         "JUMP L0; L1:; LOAD_NAME g; CALL_FUNCTION n=0 kw=0; POP_TOP"},
        // break inside try/finally unwinds one block (running the finally body)
        {"for x in y:\n try:\n  break\n finally:\n  f()",
         "LOAD_NAME y; GET_ITER_STACK; L0:; FOR_ITER L2; STORE_NAME x; SETUP_FINALLY L1; UNWIND_JUMP L2 n=1 for; L1:; "
         "LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; END_FINALLY; JUMP L0; L2:"},
        {"while x:\n try:\n  continue\n finally:\n  f()",
         "JUMP L2; L0:; SETUP_FINALLY L1; UNWIND_JUMP L2 n=1; L1:; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; "
         "END_FINALLY; L2:; LOAD_NAME x; POP_JUMP_IF_TRUE L0"},
    };
    // In the iterator loops, break pops four slots and then jumps to the label FOR_ITER itself
    // uses, so FOR_ITER must have removed the iterator when it takes that jump. Inside try/finally
    // the pops are not emitted; the suffix "for" on UNWIND_JUMP marks a break that also leaves an
    // iterator behind, and the continue row does not have it.
    expect_module_code(cases);
}

// Covers how the normal path and the exception path meet again. A try body that ends normally
// leaves through POP_EXCEPT_JUMP, to the else part if there is one, while a finished handler jumps
// past the else part. If no handler matches, control reaches END_FINALLY with the exception still
// on the stack.
TEST_F(CompileTest, ExceptionsAndWith) {
    // In the "except E as e" row the handler body has a finally block of its own, so e is unbound
    // even if the body raises. None is stored before the delete because the body may already have
    // deleted e, and deleting an unbound name would raise. In finally and with rows the normal
    // path pushes None before the cleanup label, in the place an exception would have.
    static const Case cases[] = {
        {"try:\n f()\nexcept:\n g()",
         "SETUP_EXCEPT L0; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; POP_EXCEPT_JUMP L1; L0:; POP_TOP; "
         "LOAD_NAME g; CALL_FUNCTION n=0 kw=0; POP_TOP; POP_EXCEPT_JUMP L1; END_FINALLY; L1:"},
        {"try:\n f()\nexcept E as e:\n g()",
         "SETUP_EXCEPT L0; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; POP_EXCEPT_JUMP L3; L0:; DUP_TOP; "
         "LOAD_NAME E; BINARY_OP_MULTI EXCEPTION_MATCH; POP_JUMP_IF_FALSE L2; STORE_NAME e; SETUP_FINALLY L1; "
         "LOAD_NAME g; CALL_FUNCTION n=0 kw=0; POP_TOP; LOAD_CONST_NONE; L1:; LOAD_CONST_NONE; STORE_NAME e; "
         "DELETE_NAME e; END_FINALLY; POP_EXCEPT_JUMP L3; L2:; END_FINALLY; L3:"},
        {"try:\n f()\nexcept E:\n g()\nelse:\n h()",
         "SETUP_EXCEPT L0; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; POP_EXCEPT_JUMP L2; L0:; DUP_TOP; "
         "LOAD_NAME E; BINARY_OP_MULTI EXCEPTION_MATCH; POP_JUMP_IF_FALSE L1; POP_TOP; LOAD_NAME g; "
         "CALL_FUNCTION n=0 kw=0; POP_TOP; POP_EXCEPT_JUMP L3; L1:; END_FINALLY; L2:; LOAD_NAME h; "
         "CALL_FUNCTION n=0 kw=0; POP_TOP; L3:"},
        {"try:\n f()\nfinally:\n g()",
         "SETUP_FINALLY L0; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; LOAD_CONST_NONE; L0:; LOAD_NAME g; "
         "CALL_FUNCTION n=0 kw=0; POP_TOP; END_FINALLY"},
        {"try:\n f()\nexcept:\n pass\nfinally:\n g()",
         "SETUP_FINALLY L2; SETUP_EXCEPT L0; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; POP_EXCEPT_JUMP L1; L0:; "
         "POP_TOP; POP_EXCEPT_JUMP L1; END_FINALLY; L1:; LOAD_CONST_NONE; L2:; LOAD_NAME g; "
         "CALL_FUNCTION n=0 kw=0; POP_TOP; END_FINALLY"},
        {"with a as b:\n f()",
         "LOAD_NAME a; SETUP_WITH L0; STORE_NAME b; LOAD_NAME f; CALL_FUNCTION n=0 kw=0; POP_TOP; LOAD_CONST_NONE; "
         "L0:; WITH_CLEANUP; END_FINALLY"},
        // several items nest, the first outermost
        {"with a, b as c:\n pass",
         "LOAD_NAME a; SETUP_WITH L1; POP_TOP; LOAD_NAME b; SETUP_WITH L0; STORE_NAME c; LOAD_CONST_NONE; L0:; "
         "WITH_CLEANUP; END_FINALLY; LOAD_CONST_NONE; L1:; WITH_CLEANUP; END_FINALLY"},
        {"raise", "RAISE_LAST [no module end]"},
        {"raise x", "LOAD_NAME x; RAISE_OBJ [no module end]"},
        {"raise x from y", "LOAD_NAME x; LOAD_NAME y; RAISE_FROM [no module end]"},
        {"assert x", "LOAD_NAME x; POP_JUMP_IF_TRUE L0; LOAD_GLOBAL AssertionError; RAISE_OBJ; L0:"},
        {"assert x, 'm'", "LOAD_NAME x; POP_JUMP_IF_TRUE L0; LOAD_GLOBAL AssertionError; LOAD_CONST_STRING 'm'; "
                          "CALL_FUNCTION n=1 kw=0; RAISE_OBJ; L0:"},
    };
    // The raise rows end in the marker of module_code: after an unconditional raise no implicit
    // return follows.
    expect_module_code(cases);
}

// With optimisation on, the whole assert statement goes, including its condition and its message,
// so neither f() nor g() would be called.
TEST_F(CompileTest, AssertDisappearsWhenOptimising) {
    // The level has to be set before compiling, as it decides which code is generated and not what
    // the code does when run.
    OX_STATE_VM(ox_optimise_value) = 1;
    EXPECT_EQ(module_code("assert f(), g()"), "");
    // The neighbouring statements stay as they are; only the middle one vanishes.
    EXPECT_EQ(module_code("x = 1\nassert x\ny = 2"), "LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME x; "
                                                     "LOAD_CONST_SMALL_INT_MULTI 2; STORE_NAME y");
    // Put back so that further compiles in this VM emit their asserts again.
    OX_STATE_VM(ox_optimise_value) = 0;
}

// IMPORT_NAME takes two values from the stack: the number of leading dots, 0 for an absolute
// import, and the tuple of wanted names, or None for a plain import.
TEST_F(CompileTest, Imports) {
    // A plain "import a.b.c" binds only a, which is what IMPORT_NAME leaves on the stack. With "as
    // d" the submodule is wanted, so attributes b and c are followed before the store. In the from
    // form IMPORT_FROM leaves the module in place for the next name, and a final POP_TOP drops it.
    // "..." is also the spelling of Ellipsis, so the rows with three and four dots check that dots
    // are counted: levels 3 and 4.
    static const Case cases[] = {
        {"import a", "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_NONE; IMPORT_NAME a; STORE_NAME a"},
        {"import a.b.c", "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_NONE; IMPORT_NAME a.b.c; STORE_NAME a"},
        {"import a.b.c as d", "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_NONE; IMPORT_NAME a.b.c; LOAD_ATTR b; "
                              "LOAD_ATTR c; STORE_NAME d"},
        {"import a, b as c", "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_NONE; IMPORT_NAME a; STORE_NAME a; "
                             "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_NONE; IMPORT_NAME b; STORE_NAME c"},
        {"from m import x, y as z",
         "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_STRING 'x'; LOAD_CONST_STRING 'y'; BUILD_TUPLE 2; IMPORT_NAME m; "
         "IMPORT_FROM x; STORE_NAME x; IMPORT_FROM y; STORE_NAME z; POP_TOP"},
        {"from . import x", "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_STRING 'x'; BUILD_TUPLE 1; IMPORT_NAME ; "
                            "IMPORT_FROM x; STORE_NAME x; POP_TOP"},
        {"from ... import x", "LOAD_CONST_SMALL_INT_MULTI 3; LOAD_CONST_STRING 'x'; BUILD_TUPLE 1; IMPORT_NAME ; "
                              "IMPORT_FROM x; STORE_NAME x; POP_TOP"},
        {"from ..m.n import (x)", "LOAD_CONST_SMALL_INT_MULTI 2; LOAD_CONST_STRING 'x'; BUILD_TUPLE 1; "
                                  "IMPORT_NAME m.n; IMPORT_FROM x; STORE_NAME x; POP_TOP"},
        {"from .... import x", "LOAD_CONST_SMALL_INT_MULTI 4; LOAD_CONST_STRING 'x'; BUILD_TUPLE 1; IMPORT_NAME ; "
                               "IMPORT_FROM x; STORE_NAME x; POP_TOP"},
        {"from m import *", "LOAD_CONST_SMALL_INT_MULTI 0; LOAD_CONST_STRING '*'; BUILD_TUPLE 1; IMPORT_NAME m; "
                            "IMPORT_STAR"},
    };
    // Where a relative import has no module part, the name operand is empty, which is why the
    // expected text has a blank directly before the semicolon.
    expect_module_code(cases);
}

// ---- Functions, closures, classes -------------------------------------------------------

TEST_F(CompileTest, SignatureAndSlots) {
    // One signature with each kind of parameter at once, so that the layout of the slots and the
    // order of the default values can be checked together. The body returns the parameters in
    // source order, and the slot numbers in its loads therefore reveal where each one lives.
    const char *src = "def f(a, b=1, *args, c, d=2, **kw):\n return (a, b, c, d, args, kw)";
    // positional defaults collapse into a tuple before the keyword defaults' map
    EXPECT_EQ(module_code(src), "LOAD_CONST_SMALL_INT_MULTI 1; BUILD_TUPLE 1; BUILD_MAP 0; "
                                "LOAD_CONST_SMALL_INT_MULTI 2; LOAD_CONST_STRING 'd'; STORE_MAP; "
                                "MAKE_FUNCTION_DEFARGS child=0; STORE_NAME f");
    // slots: a 0, b 1, d 2, c 3, args 4, kw 5 (the star parameter and d swapped)
    EXPECT_EQ(child_code(src, {0}), "LOAD_FAST_MULTI 0; LOAD_FAST_MULTI 1; LOAD_FAST_MULTI 3; LOAD_FAST_MULTI 2; "
                                    "LOAD_FAST_MULTI 4; LOAD_FAST_MULTI 5; BUILD_TUPLE 6; RETURN_VALUE");
    // n_state is the number of slots plus the deepest stack: six parameters and the six values
    // loaded for the tuple give 12. Moving args behind the keyword-only names makes a, b, d, c
    // occupy slots 0 to 3 without a gap, matching pos=2 and kwonly=2. Of the flags, 0x08 comes
    // with the keyword default, as the function h below shows on its own; the remaining 0x06 goes
    // with *args and **kw.
    EXPECT_EQ(child_prelude(src, {0}), "prelude name=f n_state=12 n_exc_stack=0 flags=0x0e pos=2 kwonly=2 defpos=1 "
                                       "args=(a,b,d,c) cells=()");

    // positional defaults only: the tuple and a null for the keywords
    EXPECT_EQ(module_code("def g(a, b=1, c=2): pass"),
              "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_SMALL_INT_MULTI 2; BUILD_TUPLE 2; LOAD_NULL; "
              "MAKE_FUNCTION_DEFARGS child=0; STORE_NAME g");
    // defpos=2 means that the last two of the three positional parameters have defaults, which
    // agrees with the tuple of two built above. Three slots and one stack entry for the returned
    // None give n_state=4.
    EXPECT_EQ(child_prelude("def g(a, b=1, c=2): pass", {0}),
              "prelude name=g n_state=4 n_exc_stack=0 flags=0x00 pos=3 kwonly=0 defpos=2 args=(a,b,c) cells=()");
    // keyword defaults only: null for the positional ones
    EXPECT_EQ(module_code("def h(*, k=3): pass"), "LOAD_NULL; BUILD_MAP 0; LOAD_CONST_SMALL_INT_MULTI 3; "
                                                  "LOAD_CONST_STRING 'k'; STORE_MAP; MAKE_FUNCTION_DEFARGS child=0; "
                                                  "STORE_NAME h");
    // A bare star takes no slot: k is in slot 0, and only the keyword default flag is set. Compare
    // this with 0x0e above, where *args and **kw were present too.
    EXPECT_EQ(child_prelude("def h(*, k=3): pass", {0}),
              "prelude name=h n_state=2 n_exc_stack=0 flags=0x08 pos=0 kwonly=1 defpos=0 args=(k) cells=()");
    // annotations are never compiled
    EXPECT_EQ(module_code("def f(a: g(), *b: h(), c: i() = 1) -> j(): pass"),
              "LOAD_NULL; BUILD_MAP 0; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_CONST_STRING 'c'; STORE_MAP; "
              "MAKE_FUNCTION_DEFARGS child=0; STORE_NAME f");
    // a function with 17 locals reaches slot 16 with the long form
    EXPECT_EQ(child_code("def f(a0,a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,a16): return a16", {0}),
              "LOAD_FAST_N 16; RETURN_VALUE");
}

// A lambda shares the parameter and default handling of def; what differs is the body, a single
// expression whose value is returned.
TEST_F(CompileTest, Lambdas) {
    // The module part is the same as for a def with one positional default: a tuple of one value,
    // then a null for the absent keyword defaults.
    const char *src = "f = lambda a, b=2: a + b";
    EXPECT_EQ(module_code(src), "LOAD_CONST_SMALL_INT_MULTI 2; BUILD_TUPLE 1; LOAD_NULL; "
                                "MAKE_FUNCTION_DEFARGS child=0; STORE_NAME f");
    // The value of the expression is returned directly, so no None is loaded at the end.
    EXPECT_EQ(child_code(src, {0}), "LOAD_FAST_MULTI 0; LOAD_FAST_MULTI 1; BINARY_OP_MULTI ADD; RETURN_VALUE");
    // The blank after the name is part of the prefix, so a longer name that merely starts with
    // <lambda> would not pass. Only the name matters here; the other fields are covered by the def
    // cases.
    EXPECT_PRED2(starts_with, child_prelude(src, {0}), "prelude name=<lambda> ");
    // a lambda that yields returns None
    EXPECT_EQ(child_code("f = lambda: (yield 1)", {0}),
              "LOAD_CONST_SMALL_INT_MULTI 1; YIELD_VALUE; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE");
    // With nothing but star parameters the slots start at 0 with a and go on with k.
    EXPECT_EQ(child_code("f = lambda *a, **k: (a, k)", {0}),
              "LOAD_FAST_MULTI 0; LOAD_FAST_MULTI 1; BUILD_TUPLE 2; RETURN_VALUE");
}

// Follows names through nested blocks. Each scope has to be resolved before code is emitted,
// because whether a name is a fast local, a cell or a global depends on assignments and on inner
// functions that may come later in the text.
TEST_F(CompileTest, GlobalsLocalsAndClosures) {
    // an unbound name in a function is a global; a bound one a fast local
    const char *src1 = "x = 1\ndef f():\n print(x)\n y = 2\n return y";
    // x is assigned in the module but not in f, so f reads it with LOAD_GLOBAL. y is assigned in f
    // and gets slot 0.
    EXPECT_EQ(child_code(src1, {0}), "LOAD_GLOBAL print; LOAD_GLOBAL x; CALL_FUNCTION n=1 kw=0; POP_TOP; "
                                     "LOAD_CONST_SMALL_INT_MULTI 2; STORE_FAST_MULTI 0; LOAD_FAST_MULTI 0; "
                                     "RETURN_VALUE");
    // global and nonlocal declarations
    EXPECT_EQ(child_code("def f():\n global g\n g = 1\n del g", {0}),
              "LOAD_CONST_SMALL_INT_MULTI 1; STORE_GLOBAL g; DELETE_GLOBAL g; LOAD_CONST_NONE; RETURN_VALUE");
    // At module level a plain assignment uses STORE_NAME; the declaration switches it to
    // STORE_GLOBAL.
    EXPECT_EQ(module_code("global g\ng = 1"), "LOAD_CONST_SMALL_INT_MULTI 1; STORE_GLOBAL g");

    // the inner function gets x as a leading positional argument; the outer
    // x becomes a cell numbered after the outer function's locals
    const char *src2 = "def f():\n x = 1\n def g():\n  return x\n return g";
    // g is the only ordinary local and takes slot 0, so the cell for x follows in slot 1 although
    // x is assigned first. STORE_DEREF writes into the cell, whereas LOAD_FAST_MULTI 1 pushes the
    // cell itself, which is what MAKE_CLOSURE has to capture.
    EXPECT_EQ(child_code(src2, {0}), "LOAD_CONST_SMALL_INT_MULTI 1; STORE_DEREF 1; LOAD_FAST_MULTI 1; "
                                     "MAKE_CLOSURE child=0 n=1; STORE_FAST_MULTI 0; LOAD_FAST_MULTI 0; RETURN_VALUE");
    // Slot 1 is listed in cells. Two slots and a stack depth of one give n_state=3.
    EXPECT_EQ(child_prelude(src2, {0}),
              "prelude name=f n_state=3 n_exc_stack=0 flags=0x00 pos=0 kwonly=0 defpos=0 args=() cells=(1)");
    // Inside g the captured cell arrives in slot 0, and the value is read through it.
    EXPECT_EQ(child_code(src2, {0, 0}), "LOAD_DEREF 0; RETURN_VALUE");
    // The captured cell is counted in pos and shown as "*", since it has no name a caller could
    // use as a keyword.
    EXPECT_EQ(child_prelude(src2, {0, 0}),
              "prelude name=g n_state=2 n_exc_stack=0 flags=0x00 pos=1 kwonly=0 defpos=0 args=(*) cells=()");

    // a parameter closed over stays in its slot and becomes a cell; the
    // free variables of the inner function come before its parameters
    const char *src3 = "def f(a, b):\n def g(c):\n  nonlocal b\n  b = c\n  return a\n return g";
    // Both cells are pushed in slot order, a before b, and g receives them in the same order.
    EXPECT_EQ(child_code(src3, {0}), "LOAD_FAST_MULTI 0; LOAD_FAST_MULTI 1; MAKE_CLOSURE child=0 n=2; "
                                     "STORE_FAST_MULTI 2; LOAD_FAST_MULTI 2; RETURN_VALUE");
    // No parameter changes its slot when it becomes a cell: a and b stay at 0 and 1 and are listed
    // in cells. Three slots and two pushed cells give n_state=5.
    EXPECT_EQ(child_prelude(src3, {0}),
              "prelude name=f n_state=5 n_exc_stack=0 flags=0x00 pos=2 kwonly=0 defpos=0 args=(a,b) cells=(0,1)");
    // The two cells come first, so g's own parameter c is in slot 2. The nonlocal assignment
    // writes to b through slot 1.
    EXPECT_EQ(child_code(src3, {0, 0}), "LOAD_FAST_MULTI 2; STORE_DEREF 1; LOAD_DEREF 0; RETURN_VALUE");
    // pos=3 is two captured cells and one real parameter.
    EXPECT_EQ(child_prelude(src3, {0, 0}),
              "prelude name=g n_state=4 n_exc_stack=0 flags=0x00 pos=3 kwonly=0 defpos=0 args=(*,*,c) cells=()");

    // a free variable passes through a middle function that does not use it
    const char *src4 = "def f():\n x = 1\n def g():\n  def h():\n   return x\n  return h\n return g";
    // g has no use for x itself but must receive the cell to pass it on. It loads slot 0 without
    // looking inside, so f, g and h all share one cell.
    EXPECT_EQ(child_code(src4, {0, 0}),
              "LOAD_FAST_MULTI 0; MAKE_CLOSURE child=0 n=1; STORE_FAST_MULTI 1; LOAD_FAST_MULTI 1; RETURN_VALUE");
    // h reads the value through the cell that was handed down by g.
    EXPECT_EQ(child_code(src4, {0, 0, 0}), "LOAD_DEREF 0; RETURN_VALUE");

    // a class-level name is no free variable for its methods
    const char *src5 = "def outer():\n class C:\n  y = 1\n  def m(self):\n   return y\n return C";
    // As Python's scoping demands, m does not see y of the class body. The lookup skips the class
    // and, as outer does not bind y either, ends at the globals.
    EXPECT_EQ(child_code(src5, {0, 0, 0}), "LOAD_GLOBAL y; RETURN_VALUE");
    // A class body starts by setting __module__ and __qualname__, and its own names are stored by
    // name, not in slots. m captures nothing, so it is built with MAKE_FUNCTION and not
    // MAKE_CLOSURE.
    EXPECT_EQ(child_code(src5, {0, 0}), "LOAD_NAME __name__; STORE_NAME __module__; LOAD_CONST_STRING 'C'; "
                                        "STORE_NAME __qualname__; LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME y; "
                                        "MAKE_FUNCTION child=0; STORE_NAME m; LOAD_CONST_NONE; RETURN_VALUE");
    // a class body inside a function closes over the function's variables
    const char *src6 = "def outer(v):\n class C:\n  w = v\n return C";
    // The cell of v is pushed between LOAD_BUILD_CLASS and the closure made from it. It is used up
    // by MAKE_CLOSURE, so the class call still has n=2: the body and the name.
    EXPECT_EQ(child_code(src6, {0}), "LOAD_BUILD_CLASS; LOAD_FAST_MULTI 0; MAKE_CLOSURE child=0 n=1; "
                                     "LOAD_CONST_STRING 'C'; CALL_FUNCTION n=2 kw=0; STORE_FAST_MULTI 1; "
                                     "LOAD_FAST_MULTI 1; RETURN_VALUE");
    // v comes from the captured cell, while w is a name of the class and therefore goes through
    // STORE_NAME.
    EXPECT_EQ(child_code(src6, {0, 0}), "LOAD_NAME __name__; STORE_NAME __module__; LOAD_CONST_STRING 'C'; "
                                        "STORE_NAME __qualname__; LOAD_DEREF 0; STORE_NAME w; LOAD_CONST_NONE; "
                                        "RETURN_VALUE");
    // an annotated name without a value is a local of its function
    EXPECT_EQ(child_code("def f():\n x: int\n return x", {0}), "LOAD_FAST_MULTI 0; RETURN_VALUE");
}

// super() without arguments needs the class and the instance, neither of which is written in the
// source. Using it makes __class__ a free variable of the method, which in turn gives the class
// body a cell to provide.
TEST_F(CompileTest, Super) {
    // {0} is the class body and {0, 0} the method m. In m the slots are __class__ 0, self 1 and a
    // 2, which is why the first parameter is loaded from slot 1. The call has n=1, counting only
    // a.
    const char *src = "class C(B):\n def m(self, a):\n  return super().m(a)";
    // super().m() loads __class__ (a free variable) and the first parameter
    EXPECT_EQ(child_code(src, {0, 0}), "LOAD_GLOBAL super; LOAD_DEREF 0; LOAD_FAST_MULTI 1; LOAD_SUPER_METHOD m; "
                                       "LOAD_FAST_MULTI 2; CALL_METHOD n=1 kw=0; RETURN_VALUE");
    // the class body returns its __class__ cell
    EXPECT_EQ(child_code(src, {0}), "LOAD_NAME __name__; STORE_NAME __module__; LOAD_CONST_STRING 'C'; "
                                    "STORE_NAME __qualname__; LOAD_FAST_MULTI 0; MAKE_CLOSURE child=0 n=1; "
                                    "STORE_NAME m; LOAD_FAST_MULTI 0; RETURN_VALUE");
    // The cell for __class__ is the only slot of the class body. The body returns this cell
    // instead of None, so that the finished class can be put into it once it exists; methods
    // called later then find it there.
    EXPECT_EQ(child_prelude(src, {0}),
              "prelude name=C n_state=2 n_exc_stack=0 flags=0x00 pos=0 kwonly=0 defpos=0 args=() cells=(0)");
    // super() followed by something else than a method call: call super with 2 arguments
    EXPECT_EQ(child_code("class C:\n def m(self):\n  return super().x", {0, 0}),
              "LOAD_GLOBAL super; LOAD_DEREF 0; LOAD_FAST_MULTI 1; CALL_FUNCTION n=2 kw=0; LOAD_ATTR x; "
              "RETURN_VALUE");
    // super(C, s) is an ordinary call
    EXPECT_EQ(child_code("def m(s):\n return super(C, s)", {0}),
              "LOAD_GLOBAL super; LOAD_GLOBAL C; LOAD_FAST_MULTI 0; CALL_FUNCTION n=2 kw=0; RETURN_VALUE");
}

// Decorator expressions are evaluated from top to bottom before the function is made, but applied
// from the bottom up. Pushing them in source order achieves both, since each call takes the
// callable nearest to the top.
TEST_F(CompileTest, Decorators) {
    // Before the last two calls the stack holds d, the result of e.f(1), and g. The first call
    // applies e.f(1) to g, the second applies d to that result.
    EXPECT_EQ(module_code("@d\n@e.f(1)\ndef g(): pass"),
              "LOAD_NAME d; LOAD_NAME e; LOAD_ATTR f; LOAD_CONST_SMALL_INT_MULTI 1; CALL_FUNCTION n=1 kw=0; "
              "MAKE_FUNCTION child=0; CALL_FUNCTION n=1 kw=0; CALL_FUNCTION n=1 kw=0; STORE_NAME g");
    // A class is decorated in the same way: the call with n=2 builds it, and the one with n=1
    // hands it to d.
    EXPECT_EQ(module_code("@d\nclass C: pass"), "LOAD_NAME d; LOAD_BUILD_CLASS; MAKE_FUNCTION child=0; "
                                                "LOAD_CONST_STRING 'C'; CALL_FUNCTION n=2 kw=0; "
                                                "CALL_FUNCTION n=1 kw=0; STORE_NAME C");
    // the built-in decorators are not called
    EXPECT_EQ(module_code("@oxbow.bytecode\ndef g(): pass"), "MAKE_FUNCTION child=0; STORE_NAME g");
    // The optional form is accepted and leaves the same code as no decorator. The forms without
    // optional=True are errors, listed in ErrorMessagesAndLines.
    EXPECT_EQ(module_code("@oxbow.native(optional=True)\ndef g(): pass"), "MAKE_FUNCTION child=0; STORE_NAME g");
    // Just one decorator call is emitted, the one for d; the built-in decorator pushes nothing and
    // so does not disturb the order on the stack.
    EXPECT_EQ(module_code("@d\n@oxbow.viper(optional=True)\ndef g(): pass"),
              "LOAD_NAME d; MAKE_FUNCTION child=0; CALL_FUNCTION n=1 kw=0; STORE_NAME g");
    // The body is the ordinary bytecode of the function, so the decorator has no effect on the
    // child either.
    EXPECT_EQ(child_code("@oxbow.native(optional=True)\ndef g(): return 1", {0}),
              "LOAD_CONST_SMALL_INT_MULTI 1; RETURN_VALUE");
    // async def: generator and async flags
    EXPECT_EQ(child_prelude("@d\nasync def g(): pass", {0}),
              "prelude name=g n_state=1 n_exc_stack=0 flags=0x11 pos=0 kwonly=0 defpos=0 args=() cells=()");
}

// A comprehension is compiled as a function of its own that gets the first iterable as argument.
// Its loop variables are thus locals of that function and do not leak into the surrounding scope.
TEST_F(CompileTest, Comprehensions) {
    // One loop with one condition, the simplest case in which both the jump back for a rejected
    // item and the append appear.
    const char *src = "x = [a for a in b if a]";
    // b is loaded by the module, not by the child, so a failing lookup of b is raised in the
    // enclosing scope.
    EXPECT_EQ(module_code(src), "MAKE_FUNCTION child=0; LOAD_NAME b; CALL_FUNCTION n=1 kw=0; STORE_NAME x");
    // The operand of STORE_COMP tells how far below the top the list is: the iterator takes four
    // slots and the new value one, so 4 + 1 = 5. A false condition jumps straight back to FOR_ITER
    // at L0. When the loop ends only the list is left, and it is returned.
    EXPECT_EQ(child_code(src, {0}), "BUILD_LIST 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; L0:; FOR_ITER L1; "
                                    "STORE_FAST_MULTI 1; LOAD_FAST_MULTI 1; POP_JUMP_IF_FALSE L0; LOAD_FAST_MULTI 1; "
                                    "STORE_COMP list 5; JUMP L0; L1:; RETURN_VALUE");
    // Only the name is compared; the blank after it ends the match at the full name.
    EXPECT_PRED2(starts_with, child_prelude(src, {0}), "prelude name=<listcomp> ");

    // only the first iterable is evaluated in the enclosing scope
    const char *src2 = "x = [a + c for a in b for c in d(a)]";
    // The second iterable d(a) depends on a, so it is evaluated inside the child for each a. Two
    // iterators now lie between the list and the value, and the operand grows to 4 + 4 + 1 = 9. An
    // exhausted inner loop jumps to L2 and from there back to the outer FOR_ITER.
    EXPECT_EQ(child_code(src2, {0}), "BUILD_LIST 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; L0:; FOR_ITER L3; "
                                     "STORE_FAST_MULTI 1; LOAD_GLOBAL d; LOAD_FAST_MULTI 1; CALL_FUNCTION n=1 kw=0; "
                                     "GET_ITER_STACK; L1:; FOR_ITER L2; STORE_FAST_MULTI 2; LOAD_FAST_MULTI 1; "
                                     "LOAD_FAST_MULTI 2; BINARY_OP_MULTI ADD; STORE_COMP list 9; JUMP L1; L2:; "
                                     "JUMP L0; L3:; RETURN_VALUE");

    // The generator form differs from the list form on both sides: in how the caller passes the
    // iterable and in how the child sets up its loop.
    const char *src3 = "x = (a for a in b)";
    // GET_ITER is executed by the caller, so an object that cannot be iterated raises when the
    // generator is created and not at its first use.
    EXPECT_EQ(module_code(src3), "MAKE_FUNCTION child=0; LOAD_NAME b; GET_ITER; CALL_FUNCTION n=1 kw=0; "
                                 "STORE_NAME x");
    // The argument is already an iterator, so GET_ITER_STACK is not used. Instead three nulls and
    // the iterator fill the four slots by hand, with the iterator in the second one, and the same
    // FOR_ITER can then work on them.
    EXPECT_EQ(child_code(src3, {0}), "LOAD_NULL; LOAD_FAST_MULTI 0; LOAD_NULL; LOAD_NULL; L0:; FOR_ITER L1; "
                                     "STORE_FAST_MULTI 1; LOAD_FAST_MULTI 1; YIELD_VALUE; POP_TOP; JUMP L0; L1:; "
                                     "LOAD_CONST_NONE; RETURN_VALUE");
    // The flag 0x01 marks a generator; it has to be set although the source contains no yield.
    // find only reports a position, so the whole prelude is streamed to make a failure readable.
    EXPECT_NE(child_prelude(src3, {0}).find(" flags=0x01 "), std::string::npos) << child_prelude(src3, {0});

    // A generator expression may be the only argument without parentheses of its own. The first
    // call with n=1 creates the generator, the second is f.
    EXPECT_EQ(module_code("f(a for a in b)"),
              "LOAD_NAME f; MAKE_FUNCTION child=0; LOAD_NAME b; GET_ITER; CALL_FUNCTION n=1 kw=0; "
              "CALL_FUNCTION n=1 kw=0; POP_TOP");
    // Only the beginning is compared, which shows the set that is built; the loop has the shape of
    // the list case.
    EXPECT_TRUE(starts_with(child_code("x = {a for a in b}", {0}), "BUILD_SET 0; LOAD_FAST_MULTI 0; GET_ITER_STACK"));
    // a dict comprehension compiles the value, then the key
    EXPECT_PRED2(starts_with, child_code("x = {k: v for k, v in b}", {0}),
              "BUILD_MAP 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; L0:; FOR_ITER L1; UNPACK_SEQUENCE 2; "
              "STORE_FAST_MULTI 1; STORE_FAST_MULTI 2; LOAD_FAST_MULTI 2; LOAD_FAST_MULTI 1; STORE_COMP dict");

    // a comprehension in a function closes over the function's variables
    const char *src4 = "def f(n, data):\n return [x * n for x in data]";
    // n is captured and stays in slot 0 as a cell, data is an ordinary argument in slot 1. The
    // captured cell belongs to the closure, so the call still has n=1.
    EXPECT_EQ(child_code(src4, {0}), "LOAD_FAST_MULTI 0; MAKE_CLOSURE child=0 n=1; LOAD_FAST_MULTI 1; "
                                     "CALL_FUNCTION n=1 kw=0; RETURN_VALUE");
}

// := inside a comprehension binds in the function or module around it, not in the comprehension's
// own function. Where that is a function the name has to become a cell, because two code blocks
// share it.
TEST_F(CompileTest, WalrusBindsInEnclosingScope) {
    // in a function: y becomes a cell of the function
    const char *src = "def f(data):\n r = [y := g(x) for x in data]\n return y";
    // data and r occupy slots 0 and 1, and the cell for y follows in slot 2. The closing
    // LOAD_DEREF 2 reads what the last round of the comprehension stored.
    EXPECT_EQ(child_code(src, {0}), "LOAD_FAST_MULTI 2; MAKE_CLOSURE child=0 n=1; LOAD_FAST_MULTI 0; "
                                    "CALL_FUNCTION n=1 kw=0; STORE_FAST_MULTI 1; LOAD_DEREF 2; RETURN_VALUE");
    // Here y is the captured cell in slot 0, the iterable is slot 1 and x slot 2. DUP_TOP is
    // needed because the value is used twice: one copy goes into the cell, the other into the
    // list.
    EXPECT_EQ(child_code(src, {0, 0}), "BUILD_LIST 0; LOAD_FAST_MULTI 1; GET_ITER_STACK; L0:; FOR_ITER L1; "
                                       "STORE_FAST_MULTI 2; LOAD_GLOBAL g; LOAD_FAST_MULTI 2; CALL_FUNCTION n=1 kw=0; "
                                       "DUP_TOP; STORE_DEREF 0; STORE_COMP list 5; JUMP L0; L1:; RETURN_VALUE");
    // at module level: a global of the module
    EXPECT_EQ(child_code("r = [y := x for x in d]", {0}),
              "BUILD_LIST 0; LOAD_FAST_MULTI 0; GET_ITER_STACK; L0:; FOR_ITER L1; STORE_FAST_MULTI 1; "
              "LOAD_FAST_MULTI 1; DUP_TOP; STORE_GLOBAL y; STORE_COMP list 5; JUMP L0; L1:; RETURN_VALUE");
    // a read of the name before the assignment refers to the same binding
    EXPECT_EQ(child_code("def f(d):\n return [(y, (y := x)) for x in d]", {0, 0}),
              "BUILD_LIST 0; LOAD_FAST_MULTI 1; GET_ITER_STACK; L0:; FOR_ITER L1; STORE_FAST_MULTI 2; LOAD_DEREF 0; "
              "LOAD_FAST_MULTI 2; DUP_TOP; STORE_DEREF 0; BUILD_TUPLE 2; STORE_COMP list 5; JUMP L0; L1:; "
              "RETURN_VALUE");
}

// Suspension always comes down to YIELD_VALUE or YIELD_FROM. Delegation puts an iterator and then
// None on the stack, the None being the first value sent to it, and leaves the final result
// behind.
TEST_F(CompileTest, GeneratorsAndCoroutines) {
    // A bare yield gives out None. Each yield is an expression with a value of its own, which the
    // first two statements have to pop; the result of yield from is stored in x instead.
    EXPECT_EQ(child_code("def f():\n yield\n yield 1\n x = yield from g()", {0}),
              "LOAD_CONST_NONE; YIELD_VALUE; POP_TOP; LOAD_CONST_SMALL_INT_MULTI 1; YIELD_VALUE; POP_TOP; "
              "LOAD_GLOBAL g; CALL_FUNCTION n=0 kw=0; GET_ITER; LOAD_CONST_NONE; YIELD_FROM; STORE_FAST_MULTI 0; "
              "LOAD_CONST_NONE; RETURN_VALUE");
    // The presence of a yield is enough to set the generator flag; the blanks on both sides keep
    // other flag values from matching.
    EXPECT_NE(child_prelude("def f():\n yield", {0}).find(" flags=0x01 "), std::string::npos);
    // An await expression obtains its iterator by calling __await__, while async for and async
    // with below apply GET_ITER to what the special methods return.
    EXPECT_EQ(child_code("async def f():\n return await g()", {0}),
              "LOAD_GLOBAL g; CALL_FUNCTION n=0 kw=0; LOAD_METHOD __await__; CALL_METHOD n=0 kw=0; LOAD_CONST_NONE; "
              "YIELD_FROM; RETURN_VALUE");
    // The iterator stays on the stack for the whole loop. SETUP_EXCEPT covers only the __anext__
    // step and the store to x, and it is left before the body starts at L3, so a
    // StopAsyncIteration raised by the body is not mistaken for the end of the loop. Any other
    // exception fails the match and reaches END_FINALLY at L2. At the regular end, L4 drops the
    // iterator.
    EXPECT_EQ(child_code("async def f():\n async for x in y:\n  g()", {0}),
              "LOAD_GLOBAL y; LOAD_METHOD __aiter__; CALL_METHOD n=0 kw=0; L0:; SETUP_EXCEPT L1; DUP_TOP; "
              "LOAD_METHOD __anext__; CALL_METHOD n=0 kw=0; GET_ITER; LOAD_CONST_NONE; YIELD_FROM; "
              "STORE_FAST_MULTI 0; POP_EXCEPT_JUMP L3; L1:; DUP_TOP; LOAD_GLOBAL StopAsyncIteration; "
              "BINARY_OP_MULTI EXCEPTION_MATCH; POP_JUMP_IF_FALSE L2; POP_TOP; POP_EXCEPT_JUMP L4; L2:; END_FINALLY; "
              "L3:; LOAD_GLOBAL g; CALL_FUNCTION n=0 kw=0; POP_TOP; JUMP L0; L4:; POP_TOP; LOAD_CONST_NONE; "
              "RETURN_VALUE");
    // A body that ends normally arranges None below the manager and goes to L2, where __aexit__ is
    // awaited with three Nones. An exception goes through L0, where __aexit__ gets its class, the
    // exception and None. If the awaited result is true, the exception is popped and replaced by
    // None, so END_FINALLY has nothing to raise; if it is false, the exception is still there at
    // L3. What is not an exception passes through L1 to the call with Nones.
    EXPECT_EQ(child_code("async def f():\n async with m as x:\n  g()", {0}),
              "LOAD_GLOBAL m; DUP_TOP; LOAD_METHOD __aenter__; CALL_METHOD n=0 kw=0; GET_ITER; LOAD_CONST_NONE; "
              "YIELD_FROM; STORE_FAST_MULTI 0; SETUP_FINALLY L0; LOAD_GLOBAL g; CALL_FUNCTION n=0 kw=0; POP_TOP; "
              "LOAD_CONST_NONE; ROT_TWO; JUMP L2; L0:; DUP_TOP; LOAD_GLOBAL BaseException; "
              "BINARY_OP_MULTI EXCEPTION_MATCH; POP_JUMP_IF_FALSE L1; DUP_TOP; ROT_THREE; ROT_TWO; "
              "LOAD_METHOD __aexit__; ROT_THREE; ROT_THREE; DUP_TOP; LOAD_ATTR __class__; ROT_TWO; LOAD_CONST_NONE; "
              "CALL_METHOD n=3 kw=0; GET_ITER; LOAD_CONST_NONE; YIELD_FROM; POP_JUMP_IF_FALSE L3; POP_TOP; "
              "LOAD_CONST_NONE; JUMP L3; L1:; DUP_TOP; LOAD_CONST_SMALL_INT_MULTI 0; ROT_TWO; BINARY_OP_MULTI LESS; "
              "POP_TOP; ROT_THREE; ROT_THREE; L2:; LOAD_METHOD __aexit__; LOAD_CONST_NONE; "
              "DUP_TOP; DUP_TOP; CALL_METHOD n=3 kw=0; GET_ITER; LOAD_CONST_NONE; YIELD_FROM; POP_TOP; L3:; "
              "END_FINALLY; LOAD_CONST_NONE; RETURN_VALUE");
}

// These two input kinds treat an expression differently from a file, where its value would be
// dropped. module_code always parses file input, so the code is taken from compile_src directly.
TEST_F(CompileTest, ReplAndEvalInput) {
    // In single input the value is handed to __repl_print__, loaded before the expression because
    // the callee has to lie below its argument. The module still ends by returning None.
    ox_compiled_module_t cm = compile_src("1 + x\n", OX_PARSE_SINGLE_INPUT);
    EXPECT_EQ(code_of(cm.rc, cm.context->constants),
              "LOAD_NAME __repl_print__; LOAD_CONST_SMALL_INT_MULTI 1; LOAD_NAME x; BINARY_OP_MULTI ADD; "
              "CALL_FUNCTION n=1 kw=0; POP_TOP; LOAD_CONST_NONE; RETURN_VALUE");
    // In eval input the value itself is returned and no None is loaded, so the caller of the
    // module function receives the result.
    cm = compile_src("1 + x", OX_PARSE_EVAL_INPUT);
    EXPECT_EQ(code_of(cm.rc, cm.context->constants),
              "LOAD_CONST_SMALL_INT_MULTI 1; LOAD_NAME x; BINARY_OP_MULTI ADD; RETURN_VALUE");
}

// Looks at the tables behind the instructions, which the disassembly resolves to plain text and
// therefore hides.
TEST_F(CompileTest, ConstantTables) {
    // Three assignments but only two different constants. 2 ** 100 does not fit a small int, so it
    // needs an entry in the object table, and the expected code shows it as a ready value and not
    // as a computation.
    ox_compiled_module_t cm = compile_src("x = 1.5\ny = 1.5\nz = 2 ** 100");
    // A reference into the module's context, not a copy; cm has to stay unchanged while it is in
    // use.
    const ox_module_constants_t &c = cm.context->constants;
    EXPECT_STREQ(qstr_str(c.qstr_table[0]), "<test>");  // entry 0 is the source file
    // equal constants share one entry
    EXPECT_EQ(code_of(cm.rc, c), "LOAD_CONST_OBJ 1.5; STORE_NAME x; LOAD_CONST_OBJ 1.5; STORE_NAME y; "
                                 "LOAD_CONST_OBJ 1267650600228229401496703205376; STORE_NAME z; LOAD_CONST_NONE; "
                                 "RETURN_VALUE");
    // The entries are numbered by first use. The second 1.5 reuses entry 0, so the big integer is
    // entry 1 and not 2.
    EXPECT_TRUE(ox_obj_is_float(c.obj_table[0]));
    EXPECT_TRUE(ox_obj_is_int(c.obj_table[1]));
    // The module is tied to the globals that are current while it is compiled.
    EXPECT_EQ(cm.context->module.globals, OX_STATE_THREAD(dict_globals));
}

// ---- Errors --------------------------------------------------------------------------

TEST_F(CompileTest, ErrorMessagesAndLines) {
    // Each text names the line and the block being compiled when the error was found. A default
    // before a plain parameter is reported in <module>, since defaults are compiled by the
    // enclosing scope, whereas a reused parameter name is reported in f. For a bare except that is
    // not last, the line is that of the bare except, 3, and not the line of the handler after it.
    static const Case cases[] = {
        {"def f(a=1, b): pass", "SyntaxError: non-default argument follows default argument @1 in <module>"},
        {"x = 1\nf = lambda a=1, b: 0", "SyntaxError: non-default argument follows default argument @2 in <module>"},
        {"def f(a, a): pass", "SyntaxError: argument name reused @1 in f"},
        {"def f(**k, a): pass", "SyntaxError: invalid syntax @1 in f"},
        {"def f(*a, *b): pass", "SyntaxError: invalid syntax @1 in f"},
        {"x = 1\nyield 1", "SyntaxError: 'yield' outside function @2 in <module>"},
        {"class C:\n yield 1", "SyntaxError: 'yield' outside function @2 in C"},
        {"x = [(yield) for a in b]", "SyntaxError: 'yield' outside function @1 in <listcomp>"},
        {"async def f():\n x = 1\n yield from g", "SyntaxError: 'yield from' inside async function @3 in f"},
        {"await x", "SyntaxError: 'await' outside function @1 in <module>"},
        {"\nreturn 1", "SyntaxError: 'return' outside function @2 in <module>"},
        {"class C:\n return", "SyntaxError: 'return' outside function @2 in C"},
        {"break", "SyntaxError: 'break'/'continue' outside loop @1 in <module>"},
        {"while x:\n def f():\n  continue", "SyntaxError: 'break'/'continue' outside loop @3 in f"},
        {"for x in y:\n pass\nelse:\n break", "SyntaxError: 'break'/'continue' outside loop @4 in <module>"},
        {"def f():\n async for x in y: pass", "SyntaxError: async for/with outside async function @2 in f"},
        {"def f():\n async with x: pass", "SyntaxError: async for/with outside async function @2 in f"},
        {"try:\n pass\nexcept:\n pass\nexcept E:\n pass", "SyntaxError: default 'except' must be last @3 in <module>"},
        {"def f():\n x = 1\n global x", "SyntaxError: identifier redefined as global @3 in f"},
        {"def f():\n x = 1\n def g():\n  x = 2\n  nonlocal x",
         "SyntaxError: identifier redefined as nonlocal @5 in g"},
        {"def f():\n def g():\n  nonlocal x", "SyntaxError: no binding for nonlocal found @3 in g"},
        {"nonlocal x", "SyntaxError: can't declare nonlocal in outer code @1 in <module>"},
        {"def f():\n from m import *", "SyntaxError: import * not at module level @2 in f"},
        {"class C:\n from m import *", "SyntaxError: import * not at module level @2 in C"},
        {"del f()", "SyntaxError: can't delete expression @1 in <module>"},
        {"del (x for x in y)", "SyntaxError: can't delete expression @1 in <module>"},
        {"del 1", "SyntaxError: can't delete expression @1 in <module>"},
        {"@oxbow.native\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"@oxbow.viper\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"@oxbow.native(optional=1)\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"@oxbow.native(optional=True, x=1)\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"@oxbow.native(True)\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"@oxbow.bytecode()\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"@oxbow.frozen\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"@oxbow\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"@oxbow.native.x\ndef f(): pass", "SyntaxError: invalid oxbow decorator @1 in <module>"},
        {"f() = 1", "SyntaxError: can't assign to expression @1 in <module>"},
        {"a + 1 = 2", "SyntaxError: can't assign to expression @1 in <module>"},
        {"() = x", "SyntaxError: can't assign to expression @1 in <module>"},
        {"[x for x in y] = z", "SyntaxError: can't assign to expression @1 in <module>"},
        {"a, b += 1", "SyntaxError: can't assign to expression @1 in <module>"},
        {"(x.y := 1)", "SyntaxError: can't assign to expression @1 in <module>"},
        {"*a, *b = x", "SyntaxError: multiple *x in assignment @1 in <module>"},
        {"x = [*a]", "SyntaxError: *x must be assignment target @1 in <module>"},
        {"x = (*a, 1)", "SyntaxError: *x must be assignment target @1 in <module>"},
        {"f(**k, a)", "SyntaxError: positional arg after ** @1 in <module>"},
        {"f(k=1, a)", "SyntaxError: positional arg after keyword arg @1 in <module>"},
        {"f(k=1, x for x in y)", "SyntaxError: positional arg after keyword arg @1 in <module>"},
        {"f(**k, *a)", "SyntaxError: * arg after ** @1 in <module>"},
        {"f(b=1, *a)", "SyntaxError: * arg after kwarg @1 in <module>"},
        {"f(1=2)", "SyntaxError: LHS of keyword arg must be an id @1 in <module>"},
        {"def f():\n return super().m()", "SyntaxError: super() can't find self @2 in f"},
        {"x = {1: 2, 3}", "SyntaxError: expecting key:value for dict @1 in <module>"},
        {"x = {1, 2: 3}", "SyntaxError: expecting just a value for set @1 in <module>"},
        // the first error wins
        {"x = 1\nbreak\nreturn", "SyntaxError: 'break'/'continue' outside loop @2 in <module>"},
        {"def f():\n f(**k, a)\ndef g():\n break", "SyntaxError: positional arg after ** @2 in f"},
    };
    // Uses compile_error and not expect_module_code, which would let the raise escape. A source
    // already refused by the parser would come back with the prefix "parse error: " and fail the
    // comparison, so each row also shows that its text gets past the parser.
    for (const Case &c : cases) {
        EXPECT_EQ(compile_error(c.src), c.code) << c.src;
    }
}

// Constructs whose stack accounting must balance (the emitter checks that
// every pass ends at depth 0) and whose exception levels must return to 0.
TEST_F(CompileTest, ComplexConstructsCompile) {
    // Only success is checked, not the code, so the sources can combine as many constructs as
    // possible: jumps out of nested with, try and loop blocks, defaults that contain lambdas and
    // comprehensions, and closures passed through several levels.
    static const char *const sources[] = {
        "async def f():\n async with a as b, c:\n  return 1\n async for x in y:\n  if x:\n   break\n  continue\n"
        " else:\n  pass\n async with d:\n  async for (p, *q) in r:\n   await p\n",
        "def f(n):\n for i in range(n):\n  try:\n   if i:\n    continue\n   return i\n  except (E, F) as e:\n"
        "   break\n  except G:\n   return -1\n  else:\n   pass\n  finally:\n   if n:\n    return n\n"
        " while n:\n  with a, b as (c, d):\n   try:\n    break\n   finally:\n    continue\n",
        "def f(a, *b, c=lambda x=1, *, y=[z for z in w]: x + y, **d):\n"
        " g = [lambda: (a, q) for q in b if q for _ in c]\n return {k: [v for v in g] for k in d}\n",
        "class C(A, B, metaclass=M):\n def m(self, *a, **k):\n  super().m(*a, **k)\n  return super().x\n"
        " @staticmethod\n def s():\n  return __class__\n",
        "def f(x):\n x.a[x.b].c += 1\n del x.a[1:2], x.b, x[::3]\n for x.y, [x.z, *x.w] in q:\n  pass\n"
        " (p, q), r = s = t\n return (yield from x) if x else (yield)\n",
        "def outer():\n v = 1\n def mid():\n  def inner():\n   nonlocal v\n   v += 1\n   return v\n  return inner\n"
        " return mid\n",
        "x = 1 if a else 2 if b else 3\ny = a < b == c > d\nz = not (a and (b or c)) or d\n"
        "while not (a or b):\n if c and not d:\n  break\nelse:\n e()\n",
        "try:\n pass\nexcept:\n raise\ntry:\n import a.b.c as d\n from .. import e as f, g\n"
        "finally:\n assert x, 'm'\n",
    };
    // On failure the actual text is shown next to "no error", so it is clear whether the parser or
    // the compiler objected, and where.
    for (const char *src : sources) {
        EXPECT_EQ(compile_error(src), "no error") << src;
    }
}

// A starred argument's position is a bit of a small int: 29 fits, 30 does not
// (positions count from 0, the two leading ones of a class included).
TEST_F(CompileTest, StarArgumentPositions) {
    // Builds a call whose star argument has exactly the given position: for pos 2 and "f(" it
    // returns "f(a, a, *b)". The class sources append ": pass" themselves.
    auto call_with_star_at = [](int pos, const char *head) {
        std::string s = head;
        for (int i = 0; i < pos; i++) {
            s += "a, ";
        }
        return s + "*b)";
    };
    // Position 29 is the last one accepted. For a class the body and the name come first, so 27
    // written bases already put the star at position 29, and 28 put it at 30.
    EXPECT_EQ(compile_error(call_with_star_at(29, "f(")), "no error");
    EXPECT_EQ(compile_error(call_with_star_at(30, "f(")), "SyntaxError: too many args @1 in <module>");
    EXPECT_EQ(compile_error(call_with_star_at(27, "class C(") + ": pass"), "no error");
    EXPECT_EQ(compile_error(call_with_star_at(28, "class C(") + ": pass"), "SyntaxError: too many args @1 in <module>");
    // compile_error does not keep the module, so the accepted source is compiled once more to look
    // at its instructions.
    ox_compiled_module_t cm = compile_src(call_with_star_at(29, "f("));
    std::vector<std::string> ins = oxtest::instructions(cm.rc, cm.context->constants);
    ASSERT_GE(ins.size(), 4u);
    // Counted from the end: RETURN_VALUE, LOAD_CONST_NONE, POP_TOP, the call, and in fifth place
    // the bitmap. 1 << 29 is 536870912.
    EXPECT_EQ(ins[ins.size() - 5], "LOAD_CONST_SMALL_INT 536870912");  // bit 29
    // 29 plain arguments and the starred one make n=30; the bitmap itself is not counted.
    EXPECT_EQ(ins[ins.size() - 4], "CALL_FUNCTION_VAR_KW n=30 kw=0");
}

// ---- Limits of the code format, mended ------------------------------------------------------

std::string names(const char *prefix, int n, const char *sep, const char *suffix = "") {
    // Writes n numbered names with the separator between them and the suffix after each: prefix
    // "k", n 3, separator ", " and suffix "=1" give "k0=1, k1=1, k2=1". The numbers keep the names
    // distinct, which keyword arguments and locals need. For n = 0 the result is empty.
    std::string s;
    for (int i = 0; i < n; i++) {
        s += (i ? sep : "") + std::string(prefix) + std::to_string(i) + suffix;
    }
    return s;
}

// CALL_FUNCTION's operand holds each count in one byte: 256 positional or
// keyword arguments would spill into the other count.
TEST_F(CompileTest, CallArgumentCountsFitTheirByte) {
    // 255 is the largest value of a byte, so each limit is tried with 255 and 256, for positional
    // arguments and for keywords.
    EXPECT_EQ(compile_error("f(" + names("a", 255, ", ") + ")"), "no error");
    EXPECT_EQ(compile_error("f(" + names("a", 256, ", ") + ")"), "SyntaxError: too many args @1 in <module>");
    EXPECT_EQ(compile_error("f(" + names("k", 255, ", ", "=1") + ")"), "no error");
    EXPECT_EQ(compile_error("f(" + names("k", 256, ", ", "=1") + ")"), "SyntaxError: too many args @1 in <module>");
    // Method calls have the same limit, and the object before the dot is not an argument in the
    // count.
    EXPECT_EQ(compile_error("x.m(" + names("a", 256, ", ") + ")"), "SyntaxError: too many args @1 in <module>");
    // 254 bases are already too many, because the body function and the class name bring the count
    // to 256.
    EXPECT_EQ(compile_error("class C(" + names("a", 254, ", ") + "): pass"), "SyntaxError: too many args @1 in <module>");
    // Both counts at their maximum in one call, to show that neither runs into the other.
    ox_compiled_module_t cm = compile_src("f(" + names("a", 255, ", ") + ", " + names("k", 255, ", ", "=1") + ")");
    std::vector<std::string> ins = oxtest::instructions(cm.rc, cm.context->constants);
    // The last three instructions are the pop of the result and the module's return, so the call
    // is the fourth from the end.
    EXPECT_EQ(ins[ins.size() - 4], "CALL_FUNCTION n=255 kw=255");
}

// UNPACK_EX holds the counts before and after the star in one byte each.
TEST_F(CompileTest, StarUnpackingCountsFitTheirByte) {
    // 255 names before the star just fit. The next two checks exceed the limit once before and
    // once after the star, as the two counts are stored apart.
    EXPECT_EQ(compile_error(names("a", 255, ", ") + ", *b = x"), "no error");
    EXPECT_EQ(compile_error(names("a", 256, ", ") + ", *b = x"),
              "SyntaxError: too many expressions in star-unpacking assignment @1 in <module>");
    EXPECT_EQ(compile_error("*b, " + names("a", 256, ", ") + " = x"),
              "SyntaxError: too many expressions in star-unpacking assignment @1 in <module>");
    // without a star the count has no such limit
    EXPECT_EQ(compile_error(names("a", 300, ", ") + " = x"), "no error");
}

// Cell slots are single bytes of the prelude, and MAKE_CLOSURE counts the
// cells it captures in one byte.
TEST_F(CompileTest, ClosureLimits) {
    // 255 other locals put the closed-over variable at slot 255: fine
    std::string ok = "def f():\n " + names("v", 255, "=") + "=0\n c = 1\n return lambda: c";
    // The chain "v0=v1=...=v254=0" creates 255 ordinary locals in slots 0 to 254, and the cell for
    // c comes after them.
    EXPECT_EQ(compile_error(ok), "no error");
    // One local more moves c to slot 256, which no longer fits in a byte. The error names f and
    // the line of its def, because it concerns the function as a whole and not a single statement.
    std::string bad = "def f():\n " + names("v", 256, "=") + "=0\n c = 1\n return lambda: c";
    EXPECT_EQ(compile_error(bad), "SyntaxError: too many local variables to close over @1 in f");

    // All of the v names are captured here. g is the only ordinary local and has slot 0, so the
    // cells fill the slots up to 255 and the capture count is 255 at the same time: both limits
    // are reached in one source.
    std::string inner_ok = "def f():\n " + names("v", 255, "=") + "=0\n def g():\n  return (" +
                           names("v", 255, ",") + ")\n return g";
    EXPECT_EQ(compile_error(inner_ok), "no error");  // 255 cells at slots 1..255, 255 free variables
    std::string inner_bad = "def f(" + names("v", 256, ",") + "):\n def g():\n  return (" + names("v", 256, ",") +
                            ")\n return g";
    EXPECT_EQ(compile_error(inner_bad), "SyntaxError: too many variables to close over @2 in g");
}

// UNWIND_JUMP counts the blocks a break or continue leaves in 7 bits.
TEST_F(CompileTest, UnwindDepthFitsItsBits) {
    // Writes a while loop with n try statements nested in each other, the jump in the innermost
    // and a finally for each. Indentation grows by one blank per level. The text has to open all
    // the try lines first and close them in reverse order.
    auto nested = [](int n, const char *jump) {
        std::string s = "while x:\n";
        for (int i = 0; i < n; i++) {
            s += std::string(i + 1, ' ') + "try:\n";
        }
        s += std::string(n + 1, ' ') + jump + "\n";
        // Counts from n - 1 down to 0, since the innermost try has to get its finally clause
        // first.
        for (int i = n; i-- > 0;) {
            s += std::string(i + 1, ' ') + "finally:\n" + std::string(i + 2, ' ') + "pass\n";
        }
        return s;
    };
    EXPECT_EQ(compile_error(nested(127, "break")), "no error");
    EXPECT_EQ(compile_error(nested(128, "break")), "SyntaxError: too many nested blocks @130 in <module>");
    EXPECT_EQ(compile_error(nested(128, "continue")), "SyntaxError: too many nested blocks @130 in <module>");
    // The accepted case is compiled again to make sure that the full count arrives in the
    // instruction.
    ox_compiled_module_t cm = compile_src(nested(127, "break"));
    std::string code = code_of(cm.rc, cm.context->constants);
    EXPECT_NE(code.find("UNWIND_JUMP L"), std::string::npos);
    // The semicolon directly after the number also shows that the suffix "for" is absent, as the
    // loop is a while loop and has no iterator to drop.
    EXPECT_NE(code.find(" n=127; "), std::string::npos);
}

// Fixture for the tests with very large inputs. It is not derived from CompileTest, so module_code
// and compile_error are not available, and its tests call the parser and the compiler themselves.
class CompileBigTest : public ::testing::Test {
   protected:
    // GoogleTest calls this before each test and TearDown after it, also when an ASSERT ended the
    // test early, so every test here runs in a VM of its own.
    void SetUp() override { oxtest::vm_start(8 * 1024 * 1024, 64 * 1024); }
    void TearDown() override { oxtest::vm_stop(); }
};

// The compiler recurses over the tree, which the parser builds to any
// depth: deep nesting raises RuntimeError instead of overflowing the C stack,
// and the tree is still released.
TEST_F(CompileBigTest, DeepNestingIsStackChecked) {
    // Three prefix operators that each wrap the next expression, so 6000 of them nest 6000 deep.
    // The operand is a name and not a number, so there is no constant value that could replace the
    // chain.
    for (const char *unit : {"-", "not ", "~"}) {
        std::string src = "x = ";
        for (int i = 0; i < 6000; i++) {
            src += unit;
        }
        src += "y";
        // Parsed outside catch_raise on purpose: the parser has to cope with the depth, and the
        // error has to come from the compiler.
        ox_parse_tree_t tree = parse_src(src, OX_PARSE_FILE_INPUT);
        ox_obj_t exc = catch_raise([&] {
            ox_compiled_module_t cm;
            ox_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &cm);
        });
        // Fatal, because the next line reads the text of the exception and needs one to exist.
        ASSERT_NE(exc, OX_OBJ_NULL) << unit;
        EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
        EXPECT_EQ(tree.chunk, nullptr);
    }
    // nested lists and nested defs too
    std::string lists = "x = " + std::string(6000, '[') + std::string(6000, ']');
    // The same depth with lists inside lists, which brings a different kind of node into the
    // recursion.
    ox_parse_tree_t tree = parse_src(lists, OX_PARSE_FILE_INPUT);
    ox_obj_t exc = catch_raise([&] {
        ox_compiled_module_t cm;
        ox_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &cm);
    });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
    // the VM still compiles afterwards
    ox_compiled_module_t cm = compile_src("x = 1");
    // An ordinary compile after the failures shows that the recursion error left nothing behind
    // that stops later work.
    EXPECT_EQ(code_of(cm.rc, cm.context->constants),
              "LOAD_CONST_SMALL_INT_MULTI 1; STORE_NAME x; LOAD_CONST_NONE; RETURN_VALUE");
}

// Labels are 15-bit numbers (bit 15 marks a for loop's break label): a
// function needing more gives an error instead of colliding labels.
TEST_F(CompileBigTest, TooManyLabels) {
    // Each "if x: pass" takes two labels and the module one more, so 16400 of them need 32801,
    // above the 32768 numbers that 15 bits offer. All of them are in the module block, as labels
    // are counted per function.
    std::string src;
    for (int i = 0; i < 16400; i++) {
        src += "if x: pass\n";
    }
    ox_parse_tree_t tree = parse_src(src, OX_PARSE_FILE_INPUT);
    ox_obj_t exc = catch_raise([&] {
        ox_compiled_module_t cm;
        ox_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &cm);
    });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "SyntaxError: too many labels in function");
    // 16000 ifs (32001 labels) still compile
    src.clear();
    for (int i = 0; i < 16000; i++) {
        src += "if x: pass\n";
    }
    // The earlier tree was consumed by the failed compile, so the variable can take a new one.
    tree = parse_src(src, OX_PARSE_FILE_INPUT);
    exc = catch_raise([&] {
        ox_compiled_module_t cm;
        ox_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &cm);
    });
    // The streamed text is evaluated only if the comparison fails, so exc_text is not called with
    // a null exception when all went well.
    EXPECT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
}

// Compiled programs run as CPython runs them (the expected values are what
// CPython computes for the same source).
struct RunCase {
    // One program and the globals it should leave behind. Results are compared through their repr,
    // so a single form of expectation serves numbers, strings and containers.
    const char *src;
    std::vector<std::pair<const char *, const char *>> values;  // global name, repr
};

TEST_F(CompileTest, ProgramsRunAsCPythonRunsThem) {
    // Two rows repay tracing. g([0, 1]) extends the list it walks over: item 0 does not break and
    // 9 is appended, item 1 breaks and the finally body appends another 9, giving [0, 1, 9, 9]. In
    // the row with "1 < f() < 3" a second evaluation of f() or of the index would show in n, which
    // has to be exactly 2 at the end.
    const RunCase cases[] = {
        // slots of a full signature agree with argument binding
        {"def f(a, b=1, *args, c, d=2, **kw):\n return (a, b, c, d, args, kw)\nr1 = f(1, 2, 3, c=4, e=5)\n"
         "r2 = f(0, c=9)\n",
         {{"r1", "(1, 2, 4, 2, (3,), {'e': 5})"}, {"r2", "(0, 1, 9, 2, (), {})"}}},
        {"def mk():\n x = 1\n def inc():\n  nonlocal x\n  x += 1\n  return x\n return inc\ni = mk()\ni()\nr = i()\n",
         {{"r", "3"}}},
        {"class A:\n def m(self):\n  return 'A'\nclass B(A):\n def m(self):\n  return 'B' + super().m()\n"
         "r = B().m()\n",
         {{"r", "'BA'"}}},
        // the name bound by except ... as is unbound after the handler
        {"try:\n 1 / 0\nexcept ZeroDivisionError as e:\n t = 1\ntry:\n e\n gone = False\nexcept NameError:\n"
         " gone = True\n",
         {{"t", "1"}, {"gone", "True"}}},
        {"def gen():\n yield 1\n x = yield 2\n yield x\ng = gen()\nr = [next(g), next(g), g.send(7)]\n",
         {{"r", "[1, 2, 7]"}}},
        // decorators apply innermost first
        {"log = []\ndef d(tag):\n def w(f):\n  log.append(tag)\n  return f\n return w\n@d(1)\n@d(2)\ndef h(): pass\n",
         {{"log", "[2, 1]"}}},
        {"r = [(i, j) for i in range(3) if i for j in range(i)]\nq = {k: v for k, v in [(1, 2), (3, 4)]}\n"
         "qs = sorted(q.items())\nt = sum(x * x for x in range(4))\n",
         {{"r", "[(1, 0), (2, 0), (2, 1)]"}, {"qs", "[(1, 2), (3, 4)]"}, {"t", "14"}}},
        {"r = []\nfor i in range(3):\n for j in range(3):\n  if j == 2:\n   break\n  if j == 0:\n   continue\n"
         "  r.append((i, j))\nelse_ran = False\nfor i in range(2):\n pass\nelse:\n else_ran = True\n",
         {{"r", "[(0, 1), (1, 1), (2, 1)]"}, {"else_ran", "True"}}},
        {"def f(*a, **k):\n return a, k\nr = f(*[1, 2], 3, *(4,), **{'y': 2})\n", {{"r", "((1, 2, 3, 4), {'y': 2})"}}},
        {"a = b = 3\nc, d = d0, c0 = 1, 2\nn = not a < 2\nm = (a if n else 0) or 'z'\n",
         {{"a", "3"}, {"b", "3"}, {"c", "1"}, {"d", "2"}, {"d0", "1"}, {"c0", "2"}, {"n", "True"}, {"m", "3"}}},
        {"class C:\n x = 1\n def m(self):\n  return self.x\no = C()\no.x += 4\nr = (o.m(), C.x)\n", {{"r", "(5, 1)"}}},
        // the edge cases of the rules
        {"from collections import OrderedDict\nd = OrderedDict({'b': 1, 'a': 2})\nk = list(d)\n", {{"k", "['b', 'a']"}}},
        {"a, *b, c = range(5)\n", {{"b", "[1, 2, 3]"}}},
        {"n = 0\ndef f():\n global n\n n += 1\n return 2\nr = 1 < f() < 3\nl = [0, 0]\nl[f() - 2] += 5\n",
         {{"r", "True"}, {"n", "2"}, {"l", "[5, 0]"}}},
        {"res = []\nfor i in range(3):\n try:\n  if i == 1:\n   break\n finally:\n  res.append(i)\n",
         {{"res", "[0, 1]"}}},
        {"def g(data):\n r = [y := v * 2 for v in data]\n return y\nw = g([1, 2, 3])\nz = [q := 5 for _ in 'a']\n",
         {{"w", "6"}, {"q", "5"}}},
        {"class B: pass\nclass C(*(B,)): pass\nok = issubclass(C, B)\n", {{"ok", "True"}}},
        {"s = 0\nfor i in range(10, 0, -3):\n s += i\nt = 0\nfor i in range(4):\n t += i\nelse:\n t += 100\n",
         {{"s", "22"}, {"t", "106"}}},
        // returns, breaks and continues passing through finally bodies
        {"def f():\n try:\n  return 1\n finally:\n  x = 5\nr = f()\n", {{"r", "1"}}},
        {"def g(l):\n for i in l:\n  try:\n   if i:\n    break\n  finally:\n   l.append(9)\n return l\nr = g([0, 1])\n",
         {{"r", "[0, 1, 9, 9]"}}},
        {"def h():\n for i in range(2):\n  try:\n   break\n  finally:\n   z = (i, (i, (i, i)))\n return z\nr = h()\n",
         {{"r", "(0, (0, (0, 0)))"}}},
        {"def k():\n out = []\n for i in range(3):\n  try:\n   try:\n    if i == 1:\n     continue\n    out.append(i)\n"
         "   except KeyError:\n    pass\n  finally:\n   out.append(-i)\n return out\nr = k()\n",
         {{"r", "[0, 0, -1, 2, -2]"}}},
        {"class CM:\n def __enter__(self):\n  return 7\n def __exit__(self, t, v, tb):\n  return True\n"
         "with CM() as v:\n raise ValueError\nr = v\n",
         {{"r", "7"}}},
    };
    // The programs run one after another in the same globals, so a row has to assign each name it
    // checks; otherwise a value left by an earlier row, many of which use r, could be compared
    // instead.
    for (const RunCase &c : cases) {
        ox_obj_t exc = catch_raise([&] {
            ox_parse_tree_t tree = parse_src(c.src, OX_PARSE_FILE_INPUT);
            // ox_compile goes one step further than ox_compile_to_raw_code and returns the module
            // as a function, which is run by calling it without arguments.
            ox_obj_t fun = ox_compile(&tree, qstr_from_str("<test>"), false);
            EXPECT_EQ(tree.chunk, nullptr);
            ox_call_function_0(fun);
        });
        // Fatal, since the globals of a program that raised halfway would only produce misleading
        // mismatches. The source and the exception are printed together.
        ASSERT_EQ(exc, OX_OBJ_NULL) << c.src << "\nraised " << oxtest::exc_text(exc);
        for (const auto &v : c.values) {
            ox_obj_t value = OX_OBJ_NULL;
            // The lookup has its own catch_raise, so a name the program failed to bind is reported
            // with its source and does not escape as a raise from the test.
            ox_obj_t lookup_exc = catch_raise([&] { value = ox_load_global(qstr_from_str(v.first)); });
            ASSERT_EQ(lookup_exc, OX_OBJ_NULL) << c.src << "\nno global " << v.first;
            // The repr keeps types apart: the string 'BA' is compared with its quotes, and the
            // number 3 differs from the string '3'.
            EXPECT_EQ(oxtest::print_to_string(value, PRINT_REPR), v.second) << c.src << "\nglobal " << v.first;
        }
    }
}

// The module's qstr table has 16-bit entries: a module using a qstr beyond
// them is refused instead of being given the wrong name.
TEST_F(CompileBigTest, QstrsBeyondSixteenBitsAreRefused) {
#if OXBOW_SANITIZE
    // Interning 65536 names takes about a minute under the sanitizers; the
    // plain build runs this.
    GTEST_SKIP();
#endif
    // Wide enough for "qq" followed by any int: at most 13 characters and the terminator.
    char buf[16];
    qstr last = 0;
    // Interns fresh names until a number above 0x10000 is handed out. From then on a new name lies
    // beyond what 16 bits can hold, the largest such value being 0xffff.
    for (int i = 0; last <= 0x10000; i++) {
        snprintf(buf, sizeof(buf), "qq%d", i);
        last = qstr_from_str(buf);
    }
    // name_after_the_limit has not been interned before, so it receives a number past the limit
    // while the source is parsed. Parsing itself has to succeed; the refusal is expected from the
    // compiler.
    ox_parse_tree_t tree = parse_src("x = 1\nname_after_the_limit = 2", OX_PARSE_FILE_INPUT);
    ox_obj_t exc = catch_raise([&] {
        ox_compiled_module_t cm;
        ox_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &cm);
    });
    ASSERT_NE(exc, OX_OBJ_NULL);
    // The source is valid Python, and accordingly the error is a RuntimeError and not a
    // SyntaxError.
    EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: too many qstrs");
    EXPECT_EQ(tree.chunk, nullptr);
}

// ox_compile makes the module function bound to the current globals.
TEST_F(CompileTest, CompileMakesModuleFunction) {
    // The smallest use of ox_compile: the tree is consumed as with raw code, and the result is a
    // callable object. It is not called here; ProgramsRunAsCPythonRunsThem does that.
    ox_parse_tree_t tree = parse_src("x = 1 + 2", OX_PARSE_FILE_INPUT);
    ox_obj_t fun = ox_compile(&tree, qstr_from_str("<test>"), false);
    EXPECT_EQ(tree.chunk, nullptr);
    EXPECT_TRUE(ox_obj_is_callable(fun));
}

}  // namespace
