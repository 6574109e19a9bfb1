// User classes through the C++ interface: type(name, bases, dict), the class
// record, class attributes, the lookup order, instance creation, instance
// attributes with properties, descriptors and the attribute hooks, every
// special-method route, isinstance/issubclass and __set_name__.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "py/objfloat.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "tests/unit/class_test_support.h"

using namespace clstest;

namespace {

// The slot-index bytes of a type record, in field order.
std::vector<int> slot_indices(const ox_obj_type_t *t) {
    // memcpy copies the index bytes out of the record, which depends on the OX_SLOT_NUM index
    // fields being consecutive one-byte members that start at slot_index_make_new. A reordered,
    // widened or added field changes what the vectors in ClassRecordHasFixedSlots have to hold.
    uint8_t bytes[OX_SLOT_NUM];
    memcpy(bytes, reinterpret_cast<const uint8_t *>(t) + offsetof(ox_obj_type_t, slot_index_make_new), OX_SLOT_NUM);
    return std::vector<int>(bytes, bytes + OX_SLOT_NUM);
}

// ---- type() and the class record ---------------------------------------------

TEST_F(ClassTest, TypeCallForms) {
    // The number of arguments picks the form: one argument asks for the type of an object, three
    // make a class, and two fit neither form, so the count is refused before the values matter.
    EXPECT_EQ(call(TYPE(), {small(5)}), oxtest::type_obj(&ox_type_int));
    EXPECT_RAISES(call(TYPE(), {small(1), small(2)}), "TypeError: type takes 1 or 3 arguments");
    // C++ has no zero-length arrays, so a one-element array supplies the pointer while the length
    // 0 passed with it makes the list empty.
    ox_obj_t no_items[1] = {};
    // Bases not a tuple, dict not a dict, a base that is not a class: no text.
    EXPECT_RAISES(call(TYPE(), {qs("A"), ox_obj_new_list(0, no_items), make_dict({})}), "TypeError: ");
    EXPECT_RAISES(call(TYPE(), {qs("A"), ox_const_empty_tuple, ox_obj_new_list(0, no_items)}), "TypeError: ");
    EXPECT_RAISES(make_class("A", {small(1)}), "TypeError: ");
    EXPECT_RAISES(make_class("A", {oxtest::type_obj(&ox_type_NoneType)}),
                  "TypeError: type 'NoneType' isn't an acceptable base type");
    // list and dict are both native types with their own storage, and an instance can carry the
    // storage of just one native base.
    EXPECT_RAISES(make_class("X", {oxtest::type_obj(&ox_type_list), oxtest::type_obj(&ox_type_dict)}),
                  "TypeError: multiple bases have instance lay-out conflict");
}

// The order of the three classes matters here. A's record is read after B and C were made from it,
// so its flags carry the extra subclassed bit, while C, which nothing derives from, shows the bare
// value.
TEST_F(ClassTest, ClassRecordHasFixedSlots) {
    ox_obj_t A = make_class("A", {});
    ox_obj_t B = make_class("B", {A});
    ox_obj_t C = make_class("C", {A, B});
    const ox_obj_type_t *a = as_type(A);
    EXPECT_EQ(a->base.type, &ox_type_type);
    EXPECT_EQ(a->name, q("A"));
    EXPECT_EQ(a->flags, 0x021c | OX_TYPE_FLAG_IS_SUBCLASSED);
    EXPECT_EQ(as_type(C)->flags, 0x021c);
    // Index bytes in field order: make_new .. buffer, protocol, parent,
    // locals_dict. Only a class with bases has the parent slot.
    const std::vector<int> without_bases = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 10};
    // An index byte of n means that the value sits in slots[n - 1], and 0 means that the slot is
    // absent. With bases, locals_dict has index 10 and is in slots[9], and parent has index 11 and
    // is in slots[10]. Because parent comes last, a class without bases can leave it out and
    // locals_dict keeps its place.
    const std::vector<int> with_bases = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11, 10};
    EXPECT_EQ(slot_indices(a), without_bases);
    EXPECT_EQ(slot_indices(as_type(B)), with_bases);
    EXPECT_EQ(slot_indices(as_type(C)), with_bases);
    // These have to stand in the order of the index bytes: fixed[0] belongs to index 1, make_new,
    // and fixed[8] to index 9, the buffer slot. The casts give the function pointers the type that
    // the slots are compared as.
    const void *fixed[] = {
        reinterpret_cast<const void *>(ox_obj_instance_make_new),
        reinterpret_cast<const void *>(ox_obj_instance_print),
        reinterpret_cast<const void *>(ox_obj_instance_call),
        reinterpret_cast<const void *>(ox_obj_instance_unary_op),
        reinterpret_cast<const void *>(ox_obj_instance_binary_op),
        reinterpret_cast<const void *>(ox_obj_instance_attr),
        reinterpret_cast<const void *>(ox_obj_instance_subscr),
        reinterpret_cast<const void *>(ox_obj_instance_getiter),
        reinterpret_cast<const void *>(ox_obj_instance_get_buffer),
    };
    // The message prints i + 1, so a failure shows the index byte and not the array position.
    for (size_t i = 0; i < OX_ARRAY_SIZE(fixed); i++) {
        EXPECT_EQ(a->slots[i], fixed[i]) << "slot " << i + 1;
    }
    // The parent slot has two shapes. A single base is stored directly, as in B, while several
    // bases are stored as a tuple, as in C, so code that reads the slot has to check for a tuple
    // first.
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT_RAW(as_type(B), parent), OX_OBJ_TO_PTR(A));
    ox_obj_t parent = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(as_type(C), parent));
    ASSERT_TRUE(ox_obj_is_exact_type(parent, &ox_type_tuple));
    EXPECT_EQ(oxtest::repr(parent), "(<class 'A'>, <class 'B'>)");
    // A is subclassed now; C, with no subclass, is not.
    EXPECT_TRUE(as_type(A)->flags & OX_TYPE_FLAG_IS_SUBCLASSED);
    EXPECT_FALSE(as_type(C)->flags & OX_TYPE_FLAG_IS_SUBCLASSED);
    EXPECT_EQ(oxtest::repr(A), "<class 'A'>");
}

TEST_F(ClassTest, ClassAttributes) {
    // B and D have no members of their own, so reading x on B shows that class attributes are also
    // searched for in the bases.
    ox_obj_t A = make_class("A", {}, {{"x", small(1)}});
    ox_obj_t B = make_class("B", {A});
    ox_obj_t D = make_class("D", {B, A});
    EXPECT_EQ(oxtest::print_to_string(getattr(A, "__name__")), "A");
    EXPECT_TRUE(ox_obj_is_str(getattr(A, "__name__")));
    // A class made with no bases still reports object as its base, although its record has no
    // parent slot. Only object itself reports an empty tuple.
    EXPECT_EQ(oxtest::repr(getattr(OBJECT(), "__bases__")), "()");
    EXPECT_EQ(oxtest::repr(getattr(A, "__bases__")), "(<class 'object'>,)");
    EXPECT_EQ(oxtest::repr(getattr(B, "__bases__")), "(<class 'A'>,)");
    EXPECT_EQ(oxtest::repr(getattr(D, "__bases__")), "(<class 'B'>, <class 'A'>)");
    EXPECT_EQ(getattr(B, "x"), small(1));

    // __dict__ is a read-only copy.
    ox_obj_t d = getattr(A, "__dict__");
    // d was taken while A had the single member x. The later store of y goes to the class and
    // leaves d at length 1.
    EXPECT_EQ(ox_obj_dict_get(d, qs("x")), small(1));
    EXPECT_RAISES(ox_obj_dict_store(d, qs("y"), small(2)), "TypeError: ");
    setattr(A, "y", small(2));
    EXPECT_EQ(getattr(A, "y"), small(2));
    EXPECT_EQ(ox_obj_dict_len(d), 1u);
    // A native class's constant dict is given as it is.
    EXPECT_TRUE(ox_obj_dict_get_map(getattr(oxtest::type_obj(&ox_type_object), "__dict__"))->is_fixed);

    // The first delete removes the y stored above. The second finds nothing to remove and reports
    // it with the same text as a refused store, so the message alone does not tell the two cases
    // apart.
    delattr(A, "y");
    EXPECT_FALSE(hasattr(A, "y"));
    EXPECT_RAISES(delattr(A, "y"), "AttributeError: can't set attribute 'y'");
    EXPECT_RAISES(getattr(A, "nope"), "AttributeError: type object 'A' has no attribute 'nope'");
    EXPECT_RAISES(setattr(oxtest::type_obj(&ox_type_int), "x", small(1)), "AttributeError: can't set attribute 'x'");
}

