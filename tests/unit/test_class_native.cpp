// Classes with a native base (a list, a native test type with properties,
// exceptions), super() and the interpreter's super-method load, and the
// class-building function __build_class__ driven by native body functions.
#include <gtest/gtest.h>

#include "py/objcell.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/oxprint.h"
#include "py/stream.h"
#include "tests/unit/class_test_support.h"

using namespace clstest;

namespace {
ox_obj_t LIST() { return oxtest::type_obj(&ox_type_list); }

// ---- A native test type whose functions check the record they get --------------

struct box_t {
    ox_obj_base_t base;
    ox_obj_t value;
    uint32_t magic;
};
constexpr uint32_t BOX_MAGIC = 0xb0b0b0b0u;
extern const ox_obj_type_t test_type_box;

box_t *box_of(ox_obj_t o) {
    // Any other record here is a layout error: say so loudly.
    if (!ox_obj_is_exact_type(o, &test_type_box) || static_cast<box_t *>(OX_OBJ_TO_PTR(o))->magic != BOX_MAGIC) {
        ox_raise_msg(&ox_type_AssertionError, OX_ERROR_TEXT("not a box record"));
    }
    return static_cast<box_t *>(OX_OBJ_TO_PTR(o));
}

ox_obj_t box_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    box_t *b = ox_obj_malloc(box_t, type);
    b->value = n_args > 0 ? args[0] : ox_const_none;
    b->magic = BOX_MAGIC;
    return OX_OBJ_FROM_PTR(b);
}
ox_obj_t box_get(ox_obj_t self) { return box_of(self)->value; }
OX_DEFINE_CONST_FUN_OBJ_1(box_get_obj, box_get);
ox_obj_t box_set(ox_obj_t self, ox_obj_t v) {
    box_of(self)->value = v;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(box_set_obj, box_set);
OX_DEFINE_CONST_PROPERTY_GETSET(box_value_obj, &box_get_obj, &box_set_obj);
ox_obj_t box_subscr(ox_obj_t self, ox_obj_t, ox_obj_t value) {
    return value == OX_OBJ_SENTINEL ? box_of(self)->value : OX_OBJ_NULL;
}
ox_obj_t box_unary_op(ox_unary_op_t op, ox_obj_t self) {
    return op == OX_UNARY_OP_LEN ? OX_OBJ_NEW_SMALL_INT(box_of(self)->magic & 0xff) : OX_OBJ_NULL;
}
void box_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // no stores
    }
    if (attr == OX_QSTR_value) {
        dest[0] = OX_OBJ_NEW_SMALL_INT(box_of(self)->magic & 0xffff);
        return;
    }
    dest[1] = OX_OBJ_SENTINEL;  // the locals dict answers the rest
}
const ox_rom_map_elem_t box_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_get), OX_ROM_PTR(&box_get_obj)},
    {OX_ROM_QSTR(OX_QSTR_key), OX_ROM_PTR(&box_value_obj)},
};
OX_DEFINE_CONST_DICT(box_locals_dict, box_locals_table);
OX_DEFINE_CONST_OBJ_TYPE(test_type_box, OX_QSTR_object, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, box_make_new,
                         unary_op, box_unary_op, attr, box_attr, subscr, box_subscr, locals_dict, &box_locals_dict);

ox_obj_t BOX() { return oxtest::type_obj(&test_type_box); }

// ---- Native bases ------------------------------------------------------------------