TEST_F(ClassTest, CallingClassesAndNativeClassAttributes) {
    // Not every class can be called to make an instance: NoneType has no way to create one and the
    // call raises.
    EXPECT_RAISES(call(oxtest::type_obj(&ox_type_NoneType)), "TypeError: can't create 'NoneType' instances");
    EXPECT_EQ(oxtest::repr(getattr(oxtest::type_obj(&ox_type_int), "__bases__")), "(<class 'object'>,)");
    EXPECT_EQ(oxtest::print_to_string(getattr(oxtest::type_obj(&ox_type_int), "__name__")), "int");
    // A native method taken from its class is a checked function.
    ox_obj_t upper = getattr(oxtest::type_obj(&ox_type_str), "upper");
    EXPECT_RAISES(call(upper, {small(1)}), "TypeError: self must be of type str, not int");
    EXPECT_EQ(oxtest::print_to_string(call(upper, {str("ab")})), "AB");
    EXPECT_RAISES(call(OBJECT(), {small(1)}), "TypeError: function takes 0 positional arguments but 1 were given");
    // object's __init__ can be called by hand with just the instance and gives None, which suits a
    // subclass that passes the call on.
    EXPECT_EQ(call(getattr(OBJECT(), "__init__"), {call(OBJECT())}), ox_const_none);
}

TEST_F(ClassTest, PropertyCopiesWithOneAccessorReplaced) {
    // Each step returns a new property with one accessor swapped and the others carried over: p0
    // has the getter, p1 adds a setter, p2 adds a deleter, and p3 puts None in place of the
    // getter.
    ox_obj_t getter = fun("g", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(1)));
    ox_obj_t p0 = prop(getter);
    ox_obj_t p1 = call_method(p0, "setter", {fun("s")});
    ox_obj_t p2 = call_method(p1, "deleter", {fun("d")});
    ox_obj_t p3 = call_method(p2, "getter", {ox_const_none});
    size_t n;
    // The accessors come back as an array in the order getter, setter, deleter, with None for one
    // that is not set. That is why index 1 of p0 is None further down, while indexes 1 and 2 of p2
    // are not.
    const ox_obj_t *a = ox_obj_property_get(p2, &n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(a[0], getter);
    EXPECT_NE(a[1], ox_const_none);
    EXPECT_NE(a[2], ox_const_none);
    EXPECT_EQ(ox_obj_property_get(p0, &n)[1], ox_const_none);  // the original is unchanged
    EXPECT_EQ(ox_obj_property_get(p3, &n)[0], ox_const_none);
    // p3 still counts as a property although its getter is None, so the read ends in an error
    // about the property and does not hand back the property object or report a missing name.
    ox_obj_t A = make_class("A", {}, {{"p", p3}});
    EXPECT_RAISES(getattr(call(A), "p"), "AttributeError: unreadable attribute");
    ox_obj_t B = make_class("B", {A});
    // super(B, instance) starts looking after B and finds p in A. The property rules have to hold
    // on this route as well, hence the same error.
    EXPECT_RAISES(getattr(call(oxtest::type_obj(&ox_type_super), {B, call(B)}), "p"),
                  "AttributeError: unreadable attribute");
    // doc may be given by keyword; it is dropped.
    EXPECT_TRUE(ox_obj_is_exact_type(call(oxtest::type_obj(&ox_type_property), {}, {{"doc", str("d")}}),
                                     &ox_type_property));
}

// A method defined in A and in C is found in A for D(B, C) with B(A), C(A):
// depth first, unlike the C3 order.
TEST_F(ClassTest, LookupIsDepthFirstLeftToRight) {
    // The search for f goes D, B, A and stops there, before C is looked at, although C is a direct
    // base of D. The name g exists in C alone, so its search passes D, B and A first and then
    // reaches C.
    ox_obj_t A = make_class("A", {}, {{"f", fun("A.f")}});
    ox_obj_t B = make_class("B", {A});
    ox_obj_t C = make_class("C", {A}, {{"f", fun("C.f")}, {"g", fun("C.g")}});
    ox_obj_t D = make_class("D", {B, C});
    ox_obj_t d = call(D);
    call_method(d, "f");
    call_method(d, "g");
    EXPECT_EQ(g_log, "A.f/1 C.g/1 ");
    // object is left out of the search, also when named as a base.
    ox_obj_t E = make_class("E", {OBJECT(), A});
    // object does have an __init__, as its direct use elsewhere shows, but the lookup skips
    // object, so the instance of E reports none. The search then goes on to A, where f is found.
    EXPECT_FALSE(hasattr(call(E), "__init__"));
    call_method(call(E), "f");
    EXPECT_EQ(g_log, "A.f/1 C.g/1 A.f/1 ");
}

// ---- Creating instances --------------------------------------------------------

TEST_F(ClassTest, InitGetsTheArgumentsAndMustReturnNone) {
    // The unary + turns the captureless lambda into a plain function pointer, which is what the
    // helper takes. The lambda reads a[1] without a check, so this class has to be called with at
    // least one positional argument.
    ox_obj_t A = make_class("A", {}, {{"__init__", fun("init", +[](size_t, const ox_obj_t *a) -> ox_obj_t {
                                           ox_store_attr(a[0], q("x"), a[1]);
                                           return ox_const_none;
                                       })}});
    // Keyword arguments follow the positional ones as name and value pairs. Here the call arrives
    // as (self, 1, "k", 2), which makes the count 4 in the log and puts the key at index 2 and its
    // value at index 3.
    ox_obj_t a = call(A, {small(1)}, {{"k", small(2)}});
    EXPECT_EQ(g_log, "init/4 ");
    EXPECT_EQ(g_args[0], a);
    EXPECT_EQ(g_args[2], qs("k"));
    EXPECT_EQ(g_args[3], small(2));
    EXPECT_EQ(getattr(a, "x"), small(1));

    // A result other than None is refused after __init__ has run, and the error names the type of
    // what came back.
    ox_obj_t R = make_class("R", {}, {{"__init__", fun("init", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(1)))}});
    EXPECT_RAISES(call(R), "TypeError: __init__() should return None, not 'int'");
}

TEST_F(ClassTest, NewIsAStaticMethodAndMayReplaceTheInstance) {
    // __new__ returns 7, which is not an instance of A. The call gives back the 7 unchanged and
    // leaves __init__ out, since there is no instance of A to set up.
    ox_obj_t A = make_class("A", {}, {{"__new__", fun("new", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(7)))},
                                      {"__init__", fun("init")}});
    // The plain function was wrapped in place.
    ox_obj_t raw = ox_obj_dict_get(OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(as_type(A), locals_dict)), qs("__new__"));
    // The raw entry is read from the class's own dictionary because an attribute read would unwrap
    // the staticmethod and hide whether the wrapping took place.
    EXPECT_TRUE(ox_obj_is_exact_type(raw, &ox_type_staticmethod));
    EXPECT_EQ(call(A, {small(3)}), small(7));
    EXPECT_EQ(g_log, "new/2 ");  // (cls, 3), and no __init__
    EXPECT_EQ(g_args[0], A);

    // object.__new__ makes the instance; then __init__ runs.
    ox_obj_t B = make_class("B", {}, {{"__new__", fun("new", +[](size_t, const ox_obj_t *a) -> ox_obj_t {
                                           return call(getattr(OBJECT(), "__new__"), {a[0]});
                                       })},
                                      {"__init__", fun("init")}});
    // The log is shared by the whole test and still holds the entry from A, so it is emptied
    // before the order of the next two calls is compared.
    g_log.clear();
    ox_obj_t b = call(B, {small(3)});
    EXPECT_EQ(ox_obj_get_type(b), as_type(B));
    // Both methods get the argument 3 next to their first argument, (cls, 3) and then (self, 3).
    // __new__ hands on the class alone, so what object.__new__ receives has no effect on the
    // arguments of __init__.
    EXPECT_EQ(g_log, "new/2 init/2 ");
    // object.__new__ builds instances of user classes. A native class such as int has a different
    // layout and is turned away.
    EXPECT_RAISES(call(getattr(OBJECT(), "__new__"), {oxtest::type_obj(&ox_type_int)}),
                  "TypeError: __new__ arg must be a user-type");
}

// ---- Instance attributes -----------------------------------------------------------

TEST_F(ClassTest, InstanceMembers) {
    ox_obj_t A = make_class("A", {}, {{"x", small(1)}});
    ox_obj_t a = call(A);
    EXPECT_EQ(getattr(a, "x"), small(1));
    setattr(a, "x", small(2));  // shadows the class member
    EXPECT_EQ(getattr(a, "x"), small(2));
    EXPECT_EQ(getattr(A, "x"), small(1));
    EXPECT_EQ(getattr(a, "__class__"), A);

    // __dict__ is a snapshot.
    ox_obj_t snap = getattr(a, "__dict__");
    // The snapshot holds the instance's own members, so the value is the 2 stored on a and not the
    // 1 of the class. It is fixed, and the y added afterwards does not appear in it.
    EXPECT_EQ(oxtest::repr(snap), "{'x': 2}");
    EXPECT_RAISES(ox_obj_dict_store(snap, qs("y"), small(3)), "TypeError: ");
    setattr(a, "y", small(3));
    EXPECT_EQ(ox_obj_dict_len(snap), 1u);

    // Deleting works on the instance's own members. The first delete uncovers the class member, so
    // x reads as 1 again. The second fails even though x can still be read, because the class
    // member is out of reach of a delete through the instance.
    delattr(a, "x");
    EXPECT_EQ(getattr(a, "x"), small(1));
    EXPECT_RAISES(delattr(a, "x"), "AttributeError: can't set attribute 'x'");
    EXPECT_RAISES(getattr(a, "zz"), "AttributeError: 'A' object has no attribute 'zz'");
}

// This built-in takes exactly one argument, which makes it a test for binding: had the instance
// been put in front, the call in MemberConversion would carry two arguments and could not give the
// length 3.
ox_obj_t native_len_of(ox_obj_t o) { return ox_obj_len(o); }
OX_DEFINE_CONST_FUN_OBJ_1(native_len_obj, native_len_of);

TEST_F(ClassTest, MemberConversion) {
    // The kind of member decides the first argument: a plain function gets the instance, a
    // classmethod gets the class, and a built-in or a staticmethod gets nothing added.
    ox_obj_t A = make_class("A", {}, {{"m", fun("m")},
                                      {"native", OX_OBJ_FROM_PTR(&native_len_obj)},
                                      {"s", staticmethod(fun("s"))},
                                      {"c", classmethod(fun("c"))}});
    ox_obj_t a = call(A);
    call_method(a, "m", {small(5)});
    EXPECT_EQ(g_nargs, 2u);
    EXPECT_EQ(g_args[0], a);
    // A built-in function stored in a class is not bound.
    EXPECT_EQ(call_method(a, "native", {str("abc")}), small(3));
    call_method(a, "s", {small(5)});
    EXPECT_EQ(g_nargs, 1u);
    // A classmethod receives A both when it is reached through the instance and when it is reached
    // through the class.
    call_method(a, "c");
    EXPECT_EQ(g_args[0], A);
    call_method(A, "c");
    EXPECT_EQ(g_args[0], A);
    // Looked up on the class a function is not bound.
    call(getattr(A, "m"), {a});
    EXPECT_EQ(g_args[0], a);
    EXPECT_EQ(g_log, "m/2 s/1 c/1 c/1 m/1 ");
}

// The getter reads _x and not x, since asking for x would start the property again. The lookup
// leaves dest[0] null when the name is missing and does not raise, and the getter then answers 42.
// So x reads as 42 before the first store and as 5 after 5 was stored.
ox_obj_t get_x(size_t, const ox_obj_t *a) {
    ox_obj_t v = OX_OBJ_NULL;
    ox_obj_t dest[2];
    ox_load_method_maybe(a[0], q("_x"), dest);
    v = dest[0];
    return v != OX_OBJ_NULL ? v : OX_OBJ_NEW_SMALL_INT(42);
}

TEST_F(ClassTest, Properties) {
    // The setter writes under the name _x, which has no property, through object.__setattr__, so
    // the store lands in the instance's members and does not come back to this setter. get_x finds
    // the value there.
    ox_obj_t P = make_class("P", {}, {{"x", prop(fun("get", get_x), fun("set", +[](size_t, const ox_obj_t *a) -> ox_obj_t {
                                                     ox_obj_t members_store[3] = {a[0], qs("_x"), a[1]};
                                                     call(getattr(OBJECT(), "__setattr__"),
                                                          {members_store[0], members_store[1], members_store[2]});
                                                     return ox_const_none;
                                                 }),
                                                 fun("del"))},
                                      {"ro", prop(fun("get_ro", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(1))))},
                                      {"wo", prop(ox_const_none, fun("set_wo"))}});
    // The flag is set when a class has members that need more than a plain lookup, here the
    // properties. Attribute access on the instances depends on it to notice them.
    EXPECT_TRUE(as_type(P)->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    ox_obj_t p = call(P);
    EXPECT_EQ(getattr(p, "x"), small(42));
    EXPECT_EQ(g_args[0], p);
    setattr(p, "x", small(5));
    EXPECT_EQ(getattr(p, "x"), small(5));
    delattr(p, "x");
    // The counts follow from the arguments: the getter and deleter get the instance alone, and the
    // setter gets the instance and the value.
    EXPECT_EQ(g_log, "get/1 set/2 get/1 del/1 ");
    EXPECT_EQ(getattr(p, "ro"), small(1));
    // Without a setter or a deleter the property refuses the store and the delete. It does not
    // fall back to making a member on the instance.
    EXPECT_RAISES(setattr(p, "ro", small(2)), "AttributeError: can't set attribute 'ro'");
    EXPECT_RAISES(delattr(p, "ro"), "AttributeError: can't set attribute 'ro'");
    EXPECT_RAISES(getattr(p, "wo"), "AttributeError: unreadable attribute");
    // The class gives the property itself.
    EXPECT_TRUE(ox_obj_is_exact_type(getattr(P, "ro"), &ox_type_property));
    // A member of the instance comes before the property.
    call(getattr(OBJECT(), "__setattr__"), {p, qs("ro"), small(9)});
    // setattr was refused above, yet this store succeeded: object.__setattr__ writes to the
    // members of the instance and does not ask the property.
    EXPECT_EQ(getattr(p, "ro"), small(9));
}