TEST_F(ClassTest, ListBaseWorksOnTheSubObject) {
    ox_obj_t L = make_class("L", {LIST()}, {{"extra", fun("extra")}});
    ox_obj_t l = call(L, {ox_obj_new_list(0, nullptr)});
    call_method(l, "append", {small(1)});
    call_method(l, "append", {small(2)});
    EXPECT_EQ(ox_obj_len(l), small(2));
    EXPECT_EQ(ox_obj_subscr(l, small(1), OX_OBJ_SENTINEL), small(2));
    ox_obj_subscr(l, small(0), small(5));
    EXPECT_EQ(oxtest::repr(l), "[5, 2]");
    EXPECT_TRUE(ox_obj_is_true(l));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(2), l), ox_const_true);
    std::string seen;
    ox_obj_t iter = ox_getiter(l, nullptr);
    for (ox_obj_t x; (x = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        seen += oxtest::repr(x);
    }
    EXPECT_EQ(seen, "52");
    // The sub-object is a plain list; the instance is not one.
    ox_obj_t sub = ox_obj_cast_to_native_base(l, &ox_type_list);
    ASSERT_NE(sub, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_exact_type(sub, &ox_type_list));
    EXPECT_EQ(ox_obj_cast_to_native_base(l, &ox_type_dict), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_cast_to_native_base(sub, &ox_type_list), sub);
    EXPECT_RAISES(ox_obj_get_array(l, nullptr, nullptr), "TypeError: object 'L' isn't a tuple or list");
    call_method(l, "extra");
    EXPECT_EQ(g_args[0], l);
    // Taken from the class, a native method checks what it gets as self
    // (the instance is not a list record).
    ox_obj_t append = getattr(L, "append");
    EXPECT_TRUE(ox_obj_is_exact_type(append, &ox_type_checked_fun));
    EXPECT_RAISES(call(append, {l, small(3)}), "TypeError: self must be of type list, not L");
    call(append, {sub, small(3)});
    EXPECT_EQ(oxtest::repr(l), "[5, 2, 3]");
}

// Operators of a native base: the reflected form puts the native part on
// the right of the plain operator, and an in-place operation that answers
// the native part itself answers the instance.
TEST_F(ClassTest, NativeBaseOperatorsKeepTheInstance) {
    ox_obj_t I = make_class("I", {oxtest::type_obj(&ox_type_int)});
    ox_obj_t i = call(I, {small(5)});
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, i, small(1)), small(6));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, small(1), i), small(6));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_SUBTRACT, small(1), i), small(-4));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, i), small(5));

    ox_obj_t L = make_class("L", {LIST()});
    ox_obj_t one = small(1);
    ox_obj_t l = call(L, {ox_obj_new_list(1, &one)});
    ox_obj_t two = small(2);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, l, ox_obj_new_list(1, &two)), l);
    EXPECT_EQ(oxtest::repr(l), "[1, 2]");
    ox_obj_t zero = small(0);
    EXPECT_EQ(oxtest::repr(ox_binary_op(OX_BINARY_OP_ADD, ox_obj_new_list(1, &zero), l)), "[0, 1, 2]");
    EXPECT_TRUE(ox_obj_is_exact_type(ox_binary_op(OX_BINARY_OP_ADD, l, l), &ox_type_list));
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_SUBTRACT, small(1), l), "TypeError: unsupported types for __sub__: 'int', 'list'");
}

// Only a native base supplies a buffer, from its native part.
TEST_F(ClassTest, BufferComesFromTheNativeBase) {
    ox_obj_t B = make_class("B", {oxtest::type_obj(&ox_type_bytes)});
    ox_obj_t b = call(B, {oxtest::bytes("abc")});
    ox_buffer_info_t info;
    ASSERT_TRUE(ox_get_buffer(b, &info, OX_BUFFER_READ));
    EXPECT_EQ(info.len, 3u);
    EXPECT_EQ(memcmp(info.buf, "abc", 3), 0);
    EXPECT_FALSE(ox_get_buffer(call(make_class("P", {})), &info, OX_BUFFER_READ));
    EXPECT_RAISES(ox_get_buffer(call(make_class("P", {})), &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED),
                  "TypeError: object with buffer protocol required");
}