TEST_F(ClassTest, Descriptors) {
    // The three methods are on Desc, and they take effect when an instance of Desc is a member of
    // another class, which is the role of d in C.
    ox_obj_t Desc = make_class("Desc", {}, {{"__get__", fun("get", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(11)))},
                                            {"__set__", fun("set")},
                                            {"__delete__", fun("del")}});
    ox_obj_t d = call(Desc);
    ox_obj_t C = make_class("C", {}, {{"attr", d}});
    EXPECT_TRUE(as_type(C)->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    ox_obj_t c = call(C);
    EXPECT_EQ(getattr(c, "attr"), small(11));
    // The read calls __get__ with (descriptor, instance, class), which is (d, c, C). The store
    // calls __set__ with (d, c, 1) and the delete calls __delete__ with (d, c), so the log counts
    // are 3, 3 and 2.
    EXPECT_EQ(g_args[0], d);
    EXPECT_EQ(g_args[1], c);
    EXPECT_EQ(g_args[2], C);
    setattr(c, "attr", small(1));
    EXPECT_EQ(g_args[2], small(1));
    delattr(c, "attr");
    EXPECT_EQ(g_log, "get/3 set/3 del/2 ");
    EXPECT_FALSE(hasattr(c, "zz"));
    // A class without such members keeps the plain path.
    EXPECT_FALSE(as_type(make_class("Plain", {}, {{"f", fun("f")}, {"x", small(1)}}))->flags &
                 OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
}

// A class stored as a class member is returned as it is, even when it has
// descriptor methods (those apply to its instances).
TEST_F(ClassTest, AClassMemberIsNotADescriptor) {
    ox_obj_t Desc = make_class("Desc", {}, {{"__get__", fun("get", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(11)))},
                                            {"__set__", fun("set")}});
    // The property p is there to put Outer on the path for special accessors. Without it, Outer
    // would take the plain path and the test would not show that this path leaves a member class
    // alone.
    ox_obj_t Outer = make_class("Outer", {}, {{"Inner", Desc}, {"p", prop(fun("get"))}});
    ox_obj_t o = call(Outer);
    EXPECT_EQ(getattr(o, "Inner"), Desc);
    // __set__ is not called, so the store makes a member on the instance, and that member then
    // hides the class member Inner. The empty log confirms that neither descriptor method ran.
    setattr(o, "Inner", small(1));
    EXPECT_EQ(getattr(o, "Inner"), small(1));
    EXPECT_EQ(g_log, "");
    // Without other special members the class takes the plain path.
    EXPECT_FALSE(as_type(make_class("Outer2", {}, {{"Inner", Desc}}))->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
}

TEST_F(ClassTest, GetattrOnlyForMissingNames) {
    // The hook returns the name it was given, so the result shows which name reached it.
    ox_obj_t G = make_class("G", {}, {{"y", small(1)}, {"__getattr__", fun("ga", +[](size_t, const ox_obj_t *a) {
                                                          return a[1];
                                                      })}});
    ox_obj_t g = call(G);
    EXPECT_EQ(getattr(g, "y"), small(1));
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(getattr(g, "zz"), qs("zz"));
    EXPECT_EQ(g_log, "ga/2 ");
    // This hook would answer for any name. If the runtime's own checks for these methods went
    // through it, g would look like a descriptor or a class with attribute hooks. The log has to
    // stay at the single entry from zz.
    for (const char *name : {"__get__", "__set__", "__delete__", "__set_name__", "__setattr__",
                             "__delattr__"}) {
        EXPECT_FALSE(hasattr(g, name)) << name;
    }
    EXPECT_EQ(g_log, "ga/2 ");
}

// A __getattr__ that asks for the missing name again recurses natively; the
// stack check ends it with an exception instead of a stack overflow.
TEST_F(ClassTest, RecursiveGetattrHitsTheStackLimit) {
    ox_obj_t G = make_class("G", {}, {{"__getattr__", fun("", +[](size_t, const ox_obj_t *a) {
                                           // The hook receives the name as a string object, while
                                           // ox_load_attr takes the interned name, so it is
                                           // converted back before the lookup is repeated.
                                           return ox_load_attr(a[0], ox_obj_qstr_value(a[1]));
                                       })}});
    ox_obj_t g = call(G);
    EXPECT_RAISES(getattr(g, "zz"), "RuntimeError: maximum recursion depth exceeded");
}

TEST_F(ClassTest, SetattrAndDelattrHooks) {
    // Both hooks just log the call. Whatever changes on s in this test therefore comes from the
    // object methods and not from the hooks.
    ox_obj_t S = make_class("S", {}, {{"__setattr__", fun("sa")}, {"__delattr__", fun("da")}});
    EXPECT_TRUE(as_type(S)->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    ox_obj_t s = call(S);
    setattr(s, "x", small(1));
    EXPECT_EQ(g_args[1], qs("x"));
    EXPECT_EQ(g_args[2], small(1));
    EXPECT_FALSE(hasattr(s, "x"));  // the hook did not store it
    // object.__setattr__ goes past the hook and writes to the instance, which gives a hook a way
    // to store without calling itself. The later plain delete reaches the hook alone, so x still
    // reads as 2 until object.__delattr__ removes it.
    call(getattr(OBJECT(), "__setattr__"), {s, str("x"), small(2)});
    EXPECT_EQ(getattr(s, "x"), small(2));
    delattr(s, "x");
    EXPECT_EQ(getattr(s, "x"), small(2));
    call(getattr(OBJECT(), "__delattr__"), {s, qs("x")});
    EXPECT_FALSE(hasattr(s, "x"));
    // There were two stores and two deletes, but just one of each went through a hook.
    EXPECT_EQ(g_log, "sa/3 da/2 ");

    ox_obj_t setattr_fn = getattr(OBJECT(), "__setattr__");
    // The direct route still checks its arguments: the receiver has to be an instance of a user
    // class, the name has to be a string, and deleting a name that is not there is an error.
    EXPECT_RAISES(call(setattr_fn, {small(5), qs("x"), small(1)}), "TypeError: arg must be user-type");
    EXPECT_RAISES(call(setattr_fn, {s, small(5), small(1)}), "TypeError: ");
    EXPECT_RAISES(call(getattr(OBJECT(), "__delattr__"), {s, qs("nope")}), "AttributeError: no such attribute");
}

TEST_F(ClassTest, SpecialAccessorsAfterSubclassing) {
    // B has to exist before the stores below, because having a subclass is what makes them fail.
    // A2 takes the same kind of store after its creation, gains the flag from it, and hands the
    // flag on to a subclass made later.
    ox_obj_t A = make_class("A", {});
    make_class("B", {A});
    EXPECT_RAISES(setattr(A, "p", prop(fun("get"))),
                  "AttributeError: can't add special method to already-subclassed class");
    EXPECT_RAISES(setattr(A, "__setattr__", fun("sa")),
                  "AttributeError: can't add special method to already-subclassed class");
    setattr(A, "f", fun("f"));  // a plain function is fine
    ox_obj_t A2 = make_class("A2", {});
    setattr(A2, "p", prop(fun("get", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(4)))));
    EXPECT_TRUE(as_type(A2)->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    EXPECT_EQ(getattr(call(A2), "p"), small(4));
    // The flag is inherited.
    EXPECT_TRUE(as_type(make_class("B2", {A2}))->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
}

// ---- Special methods -----------------------------------------------------------------

TEST_F(ClassTest, UnaryOperators) {
    struct Case {
        ox_unary_op_t op;
        const char *method;
    };
    const Case cases[] = {
        {OX_UNARY_OP_POSITIVE, "__pos__"},
        {OX_UNARY_OP_NEGATIVE, "__neg__"},
        {OX_UNARY_OP_INVERT, "__invert__"},
        {OX_UNARY_OP_ABS, "__abs__"},
    };
    // The class is made anew for each operator with that one method, so an operator sent to the
    // wrong method fails the test and is not answered by a neighbour. The log is emptied first
    // because it runs on through the loop.
    for (const Case &c : cases) {
        g_log.clear();
        ox_obj_t A = make_class("A", {}, {{c.method, fun(c.method, CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(5)))}});
        ox_obj_t a = call(A);
        EXPECT_EQ(ox_unary_op(c.op, a), small(5)) << c.method;
        EXPECT_EQ(g_log, std::string(c.method) + "/1 ");
        EXPECT_EQ(g_args[0], a);
    }
    ox_obj_t plain = call(make_class("Q", {}));
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_NEGATIVE, plain), "TypeError: unsupported type for __neg__: 'Q'");
    // An object with neither __bool__ nor __len__ counts as true. Asking for its length has two
    // forms: ox_obj_len_maybe gives null when there is none, and ox_obj_len raises.
    EXPECT_TRUE(ox_obj_is_true(plain));
    EXPECT_EQ(ox_obj_len_maybe(plain), OX_OBJ_NULL);
    EXPECT_RAISES(ox_obj_len(plain), "TypeError: object of type 'Q' has no len()");
}