TEST_F(ClassTest, NativePropertiesAndMethodsGetTheSubObject) {
    ox_obj_t B = make_class("B", {BOX()});
    EXPECT_TRUE(as_type(B)->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    ox_obj_t b = call(B, {small(7)});
    EXPECT_EQ(call_method(b, "get"), small(7));
    EXPECT_EQ(getattr(b, "key"), small(7));  // property of the native base
    setattr(b, "key", small(8));
    EXPECT_EQ(call_method(b, "get"), small(8));
    EXPECT_EQ(getattr(b, "value"), small(0xb0b0));  // served by the native attr slot
    EXPECT_EQ(ox_obj_subscr(b, small(0), OX_OBJ_SENTINEL), small(8));
    EXPECT_EQ(ox_obj_len(b), small(0xb0));
    // Deleting it fails: the record has no deleter.
    EXPECT_RAISES(delattr(b, "key"), "AttributeError: can't set attribute 'key'");
    // super() reaches them with the sub-object too.
    ox_obj_t s = call(oxtest::type_obj(&ox_type_super), {B, b});
    EXPECT_EQ(call_method(s, "get"), small(8));
    EXPECT_EQ(getattr(s, "key"), small(8));
}

TEST_F(ClassTest, SubObjectIsMadeAfterInitWithTheSameArguments) {
    ox_obj_t L = make_class("L", {LIST()}, {{"__init__", fun("init")}});
    ox_obj_t items[2] = {small(1), small(2)};
    ox_obj_t l = call(L, {ox_obj_new_list(2, items)});
    EXPECT_EQ(g_log, "init/2 ");
    EXPECT_EQ(oxtest::repr(l), "[1, 2]");
    // Without __init__ at all, likewise.
    EXPECT_EQ(oxtest::repr(call(make_class("M", {LIST()}), {ox_obj_new_list(2, items)})), "[1, 2]");
}

TEST_F(ClassTest, NativeAccessBeforeTheBaseInitialiserRaises) {
    const char *text = "NotImplementedError: Call super().__init__() before accessing native object.";
    ox_obj_t A = make_class("A", {LIST()}, {{"__init__", fun("init", +[](size_t, const ox_obj_t *a) {
                                                 return call_method(a[0], "append", {OX_OBJ_NEW_SMALL_INT(1)});
                                             })}});
    EXPECT_RAISES(call(A), text);
    ox_obj_t B = make_class("B", {BOX()}, {{"__init__", fun("init", +[](size_t, const ox_obj_t *a) {
                                                return ox_load_attr(a[0], q("key"));
                                            })}});
    EXPECT_RAISES(call(B), text);
    ox_obj_t C = make_class("C", {LIST()}, {{"__init__", fun("init", +[](size_t, const ox_obj_t *a) {
                                                 return ox_obj_len(a[0]);
                                             })}});
    EXPECT_RAISES(call(C), text);
    // Attributes that the native base does not have are still plain misses.
    ox_obj_t D = make_class("D", {LIST()}, {{"__init__", fun("init", +[](size_t, const ox_obj_t *a) {
                                                 ox_store_attr(a[0], q("x"), OX_OBJ_NEW_SMALL_INT(1));
                                                 ox_obj_t dest[2];
                                                 ox_load_method_maybe(a[0], q("nope"), dest);
                                                 EXPECT_EQ(dest[0], OX_OBJ_NULL);
                                                 return ox_const_none;
                                             })}});
    EXPECT_EQ(getattr(call(D), "x"), small(1));
}

// Native code that takes a str or a dict record must not read an instance
// of a user subclass as one: it refuses it instead.
TEST_F(ClassTest, SubclassInstancesAreNotReadAsNativeRecords) {
    ox_obj_t S = make_class("S", {oxtest::type_obj(&ox_type_str)});
    ox_obj_t s = call(S, {str("abc")});
    EXPECT_EQ(oxtest::print_to_string(s), "abc");
    EXPECT_EQ(ox_obj_len(s), small(3));
    EXPECT_RAISES(ox_obj_str_get_qstr(s), "TypeError: can't convert 'S' object to str implicitly");
    ox_obj_t args[3] = {s, ox_const_empty_tuple, make_dict({})};
    EXPECT_RAISES(ox_call_function_n_kw(TYPE(), 3, 0, args), "TypeError: can't convert 'S' object to str implicitly");
    ox_obj_t D = make_class("D", {oxtest::type_obj(&ox_type_dict)});
    ox_obj_t d = call(D);
    ox_obj_subscr(d, qs("k"), small(1));
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_MODULO, str("%(k)s"), d), "TypeError: format needs a dict");
}

// A subclass of a stream type: its methods work on the native stream; the
// stream protocol itself (which would read the instance as a stream record)
// is not offered.
TEST_F(ClassTest, StreamSubclassUsesItsMethodsNotTheProtocol) {
    ox_obj_t S = make_class("S", {oxtest::type_obj(&ox_type_stringio)});
    EXPECT_EQ(as_type(S)->slot_index_protocol, 0);
    ox_obj_t s = call(S);
    call_method(s, "write", {str("ab\ncd")});
    EXPECT_EQ(oxtest::print_to_string(call_method(s, "getvalue")), "ab\ncd");
    call_method(s, "seek", {small(0)});
    ox_obj_t iter = ox_getiter(s, nullptr);
    EXPECT_EQ(oxtest::repr(ox_iternext(iter)), "'ab\\n'");
    EXPECT_RAISES(ox_get_stream_raise(s, OX_STREAM_OP_WRITE), "OSError: stream operation not supported");
}

ox_obj_t g_cls;  // the class whose __init__ calls super().__init__

TEST_F(ClassTest, SuperInitMakesTheSubObjectOnce) {
    g_cls = make_class("L", {LIST()}, {{"__init__", fun("init", +[](size_t, const ox_obj_t *a) {
                                            ox_obj_t s = call(oxtest::type_obj(&ox_type_super), {g_cls, a[0]});
                                            ox_obj_t five = OX_OBJ_NEW_SMALL_INT(5);
                                            call_method(s, "__init__", {ox_obj_new_list(1, &five)});
                                            return call_method(a[0], "append", {OX_OBJ_NEW_SMALL_INT(6)});
                                        })}});
    ox_obj_t l = call(g_cls, {small(1)});  // the argument would not make a list
    EXPECT_EQ(oxtest::repr(l), "[5, 6]");

    // The base initialiser passes keywords on.
    g_cls = make_class("D", {oxtest::type_obj(&ox_type_dict)},
                       {{"__init__", fun("init", +[](size_t, const ox_obj_t *a) {
                             ox_obj_t s = call(oxtest::type_obj(&ox_type_super), {g_cls, a[0]});
                             call_method(s, "__init__", {}, {{"k", OX_OBJ_NEW_SMALL_INT(1)}});
                             return ox_const_none;
                         })}});
    EXPECT_EQ(oxtest::repr(call(g_cls)), "{'k': 1}");
    g_cls = OX_OBJ_NULL;
}

TEST_F(ClassTest, BaseInitialiserRefusesObjectsWithoutASubObject) {
    ox_obj_t wrapper = OX_OBJ_FROM_PTR(&ox_native_base_init_wrapper_obj);
    ox_obj_t L = make_class("L", {LIST()});
    EXPECT_RAISES(call(wrapper, {L}), "TypeError: arg must be user-type");
    EXPECT_RAISES(call(wrapper, {call(make_class("P", {}))}), "TypeError: arg must be user-type");
    EXPECT_RAISES(call(wrapper, {ox_obj_new_list(0, nullptr)}), "TypeError: arg must be user-type");
    // super(L, L).__init__ reaches the wrapper bound to the class.
    ox_obj_t s = call(oxtest::type_obj(&ox_type_super), {L, L});
    EXPECT_RAISES(call_method(s, "__init__"), "TypeError: arg must be user-type");
}

// ---- Exceptions -------------------------------------------------------------------------

ox_obj_t EXC(const ox_obj_type_t *t) { return oxtest::type_obj(t); }