TEST_F(ClassTest, TruthLengthAndConversions) {
    ox_obj_t F = make_class("F", {}, {{"__bool__", fun("b", CLS_RETURNS(ox_const_false))}});
    EXPECT_FALSE(ox_obj_is_true(call(F)));
    // A __bool__ giving an int is taken by its truth (the caller reads only
    // True and False).
    ox_obj_t I = make_class("I", {}, {{"__bool__", fun("b", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(1)))}});
    EXPECT_TRUE(ox_obj_is_true(call(I)));
    // Without __bool__ the truth comes from __len__: 0 is false and 3 is true.
    ox_obj_t L0 = make_class("L0", {}, {{"__len__", fun("l", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(0)))}});
    EXPECT_FALSE(ox_obj_is_true(call(L0)));
    ox_obj_t L3 = make_class("L3", {}, {{"__len__", fun("l", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(3)))}});
    EXPECT_EQ(ox_obj_len(call(L3)), small(3));
    EXPECT_TRUE(ox_obj_is_true(call(L3)));
    // A __len__ giving a non-int does not reach the caller as a small int.
    ox_obj_t LS = make_class("LS", {}, {{"__len__", fun("l", CLS_RETURNS(OX_OBJ_NEW_QSTR(OX_QSTR_object)))}});
    EXPECT_RAISES(ox_obj_len(call(LS)), "TypeError: can't convert str to int");

    // The two results differ on purpose, 7 and 2.5, so that a conversion through the wrong method
    // would show. 2.5 has an exact binary form, so the floats can be compared for equality.
    ox_obj_t N = make_class("N", {}, {{"__int__", fun("i", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(7)))},
                                      {"__float__", fun("f", +[](size_t, const ox_obj_t *) {
                                           return ox_obj_new_float(2.5f);
                                       })}});
    ox_obj_t n = call(N);
    EXPECT_EQ(ox_obj_get_int(n), 7);
    EXPECT_EQ(ox_obj_get_float(n), 2.5f);
    ox_obj_t BadInt = make_class("BadInt", {}, {{"__int__", fun("i", CLS_RETURNS(OX_OBJ_NEW_QSTR(OX_QSTR_object)))}});
    EXPECT_RAISES(ox_obj_get_int(call(BadInt)), "TypeError: ");
    // F has __bool__, but truth does not stand in for a number: without __int__ the conversion
    // raises.
    EXPECT_RAISES(ox_obj_get_int(call(F)), "TypeError: can't convert F to int");
}

TEST_F(ClassTest, HashRules) {
    // Neither __eq__ nor __hash__: identity.
    ox_obj_t a = call(make_class("A", {}));
    ox_obj_t h = ox_unary_op(OX_UNARY_OP_HASH, a);
    EXPECT_EQ(h, ox_unary_op(OX_UNARY_OP_HASH, a));
    EXPECT_NE(h, ox_unary_op(OX_UNARY_OP_HASH, call(make_class("A", {}))));
    // __eq__ alone: unhashable.
    ox_obj_t E = make_class("E", {}, {{"__eq__", fun("eq", CLS_RETURNS(ox_const_true))}});
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, call(E)), "TypeError: unsupported type for __hash__: 'E'");
    // __hash__ = None: unhashable too.
    ox_obj_t HN = make_class("HN", {}, {{"__hash__", ox_const_none}});
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, call(HN)), "TypeError: unsupported type for __hash__: 'HN'");
    // __hash__ and __eq__: usable as dict keys; equal instances meet.
    ox_obj_t H = make_class("H", {}, {{"__hash__", fun("h", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(12345)))},
                                      {"__eq__", fun("eq", CLS_RETURNS(ox_const_true))}});
    // The two instances are different objects with the same hash, 12345, and __eq__ answers true.
    // The value stored under h1 is therefore found with h2.
    ox_obj_t h1 = call(H);
    ox_obj_t h2 = call(H);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, h1), small(12345));
    ox_obj_t d = make_dict({});
    ox_obj_dict_store(d, h1, small(1));
    EXPECT_EQ(ox_obj_dict_get(d, h2), small(1));
    // A hash beyond the small-int range is truncated to one.
    ox_obj_t HB = make_class("HB", {}, {{"__hash__", fun("h", +[](size_t, const ox_obj_t *) {
                                              // 3 shifted left by 40 is 3298534883328, which needs
                                              // 42 bits, more than a 32-bit object word can hold.
                                              // The check looks at the kind of the result and not
                                              // at its value, since the value depends on the width
                                              // of a small int.
                                              return ox_binary_op(OX_BINARY_OP_LSHIFT, OX_OBJ_NEW_SMALL_INT(3),
                                                                  OX_OBJ_NEW_SMALL_INT(40));
                                          })}});
    EXPECT_TRUE(ox_obj_is_small_int(ox_unary_op(OX_UNARY_OP_HASH, call(HB))));
}