TEST_F(ClassTest, UserExceptionsRaisePrintAndMatch) {
    ox_obj_t E = make_class("E", {EXC(&ox_type_Exception)});
    ox_obj_t F = make_class("F", {E});
    EXPECT_TRUE(ox_obj_is_exception_type(E));
    EXPECT_TRUE(ox_obj_is_exception_type(F));
    ox_obj_t e = call(F, {str("boom")});
    EXPECT_TRUE(ox_obj_is_exception_instance(e));
    EXPECT_FALSE(ox_obj_is_native_exception_instance(e));
    EXPECT_EQ(oxtest::exc_text(e), "F: boom");
    EXPECT_EQ(oxtest::print_to_string(e, PRINT_STR), "boom");
    EXPECT_EQ(oxtest::repr(e), "F('boom',)");
    EXPECT_EQ(oxtest::repr(getattr(e, "args")), "('boom',)");

    ox_obj_t caught = oxtest::catch_raise([&] { nlr_raise(e); });
    EXPECT_EQ(caught, e);
    EXPECT_TRUE(ox_obj_exception_match(caught, E));
    EXPECT_TRUE(ox_obj_exception_match(caught, EXC(&ox_type_Exception)));
    EXPECT_TRUE(ox_obj_exception_match(caught, EXC(&ox_type_BaseException)));
    EXPECT_FALSE(ox_obj_exception_match(caught, EXC(&ox_type_ValueError)));
    ox_obj_t pair[2] = {EXC(&ox_type_KeyError), E};
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, caught, ox_obj_new_tuple(2, pair)), ox_const_true);

    // raise F: the class is instantiated.
    ox_obj_t made = ox_make_raise_obj(F);
    EXPECT_EQ(ox_obj_get_type(made), as_type(F));
    EXPECT_EQ(oxtest::exc_text(made), "F: ");
    // An instance of a class that is not an exception is refused.
    EXPECT_EQ(oxtest::exc_text(ox_make_raise_obj(call(make_class("P", {})))),
              "TypeError: exceptions must derive from BaseException");

    // A subclass of a built-in exception is caught as it.
    ox_obj_t V = make_class("V", {EXC(&ox_type_ValueError)});
    ox_obj_t v = oxtest::catch_raise([&] { nlr_raise(call(V, {small(1)})); });
    EXPECT_TRUE(ox_obj_exception_match(v, EXC(&ox_type_ValueError)));
    EXPECT_EQ(oxtest::exc_text(v), "V: 1");
}

// The message line of an exception is its message form, for which a user
// class is asked for __repr__ (every kind but str is): a user __str__ gives
// str() but not the message line; a user __repr__ replaces the whole line.
TEST_F(ClassTest, UserExceptionMessageLineUsesRepr) {
    ox_obj_t E = make_class("E", {EXC(&ox_type_Exception)},
                            {{"__str__", fun("str", +[](size_t, const ox_obj_t *) { return str("custom"); })}});
    ox_obj_t e = call(E, {str("x")});
    EXPECT_EQ(oxtest::exc_text(e), "E: x");
    EXPECT_EQ(oxtest::print_to_string(e, PRINT_STR), "custom");
    EXPECT_EQ(oxtest::repr(e), "E('x',)");
    ox_obj_t R = make_class("R", {EXC(&ox_type_Exception)},
                            {{"__repr__", fun("repr", +[](size_t, const ox_obj_t *) { return str("rr"); })}});
    ox_obj_t r = call(R, {str("x")});
    EXPECT_EQ(oxtest::exc_text(r), "rr");
    EXPECT_EQ(oxtest::repr(r), "rr");
    // str() finds the native base's printer before the __repr__.
    EXPECT_EQ(oxtest::print_to_string(r, PRINT_STR), "x");
}

void print_to(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

TEST_F(ClassTest, UserExceptionTracebackAndAttributes) {
    ox_obj_t E = make_class("E", {EXC(&ox_type_OSError)}, {{"__init__", fun("init")}});
    ox_obj_t e = call(E, {small(2), str("x")});
    EXPECT_EQ(g_log, "init/3 ");
    // The native part exists although __init__ did not ask for it.
    EXPECT_TRUE(ox_obj_is_exception_instance(e));
    EXPECT_EQ(getattr(e, "errno"), small(2));
    ox_obj_exception_add_traceback(e, q("f.py"), 3, q("g"));
    std::string out;
    ox_print_t print = {&out, print_to};
    ox_obj_print_exception(&print, e);
    EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1) + 1),
              "Traceback (most recent call last):\n  File \"f.py\", line 3, in g\n");
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1, 3), "E: ");
    setattr(e, "__cause__", ox_const_none);  // stored in the instance, not the record
    EXPECT_EQ(getattr(e, "__cause__"), ox_const_none);
    EXPECT_EQ(ox_obj_exception_get_value(e), small(2));
}

// ---- super ------------------------------------------------------------------------------

TEST_F(ClassTest, SuperSearchesTheBases) {
    ox_obj_t A = make_class("A", {}, {{"f", fun("A.f")},
                                      {"p", prop(fun("A.p", +[](size_t, const ox_obj_t *a) { return a[0]; }))},
                                      {"c", classmethod(fun("A.c"))}});
    ox_obj_t B = make_class("B", {A}, {{"f", fun("B.f")}});
    ox_obj_t C = make_class("C", {B}, {{"f", fun("C.f")}});
    ox_obj_t c = call(C);
    ox_obj_t super_t = oxtest::type_obj(&ox_type_super);
    call_method(call(super_t, {C, c}), "f");
    EXPECT_EQ(g_args[0], c);
    call_method(call(super_t, {B, c}), "f");
    EXPECT_EQ(g_log, "B.f/1 A.f/1 ");
    // A property applies to the instance, not to the super object.
    EXPECT_EQ(getattr(call(super_t, {C, c}), "p"), c);
    // Bound to a class, methods come back unbound.
    call(getattr(call(super_t, {C, C}), "f"), {c});
    EXPECT_EQ(g_args[0], c);
    call_method(call(super_t, {C, C}), "c");
    EXPECT_EQ(g_args[0], C);
    // __init__ of a plain class ends at object's.
    EXPECT_EQ(call_method(call(super_t, {C, c}), "__init__"), ox_const_none);
    EXPECT_RAISES(getattr(call(super_t, {C, c}), "zz"), "AttributeError: 'super' object has no attribute 'zz'");
    EXPECT_RAISES(setattr(call(super_t, {C, c}), "f", small(1)), "AttributeError: can't set attribute 'f'");

    char expected[96];
    snprintf(expected, sizeof(expected), "<super: <class 'B'>, <C object at %p>>", OX_OBJ_TO_PTR(c));
    EXPECT_EQ(oxtest::print_to_string(call(super_t, {B, c})), expected);

    EXPECT_RAISES(call(super_t, {small(1), c}), "TypeError: first argument to super() must be type");
    EXPECT_RAISES(call(super_t, {C, call(A)}), "TypeError: ");
    EXPECT_RAISES(call(super_t, {C}), "TypeError: function takes 2 positional arguments but 1 were given");
}

TEST_F(ClassTest, LoadSuperMethod) {
    ox_obj_t A = make_class("A", {}, {{"f", fun("A.f")}});
    ox_obj_t B = make_class("B", {A}, {{"f", fun("B.f")}});
    ox_obj_t b = call(B);
    // (super, class, self) on the value stack becomes (method, self); the
    // arguments are pushed after that.
    ox_obj_t stack[3] = {oxtest::type_obj(&ox_type_super), B, b};
    ox_load_super_method(q("f"), stack);
    EXPECT_EQ(stack[1], b);
    stack[2] = small(5);
    ox_call_method_n_kw(1, 0, stack);
    EXPECT_EQ(g_log, "A.f/2 ");
    EXPECT_EQ(g_args[1], small(5));
    ox_obj_t bad[3] = {OX_OBJ_NULL, A, small(1)};
    EXPECT_RAISES(ox_load_super_method(q("f"), bad), "TypeError: ");
    ox_obj_t missing[3] = {OX_OBJ_NULL, B, b};
    EXPECT_RAISES(ox_load_super_method(q("g"), missing), "AttributeError: 'super' object has no attribute 'g'");
}