TEST_F(ClassTest, BinaryOperators) {
    struct Case {
        ox_binary_op_t op;
        const char *method;
    };
    // Equality, inequality and containment are not in this table. Their results are treated
    // differently or their operands are swapped, and they have a test of their own.
    const Case cases[] = {
        {OX_BINARY_OP_ADD, "__add__"},       {OX_BINARY_OP_SUBTRACT, "__sub__"}, {OX_BINARY_OP_MULTIPLY, "__mul__"},
        {OX_BINARY_OP_TRUE_DIVIDE, "__truediv__"}, {OX_BINARY_OP_FLOOR_DIVIDE, "__floordiv__"},
        {OX_BINARY_OP_MODULO, "__mod__"},    {OX_BINARY_OP_POWER, "__pow__"},    {OX_BINARY_OP_AND, "__and__"},
        {OX_BINARY_OP_OR, "__or__"},         {OX_BINARY_OP_XOR, "__xor__"},      {OX_BINARY_OP_LSHIFT, "__lshift__"},
        {OX_BINARY_OP_RSHIFT, "__rshift__"}, {OX_BINARY_OP_MAT_MULTIPLY, "__matmul__"},
        {OX_BINARY_OP_DIVMOD, "__divmod__"}, {OX_BINARY_OP_LESS, "__lt__"},      {OX_BINARY_OP_MORE, "__gt__"},
        {OX_BINARY_OP_LESS_EQUAL, "__le__"}, {OX_BINARY_OP_MORE_EQUAL, "__ge__"},
        {OX_BINARY_OP_INPLACE_ADD, "__iadd__"}, {OX_BINARY_OP_INPLACE_SUBTRACT, "__isub__"},
    };
    for (const Case &c : cases) {
        g_log.clear();
        ox_obj_t A = make_class("A", {}, {{c.method, fun(c.method, CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(1)))}});
        ox_obj_t a = call(A);
        EXPECT_EQ(ox_binary_op(c.op, a, small(2)), small(1)) << c.method;
        EXPECT_EQ(g_log, std::string(c.method) + "/2 ");
        EXPECT_EQ(g_args[0], a);
        EXPECT_EQ(g_args[1], small(2));
    }
    // Reflected: the right operand's __radd__ gets (self, left).
    ox_obj_t R = make_class("R", {}, {{"__radd__", fun("radd", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(3)))}});
    ox_obj_t r = call(R);
    g_log.clear();
    // The int on the left has no answer for an R, so the right operand is asked. It gets itself
    // first and the left operand second, the reverse of how the expression is written.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, small(1), r), small(3));
    EXPECT_EQ(g_args[0], r);
    EXPECT_EQ(g_args[1], small(1));
    // In-place without __iadd__ uses __add__ (__imul__ has no name at all).
    ox_obj_t P = make_class("P", {}, {{"__add__", fun("add", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(4)))},
                                      {"__mul__", fun("mul", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(5)))}});
    ox_obj_t p = call(P);
    // P has neither in-place method, so both operators fall back to the plain ones, 4 from __add__
    // and 5 from __mul__. The log shows that one call was made for each.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, p, small(1)), small(4));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, p, small(1)), small(5));
    EXPECT_EQ(g_log, "radd/2 add/2 mul/2 ");
    // NotImplemented lets the reflected form answer, else the error names
    // the operator as written.
    ox_obj_t NI = make_class("NI", {}, {{"__add__", fun("ni", CLS_RETURNS(ox_const_notimplemented))}});
    // __add__ of NI declines with NotImplemented, and then __radd__ of r is tried and gives 3.
    // With an int on the right nobody answers, and NotImplemented itself must not come out as the
    // result, so the error is raised.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, call(NI), r), small(3));
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_ADD, call(NI), small(1)), "TypeError: unsupported types for __add__: 'NI', 'int'");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_SUBTRACT, p, small(1)), "TypeError: unsupported types for __sub__: 'P', 'int'");
}

TEST_F(ClassTest, EqualityAndContainment) {
    // The method returns the int 0 and not False, so the checks can tell a result passed through
    // from one turned into a bool.
    ox_obj_t E = make_class("E", {}, {{"__eq__", fun("eq", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(0)))}});
    ox_obj_t e = call(E);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, e, small(1)), small(0));  // == returns the result as is
    // There is no __ne__ here, so != takes the truth of the __eq__ result and inverts it: 0 is
    // false, which gives True.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, e, small(1)), ox_const_true);
    // The same instance is equal to itself only if __eq__ says so.
    EXPECT_FALSE(ox_obj_equal(e, e));
    ox_obj_t NE = make_class("NE", {}, {{"__ne__", fun("ne", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(7)))}});
    // With __ne__ defined, its result 7 comes back as it is and is not made into a bool.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, call(NE), small(1)), small(7));
    // No __eq__: identity.
    ox_obj_t a = call(make_class("A", {}));
    EXPECT_TRUE(ox_obj_equal(a, a));
    EXPECT_FALSE(ox_obj_equal(a, call(make_class("A", {}))));

    ox_obj_t C = make_class("C", {}, {{"__contains__", fun("c", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(5)))}});
    ox_obj_t c = call(C);
    // The container is the right operand, so the method gets (c, 1). Its result 5 is turned into
    // True, unlike a result of ==, which is passed through.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(1), c), ox_const_true);
    EXPECT_EQ(g_args[0], c);
    EXPECT_EQ(g_args[1], small(1));
    // The error is about iteration because an object without __contains__ is searched by iterating
    // over it, and that is the step that fails.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_IN, small(1), a), "TypeError: 'A' object isn't iterable");
}

TEST_F(ClassTest, Subscription) {
    // Storing and deleting return 9 here so that the checks below can show the result being
    // dropped in favour of None.
    ox_obj_t S = make_class("S", {}, {{"__getitem__", fun("get", +[](size_t, const ox_obj_t *a) { return a[1]; })},
                                      {"__setitem__", fun("set", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(9)))},
                                      {"__delitem__", fun("del", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(9)))}});
    ox_obj_t s = call(S);
    // The third argument picks the operation: OX_OBJ_SENTINEL reads, OX_OBJ_NULL deletes, and a
    // real object is the value to store. Mixing up the two markers would turn a read into a
    // delete.
    EXPECT_EQ(ox_obj_subscr(s, small(3), OX_OBJ_SENTINEL), small(3));
    EXPECT_EQ(ox_obj_subscr(s, small(4), small(5)), ox_const_none);
    EXPECT_EQ(g_args[1], small(4));
    EXPECT_EQ(g_args[2], small(5));
    EXPECT_EQ(ox_obj_subscr(s, small(6), OX_OBJ_NULL), ox_const_none);
    EXPECT_EQ(g_args[1], small(6));
    EXPECT_EQ(g_log, "get/2 set/3 del/2 ");
    ox_obj_t a = call(make_class("A", {}));
    EXPECT_RAISES(ox_obj_subscr(a, small(0), OX_OBJ_SENTINEL), "TypeError: 'A' object isn't subscriptable");
    EXPECT_RAISES(ox_obj_subscr(a, small(0), small(1)), "TypeError: 'A' object doesn't support item assignment");
    EXPECT_RAISES(ox_obj_subscr(a, small(0), OX_OBJ_NULL), "TypeError: 'A' object doesn't support item deletion");
}