// ---- __build_class__ --------------------------------------------------------------------

ox_obj_t build_class(std::initializer_list<ox_obj_t> args) {
    return call(OX_OBJ_FROM_PTR(&ox_builtin___build_class___obj), args);
}

ox_obj_t g_cell;

TEST_F(ClassTest, BuildClassRunsTheBodyInFreshLocals) {
    ox_obj_dict_t *locals_before = OX_STATE_THREAD(dict_locals);
    ox_obj_t body = fun("body", +[](size_t, const ox_obj_t *) {
        EXPECT_NE(OX_STATE_THREAD(dict_locals), OX_STATE_THREAD(dict_globals));
        ox_store_name(q("x"), OX_OBJ_NEW_SMALL_INT(1));
        ox_store_name(q("m"), fun("m"));
        return ox_const_none;
    });
    ox_obj_t K = build_class({body, qs("K")});
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), locals_before);
    EXPECT_EQ(oxtest::repr(K), "<class 'K'>");
    EXPECT_EQ(getattr(K, "x"), small(1));
    call_method(call(K), "m");
    EXPECT_EQ(g_log, "body/0 m/1 ");
    EXPECT_EQ(oxtest::repr(getattr(K, "__bases__")), "(<class 'object'>,)");

    ox_obj_t K2 = build_class({body, qs("K2"), K});
    EXPECT_EQ(oxtest::repr(getattr(K2, "__bases__")), "(<class 'K'>,)");
    EXPECT_EQ(getattr(K2, "x"), small(1));
    EXPECT_RAISES(build_class({body}), "TypeError: function missing 1 required positional arguments");
}

TEST_F(ClassTest, BuildClassFillsTheClassCell) {
    g_cell = ox_obj_new_cell(OX_OBJ_NULL);
    ox_obj_t body = fun("body", +[](size_t, const ox_obj_t *) { return g_cell; });
    ox_obj_t K = build_class({body, qs("K")});
    EXPECT_EQ(ox_obj_cell_get(g_cell), K);
    g_cell = OX_OBJ_NULL;
}

// A body that raises leaves the locals as they were, so that the code around
// the class statement does not go on storing names into the class dict.
TEST_F(ClassTest, BuildClassRestoresLocalsWhenTheBodyRaises) {
    ox_obj_dict_t *locals_before = OX_STATE_THREAD(dict_locals);
    ox_obj_t body = fun("body", +[](size_t, const ox_obj_t *) -> ox_obj_t {
        ox_store_name(q("x"), OX_OBJ_NEW_SMALL_INT(1));
        ox_raise_ValueError(OX_ERROR_TEXT("in body"));
    });
    EXPECT_RAISES(build_class({body, qs("K")}), "ValueError: in body");
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), locals_before);
}

TEST_F(ClassTest, BuildClassCallsTheClassOfTheFirstBase) {
    // The first base is an instance of M, so M(name, bases, dict) is called.
    ox_obj_t M = make_class("M", {}, {{"__new__", fun("new", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(3)))}});
    ox_obj_t m = call(getattr(OBJECT(), "__new__"), {M});
    ox_obj_t body = fun("body");
    EXPECT_EQ(build_class({body, qs("K"), m}), small(3));
    EXPECT_EQ(g_log, "body/0 new/4 ");
    EXPECT_EQ(g_args[0], M);
    EXPECT_EQ(g_args[1], qs("K"));
    EXPECT_TRUE(ox_obj_is_exact_type(g_args[2], &ox_type_tuple));
    EXPECT_TRUE(ox_obj_is_dict_or_ordereddict(g_args[3]));
}

}  // namespace