TEST_F(ClassTest, CallAndCallable) {
    ox_obj_t C = make_class("C", {}, {{"__call__", fun("call", CLS_RETURNS(OX_OBJ_NEW_SMALL_INT(9)))}});
    ox_obj_t c = call(C);
    // The arguments reach __call__ in the same layout as they reach __init__: self, 1, "k", 2,
    // which is a count of 4.
    EXPECT_EQ(call(c, {small(1)}, {{"k", small(2)}}), small(9));
    EXPECT_EQ(g_log, "call/4 ");
    EXPECT_EQ(g_args[0], c);
    EXPECT_TRUE(ox_obj_is_callable(c));
    EXPECT_TRUE(ox_obj_instance_is_callable(c));
    ox_obj_t a = call(make_class("A", {}));
    // Both checks have to look for __call__ in the class. The instance type has a call slot in its
    // record either way, so the slot alone would make a look callable.
    EXPECT_FALSE(ox_obj_is_callable(a));
    EXPECT_FALSE(ox_obj_instance_is_callable(a));
    EXPECT_RAISES(call(a), "TypeError: 'A' object isn't callable");
}

// An iterator class counting 0, 1, 2 in its member n.
ox_obj_t counter_next(size_t, const ox_obj_t *a) {
    // On a new instance n is found in the class, with the value 0. The store below makes a member
    // on the instance, so the class keeps its 0 and another instance starts from 0 again.
    ox_obj_t n = ox_load_attr(a[0], q("n"));
    if (n == OX_OBJ_NEW_SMALL_INT(3)) {
        ox_raise_StopIteration(OX_OBJ_NULL);
    }
    // n still holds the old value after the store, so the calls return 0, 1 and 2 while the member
    // moves to 1, 2 and 3. The next call finds 3 and raises.
    ox_store_attr(a[0], q("n"), ox_binary_op(OX_BINARY_OP_ADD, n, OX_OBJ_NEW_SMALL_INT(1)));
    return n;
}

TEST_F(ClassTest, Iteration) {
    ox_obj_t It = make_class("It", {}, {{"n", small(0)},
                                        {"__iter__", fun("iter", +[](size_t, const ox_obj_t *a) { return a[0]; })},
                                        {"__next__", fun("next", counter_next)}});
    ox_obj_t it = call(It);
    ox_obj_t iter = ox_getiter(it, nullptr);
    EXPECT_EQ(iter, it);
    std::string seen;
    // The end arrives as the value OX_OBJ_STOP_ITERATION and not as an exception: the
    // StopIteration raised in counter_next has been turned into that marker. It has to be compared
    // before x is used.
    for (ox_obj_t x; (x = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        seen += oxtest::repr(x);
    }
    EXPECT_EQ(seen, "012");
    // `in` falls back to iteration and equality.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(1), call(It)), ox_const_true);
    // A fresh instance is needed because a finished counter would yield nothing. The search sees
    // 0, 1 and 2, none equal to 7, and the end of the iteration gives False.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(7), call(It)), ox_const_false);
    // Only __getitem__: the index iterator, up to the IndexError.
    ox_obj_t G = make_class("G", {}, {{"__getitem__", fun("gi", +[](size_t, const ox_obj_t *a) -> ox_obj_t {
                                           // Small ints carry their value in the object word, so
                                           // comparing the words compares the numbers. Indexes 0
                                           // and 1 come back as items, and the IndexError for
                                           // index 2 is taken as the end and does not reach the
                                           // caller.
                                           if (a[1] == OX_OBJ_NEW_SMALL_INT(2)) {
                                               ox_raise_IndexError(nullptr);
                                           }
                                           return a[1];
                                       })}});
    ox_obj_t giter = ox_getiter(call(G), nullptr);
    EXPECT_EQ(ox_iternext(giter), small(0));
    EXPECT_EQ(ox_iternext(giter), small(1));
    EXPECT_EQ(ox_iternext(giter), OX_OBJ_STOP_ITERATION);
    EXPECT_RAISES(ox_getiter(call(make_class("A", {})), nullptr), "TypeError: 'A' object isn't iterable");
    EXPECT_RAISES(ox_iternext(call(make_class("A", {}))), "TypeError: 'A' object isn't an iterator");
}

TEST_F(ClassTest, Printing) {
    ox_obj_t SR = make_class("SR", {}, {{"__str__", fun("s", +[](size_t, const ox_obj_t *) { return str("s"); })},
                                        {"__repr__", fun("r", +[](size_t, const ox_obj_t *) { return str("r"); })}});
    ox_obj_t sr = call(SR);
    EXPECT_EQ(oxtest::print_to_string(sr, PRINT_STR), "s");
    EXPECT_EQ(oxtest::print_to_string(sr, PRINT_REPR), "r");
    ox_obj_t R = make_class("R", {}, {{"__repr__", fun("r", +[](size_t, const ox_obj_t *) { return str("r"); })}});
    // Without __str__ the str form falls back to __repr__.
    EXPECT_EQ(oxtest::print_to_string(call(R), PRINT_STR), "r");
    // The result is printed in str form.
    ox_obj_t I = make_class("I", {}, {{"__repr__", fun("r", CLS_RETURNS(OX_OBJ_NEW_QSTR(OX_QSTR_object)))}});
    // The method returns a string, and printing it in repr form would put quotes around it. The
    // expected text has none, even though repr was asked for.
    EXPECT_EQ(oxtest::print_to_string(call(I), PRINT_REPR), "object");
    ox_obj_t a = call(make_class("A", {}));
    char expected[64];
    // The default text holds the address of the instance, which differs from run to run, so the
    // expected text is built from the same pointer.
    snprintf(expected, sizeof(expected), "<A object at %p>", OX_OBJ_TO_PTR(a));
    EXPECT_EQ(oxtest::print_to_string(a, PRINT_REPR), expected);
    EXPECT_RAISES(oxtest::print_to_string(a, PRINT_JSON), "TypeError: can't convert A to json");
}

TEST_F(ClassTest, IsinstanceAndIssubclass) {
    ox_obj_t A = make_class("A", {});
    ox_obj_t B = make_class("B", {A});
    ox_obj_t C = make_class("C", {});
    // A is not a direct base of D. It is reached through B, the second base, after C has been
    // searched without a match.
    ox_obj_t D = make_class("D", {C, B});
    ox_obj_t isinstance = OX_OBJ_FROM_PTR(&ox_builtin_isinstance_obj);
    ox_obj_t issubclass = OX_OBJ_FROM_PTR(&ox_builtin_issubclass_obj);
    ox_obj_t d = call(D);
    ox_obj_t int_t = oxtest::type_obj(&ox_type_int);
    struct Case {
        ox_obj_t obj;
        ox_obj_t classinfo;
        bool expected;
    };
    // A stands second in the tuple, so for d the first entry fails and the check has to go on to
    // the next. For 5 the first entry matches at once.
    ox_obj_t a_or_int[2] = {int_t, A};
    ox_obj_t int_or_object[2] = {int_t, OBJECT()};
    const Case cases[] = {
        {d, D, true},
        {d, A, true},
        {d, C, true},
        {call(A), B, false},
        {d, ox_obj_new_tuple(2, a_or_int), true},
        {small(5), ox_obj_new_tuple(2, a_or_int), true},
        {small(5), ox_obj_new_tuple(2, int_or_object), true},
        {str("x"), ox_obj_new_tuple(2, int_or_object), true},
        {str("x"), ox_const_empty_tuple, false},
        {d, OBJECT(), true},
    };
    for (const Case &c : cases) {
        // True and False are single objects, so comparing with ox_obj_new_bool also shows that the
        // result is a real bool.
        EXPECT_EQ(call(isinstance, {c.obj, c.classinfo}), ox_obj_new_bool(c.expected)) << oxtest::repr(c.classinfo);
    }
    EXPECT_EQ(call(issubclass, {D, A}), ox_const_true);
    EXPECT_EQ(call(issubclass, {A, D}), ox_const_false);
    // object counts as a base here although A's record has no parent slot and attribute lookup
    // leaves object out.
    EXPECT_EQ(call(issubclass, {A, OBJECT()}), ox_const_true);
    EXPECT_RAISES(call(issubclass, {small(5), int_t}), "TypeError: issubclass() arg 1 must be a class");
    EXPECT_RAISES(call(isinstance, {small(5), small(5)}),
                  "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
}

TEST_F(ClassTest, SetNameIsCalledOnceTheClassExists) {
    ox_obj_t SN = make_class("SN", {}, {{"__set_name__", fun("sn", +[](size_t, const ox_obj_t *a) -> ox_obj_t {
                                             // The owner is a finished class already.
                                             EXPECT_TRUE(ox_obj_is_exact_type(a[1], &ox_type_type));
                                             // The member other comes after attr in the
                                             // dictionary. Reading it from inside the callback
                                             // shows that the members are in place before the
                                             // first __set_name__ call.
                                             EXPECT_EQ(ox_load_attr(a[1], q("other")), OX_OBJ_NEW_SMALL_INT(1));
                                             return ox_const_none;
                                         })}});
    ox_obj_t d = call(SN);
    ox_obj_t C = make_class("C", {}, {{"attr", d}, {"other", small(1)}});
    // The int member has no __set_name__ and is passed over, so there is one call, with (d, C,
    // "attr").
    EXPECT_EQ(g_log, "sn/3 ");
    EXPECT_EQ(g_args[0], d);
    EXPECT_EQ(g_args[1], C);
    EXPECT_EQ(g_args[2], qs("attr"));
}

// A fixed dictionary, such as another class's __dict__, is not changed by
// the class made from it (object's own dict is constant data).
TEST_F(ClassTest, FixedDictGivenToType) {
    ox_obj_t object_dict = getattr(OBJECT(), "__dict__");
    ox_obj_t args[3] = {qs("B"), ox_const_empty_tuple, object_dict};
    // type is called directly because make_class takes a list of members, and this test needs a
    // particular fixed dictionary to be the third argument.
    ox_obj_t B = ox_call_function_n_kw(TYPE(), 3, 0, args);
    EXPECT_NE(OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(as_type(B), locals_dict)), object_dict);
    // The new class works on its own copy, so the wrapping of __new__ and other changes during
    // creation do not write to the constant data of object.
    EXPECT_TRUE(ox_obj_is_exact_type(ox_obj_dict_get(object_dict, qs("__new__")), &ox_type_staticmethod));

    ox_obj_t A = make_class("A", {}, {{"m", fun("m")}});
    ox_obj_t a_dict = getattr(A, "__dict__");
    ox_obj_t args2[3] = {qs("C"), ox_const_empty_tuple, a_dict};
    ox_obj_t C = ox_call_function_n_kw(TYPE(), 3, 0, args2);
    setattr(C, "x", small(1));  // the class's dict is writable
    EXPECT_EQ(getattr(C, "x"), small(1));
    // The store on C went to C's copy. Had the dictionary been shared, x would now show up on A as
    // well.
    EXPECT_FALSE(hasattr(A, "x"));
}

}  // namespace

namespace {

// A deep hierarchy of classes with several bases is searched recursively;
// the stack check turns a depth beyond the stack into RuntimeError.
class DeepClassTest : public ClassTest {
   protected:
    // This replaces the setup of ClassTest and does not call it, so it has to start the VM and
    // empty the shared log itself. The larger memory leaves room for the many classes made below.
    void SetUp() override {
        oxtest::vm_start(4 * 1024 * 1024, 4096);
        g_log.clear();
    }
};

// Stacked diamonds: D_i(B_i, C_i) with B_i(D_i-1) and C_i(D_i-1). A search
// that went down every path would visit the bottom 2^40 times; each class is
// searched once, in the same depth-first order.
TEST_F(DeepClassTest, StackedDiamondsAreSearchedOncePerClass) {
    // The native base list sits at the very bottom, so append and the length below have to find it
    // through all 40 levels.
    ox_obj_t bottom = make_class("Bottom", {oxtest::type_obj(&ox_type_list)}, {{"f", fun("bottom.f")}});
    ox_obj_t d = bottom;
    // Each round adds three classes, which makes 121 with Bottom, while the number of paths from
    // the top down to Bottom doubles each time. A search that forgot where it had been would in
    // practice not finish.
    for (int i = 0; i < 40; i++) {
        ox_obj_t b = make_class("B", {d});
        ox_obj_t c = make_class("C", {d}, i == 0 ? Members{{"f", fun("C0.f")}} : Members{});
        d = make_class("D", {b, c});
    }
    ox_obj_t inst = call(d);
    // A missing name is the costly case, since no match ends the search early. The negative
    // subclass checks further down put the same load on the walk over the bases.
    EXPECT_FALSE(hasattr(inst, "missing"));
    call_method(inst, "f");
    EXPECT_EQ(g_log, "bottom.f/1 ");  // depth first: the bottom comes before C0
    call_method(inst, "append", {small(1)});
    EXPECT_EQ(ox_obj_len(inst), small(1));
    EXPECT_FALSE(ox_obj_is_subclass_fast(d, oxtest::type_obj(&ox_type_dict)));
    EXPECT_TRUE(ox_obj_is_subclass_fast(d, oxtest::type_obj(&ox_type_list)));
    EXPECT_EQ(call(OX_OBJ_FROM_PTR(&ox_builtin_isinstance_obj), {inst, oxtest::type_obj(&ox_type_int)}), ox_const_false);
}

TEST_F(DeepClassTest, DeepHierarchiesStopAtTheStackLimit) {
    // The limit is set relative to the stack already in use, so the test has the same 24 KiB to
    // spend however deep the test runner has called. The small amount brings the error after few
    // levels.
    ox_stack_set_limit(ox_stack_usage() + 24 * 1024);
    ox_obj_t other = make_class("O", {});
    ox_obj_t cls = make_class("C", {});
    ox_obj_t exc = OX_OBJ_NULL;
    size_t depth = 0;
    // The bound of 5000 ends the loop if the stack check never fires, and the assertion after the
    // loop then reports it.
    for (; depth < 5000 && exc == OX_OBJ_NULL; depth++) {
        exc = oxtest::catch_raise([&] {
            // The second base makes the parent a tuple, which is the case that is searched
            // recursively.
            ox_obj_t next = make_class("C", {cls, other});
            // Every level is searched on the way to a missing name.
            EXPECT_FALSE(hasattr(call(next), "missing"));
            // The fast check does not treat object as a base and answers false, unlike
            // issubclass(). With no match to find, it has to walk the whole hierarchy.
            EXPECT_EQ(ox_obj_is_subclass_fast(next, OBJECT()), false);
            // This comes last, so cls moves on just when making the class and both searches went
            // through without an exception.
            cls = next;
        });
    }
    ASSERT_NE(exc, OX_OBJ_NULL) << "no limit reached at depth " << depth;
    EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: maximum recursion depth exceeded");
    // depth also counts the round that failed. A value of 21 means that 20 levels worked and the
    // next one hit the limit, so the check would catch a limit that strikes far too early.
    EXPECT_GT(depth, 20u);
    // The small limit is lifted again so that the work after this test body does not run into it.
    ox_stack_set_limit(256 * 1024);
}

}  // namespace
