// Runtime operations through the C++ interface: operators and their fast
// paths, calls with * and **, unpacking, iteration, attribute lookup and
// binding, names, resuming native iterators, import helpers and raising.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "py/lexer.h"
#include "py/objboundmeth.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::print_to_string;
using oxtest::list_of;
using oxtest::tuple_of;
using oxtest::VmTest;
using oxtest::q;
using oxtest::small;
using oxtest::str;
using oxtest::repr;

namespace {

// A float as the handle keeps it (two low mantissa bits refilled).
float packed(float f) { return ox_obj_float_get(ox_obj_new_float(f)); }

// ---- Test types ----------------------------------------------------------
// Test types are named with qstrs the firmware already has; the names only
// show up in messages.

// An iterable with nothing but a getiter: yields 0 .. n-1.
struct count_t {
    // The base with the type pointer is the first member here and in the other test structs, so a
    // pointer to the object is also a pointer to its base. The casts in the slot functions and the
    // generic object code both depend on that order.
    ox_obj_base_t base;
    ox_int_t n;
};
// State of one walk over a count_t: cur is the value handed out next and n the exclusive end. It
// is laid over the iterator buffer in count_getiter, so its size is limited by that buffer.
struct count_it_t {
    ox_obj_base_t base;
    ox_int_t cur;
    ox_int_t n;
};

// Hands out cur and then advances it, so n = 2 gives 0, 1 and then the stop sentinel. At the end
// cur is left alone, which means that further calls keep returning the sentinel. With n zero or
// negative the first call already stops.
ox_obj_t count_it_next(ox_obj_t self_in) {
    auto self = static_cast<count_it_t *>(OX_OBJ_TO_PTR(self_in));
    return self->cur < self->n ? small(self->cur++) : OX_OBJ_STOP_ITERATION;
}

}  // namespace

// The flag says that the iter slot holds the next function itself and not a getiter. An object of
// this type is therefore its own iterator, which IterationProtocols checks by calling ox_getiter
// on one.
OX_DEFINE_CONST_OBJ_TYPE(test_type_count_it, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, iter, count_it_next);

namespace {

// Builds the iterator inside the buffer it is given and allocates nothing, so the result is valid
// only as long as that buffer. It writes through iter_buf without testing it and so relies on
// ox_getiter to supply storage even when the caller of ox_getiter passed nullptr.
ox_obj_t count_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    // A field added to count_it_t could make it larger than the buffer; this stops the build
    // instead of letting the writes below run past the end.
    static_assert(sizeof(count_it_t) <= sizeof(ox_obj_iter_buf_t));
    auto it = reinterpret_cast<count_it_t *>(iter_buf);
    it->base.type = &test_type_count_it;
    it->cur = 0;
    // The bound is copied into the iterator, so the walk needs nothing more from the count_t, and
    // two walks over the same object don't disturb each other.
    it->n = static_cast<count_t *>(OX_OBJ_TO_PTR(self_in))->n;
    return OX_OBJ_FROM_PTR(it);
}

}  // namespace

// With iter as the only slot the runtime can't learn a length or index the object. That forces the
// general paths: `in` by iteration, unpacking item by item, and * arguments whose number is
// unknown until the iterator stops.
OX_DEFINE_CONST_OBJ_TYPE(test_type_count, OX_QSTR_range, OX_TYPE_FLAG_NONE, iter, count_getiter);

namespace {

// The bound has to be filled in right after the allocation, as count_getiter reads it unchecked. A
// bound of 0 gives the empty iterable used for empty * expansions.
ox_obj_t new_count(ox_int_t n) {
    auto o = ox_obj_malloc(count_t, &test_type_count);
    o->n = n;
    return OX_OBJ_FROM_PTR(o);
}

// A number type that answers only + and reflected +, with (op, other).
ox_obj_t num_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    (void)lhs;
    // The answer holds the operator number that was asked, so a test can tell which step of the
    // dispatch reached this type. For a reflected call this object is lhs and the other operand is
    // rhs: 1 + num arrives as REVERSE_ADD with rhs 1 and gives (42, 1).
    if (op == OX_BINARY_OP_ADD || op == OX_BINARY_OP_REVERSE_ADD) {
        return tuple_of({small(op), rhs});
    }
    // OX_OBJ_NULL means "not answered". It makes the dispatch go on to its next fallback and, when
    // none is left, raise the TypeError for unsupported types.
    return OX_OBJ_NULL;
}

// Converts to float 10.0, so float's reflected operators can answer it.
ox_obj_t num_unary_op(ox_unary_op_t op, ox_obj_t) {
    // All other operators are declined, BOOL, LEN and COMPLEX_MAYBE among them.
    // UnaryOpFallbacksAndErrors uses this to see what the runtime does with each kind of
    // unanswered operator.
    return op == OX_UNARY_OP_FLOAT_MAYBE ? ox_obj_new_float(10.0f) : OX_OBJ_NULL;
}

}  // namespace

// There is no iter slot and no locals, so the type can't be iterated either. Its name shows up as
// 'value' in the expected messages.
OX_DEFINE_CONST_OBJ_TYPE(test_type_num, OX_QSTR_value, OX_TYPE_FLAG_NONE, binary_op, num_binary_op, unary_op,
                         num_unary_op);

namespace {

// The object has no state beyond its type, so only the base is allocated.
ox_obj_t new_num() { return OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, &test_type_num)); }

// A mapping that is not a dict: keys() and __getitem__ over a dict it holds.
struct mapping_t {
    ox_obj_base_t base;
    // Has to be a real dict, since mapping_keys walks its hash table directly.
    ox_obj_t dict;
};

// Collects the keys by walking the slots of the dict's table, so they come in table order. The
// list only gathers them, because their number isn't tracked separately; the caller gets a tuple.
ox_obj_t mapping_keys(ox_obj_t self_in) {
    ox_map_t *map = ox_obj_dict_get_map(static_cast<mapping_t *>(OX_OBJ_TO_PTR(self_in))->dict);
    ox_obj_t keys = ox_obj_new_list(0, nullptr);
    // The loop runs to alloc and not to used: filled slots may have empty ones between them, and
    // stopping after `used` slots could miss keys.
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            ox_obj_list_append(keys, map->table[i].key);
        }
    }
    // A tuple, so that iterating the keys needs nothing of lists.
    size_t n;
    // Receives a pointer to the list's own items, so the list must not be changed between this
    // call and the building of the tuple.
    ox_obj_t *items;
    ox_obj_list_get(keys, &n, &items);
    return ox_obj_new_tuple(n, items);
}

// Looks the key up in the held dict, so the values seen through the mapping are the dict's current
// ones.
ox_obj_t mapping_getitem(ox_obj_t self_in, ox_obj_t key) {
    return ox_obj_dict_get(static_cast<mapping_t *>(OX_OBJ_TO_PTR(self_in))->dict, key);
}

OX_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
OX_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);
const ox_rom_map_elem_t mapping_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_keys), OX_ROM_PTR(&mapping_keys_obj)},
    {OX_ROM_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&mapping_getitem_obj)},
};
OX_DEFINE_CONST_DICT(mapping_locals, mapping_locals_table);

}  // namespace

// Only the locals are given, with no subscr, iter or binary_op slot. A ** argument of this type
// therefore has to go through the keys and __getitem__ methods instead of any shortcut meant for
// dicts.
OX_DEFINE_CONST_OBJ_TYPE(test_type_mapping, OX_QSTR_map, OX_TYPE_FLAG_NONE, locals_dict, &mapping_locals);

namespace {

// Stores the handle of the dict, so later changes to that dict show through the mapping.
ox_obj_t new_mapping(ox_obj_t dict) {
    auto o = ox_obj_malloc(mapping_t, &test_type_mapping);
    o->dict = dict;
    return OX_OBJ_FROM_PTR(o);
}

// A native type with an attr slot, methods, static and class methods and
// properties of all three record sizes.
struct thing_t {
    ox_obj_base_t base;
    // Read by two routes: thing_attr returns it for the name count, and thing_double returns twice
    // its value, which shows that the right self was passed.
    ox_int_t value;
    // The one cell behind all four property records. A value stored through one property is
    // therefore seen through the others, which PropertiesOfNativeTypes makes use of.
    ox_obj_t stored;
};

// An unchecked cast: the caller must know that the object has the layout of thing_t. Instances of
// both test_type_thing and test_type_plain do, as new_thing allocates them alike.
thing_t *thing(ox_obj_t o) { return static_cast<thing_t *>(OX_OBJ_TO_PTR(o)); }

// A load comes with dest[0] NULL and is answered by filling dest[0]. A store or delete comes with
// dest[0] already set, and returning with dest untouched says that this slot did not handle it.
// The names value and stop raise on purpose, with different exception types, so that
// ProtectedMethodLookup can tell which errors are swallowed.
void thing_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // stores go to the properties
    }
    if (attr == OX_QSTR_count) {
        dest[0] = small(thing(self_in)->value);
    } else if (attr == OX_QSTR_value) {
        ox_raise_ValueError(OX_ERROR_TEXT("bad value"));
    } else if (attr == OX_QSTR_stop) {
        ox_raise_AttributeError(OX_ERROR_TEXT("no stop"));
    } else {
        // With dest[0] still NULL, the sentinel in dest[1] asks the lookup to continue in the
        // type's locals. That is how copy, get, start and key are reached although the type has an
        // attr slot.
        dest[1] = OX_OBJ_SENTINEL;
    }
}

// The result depends on self, so a call that got the wrong object or none shows up in the number:
// a thing with value 21 must give 42.
ox_obj_t thing_double(ox_obj_t self_in) { return small(2 * thing(self_in)->value); }
ox_obj_t thing_get_stored(ox_obj_t self_in) { return thing(self_in)->stored; }
ox_obj_t thing_set_stored(ox_obj_t self_in, ox_obj_t value) {
    thing(self_in)->stored = value;
    return ox_const_none;
}
// Leaves a marker string instead of clearing the field, so that a read after a delete proves that
// the deleter ran.
ox_obj_t thing_del_stored(ox_obj_t self_in) {
    thing(self_in)->stored = str("deleted");
    return ox_const_none;
}
// Takes no argument at all. If a static method were wrongly bound, the extra self would break the
// call, so a result of 42 also proves that nothing was bound.
ox_obj_t forty_two() { return small(42); }
// Returns its one argument, which makes that argument visible to the test. As a class method it
// returns the class it was bound to, and as a module's __getattr__ it returns the name that was
// asked for.
ox_obj_t identity(ox_obj_t o) { return o; }

OX_DEFINE_CONST_FUN_OBJ_1(thing_double_obj, thing_double);
OX_DEFINE_CONST_FUN_OBJ_1(thing_get_stored_obj, thing_get_stored);
OX_DEFINE_CONST_FUN_OBJ_2(thing_set_stored_obj, thing_set_stored);
OX_DEFINE_CONST_FUN_OBJ_1(thing_del_stored_obj, thing_del_stored);
OX_DEFINE_CONST_FUN_OBJ_0(forty_two_obj, forty_two);
OX_DEFINE_CONST_FUN_OBJ_1(identity_obj, identity);

// Constant counterparts of staticmethod(f) and classmethod(f): a type pointer followed by the
// wrapped function. Lookup has to unwrap them, so the record itself should not be what a caller of
// ox_load_attr gets.
const ox_obj_static_class_method_t thing_static_obj = {{&ox_type_staticmethod}, OX_OBJ_FROM_PTR(&forty_two_obj)};
const ox_obj_static_class_method_t thing_class_obj = {{&ox_type_classmethod}, OX_OBJ_FROM_PTR(&identity_obj)};
// The order of the three entries is getter, setter, deleter, and PropertyType relies on the same
// order when it reads them back by index.
const ox_obj_property_t thing_full_property = {
    {&ox_type_property},
    {OX_OBJ_FROM_PTR(&thing_get_stored_obj), OX_OBJ_FROM_PTR(&thing_set_stored_obj),
     OX_OBJ_FROM_PTR(&thing_del_stored_obj)}};
// Has all three entries, but None for setter and deleter. It is a separate case from the short
// records below, where those entries don't exist; both must refuse the store with the same
// message.
const ox_obj_property_t thing_setter_none_property = {
    {&ox_type_property}, {OX_OBJ_FROM_PTR(&thing_get_stored_obj), ox_const_none, ox_const_none}};

}  // namespace

// The short records hold one and two entries, and ox_obj_property_get reports that number. Code
// that reads a record must look at the count first, because a getter-only record has no setter
// entry to read.
OX_DEFINE_CONST_PROPERTY_GETTER(thing_getter_property, &thing_get_stored_obj);
OX_DEFINE_CONST_PROPERTY_GETSET(thing_getset_property, &thing_get_stored_obj, &thing_set_stored_obj);

namespace {

// The names are borrowed and don't describe the entries: copy doubles the value, get is the static
// method, clear the class method, start the full property, step the getter-only one, end the
// getter with setter, and sep the one with None entries. The plain integer under key checks that
// values which are not functions are returned unchanged.
const ox_rom_map_elem_t thing_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&thing_double_obj)},
    {OX_ROM_QSTR(OX_QSTR_get), OX_ROM_PTR(&thing_static_obj)},
    {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&thing_class_obj)},
    {OX_ROM_QSTR(OX_QSTR_start), OX_ROM_PTR(&thing_full_property)},
    {OX_ROM_QSTR(OX_QSTR_step), OX_ROM_PTR(&thing_getter_property)},
    {OX_ROM_QSTR(OX_QSTR_end), OX_ROM_PTR(&thing_getset_property)},
    {OX_ROM_QSTR(OX_QSTR_sep), OX_ROM_PTR(&thing_setter_none_property)},
    {OX_ROM_QSTR(OX_QSTR_key), OX_ROM_INT(7)},
};
OX_DEFINE_CONST_DICT(thing_locals, thing_locals_table);

}  // namespace

// The name given here is that of object, so "self must be of type object" in the expected messages
// means this type and not ox_type_object. The flag lets lookup run property records found in the
// locals; without it start, step, end and sep would be reported as missing.
OX_DEFINE_CONST_OBJ_TYPE(test_type_thing, OX_QSTR_object, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, attr, thing_attr,
                         locals_dict, &thing_locals);
// The same locals without the flag that makes properties visible.
OX_DEFINE_CONST_OBJ_TYPE(test_type_plain, OX_QSTR_bytearray, OX_TYPE_FLAG_NONE, locals_dict, &thing_locals);
// A type derived from test_type_thing, and one with a tuple of bases, for
// lookups on the class that go through its bases.
OX_DEFINE_CONST_OBJ_TYPE(test_type_child, OX_QSTR_set, OX_TYPE_FLAG_NONE, parent, &test_type_thing);
namespace {
// The order matters for the test: keys is found in the second base, while key is found only by
// going through the third base to its parent test_type_thing. The 3 has to agree with the number
// of bases listed.
const ox_rom_obj_tuple_t multi_parents = {
    {&ox_type_tuple}, 3, {OX_ROM_PTR(&ox_type_object), OX_ROM_PTR(&test_type_mapping), OX_ROM_PTR(&test_type_child)}};
}  // namespace
// The parent slot holds a tuple here instead of a single type, so the lookup must tell the two
// forms apart.
OX_DEFINE_CONST_OBJ_TYPE(test_type_multi, OX_QSTR_zip, OX_TYPE_FLAG_NONE, parent, &multi_parents);

namespace {

// The type is a parameter so that the same layout can be made as test_type_thing or as
// test_type_plain. The second kind serves to show that self is checked by type: its memory would
// suit thing_double perfectly well.
ox_obj_t new_thing(const ox_obj_type_t *type, ox_int_t value) {
    auto o = ox_obj_malloc(thing_t, type);
    o->value = value;
    // The getters return this field as it is, so it needs a valid object from the start. None is
    // also what the first read of start expects.
    o->stored = ox_const_none;
    return OX_OBJ_FROM_PTR(o);
}

// An iterator through its __next__ method (no native iteration): yields
// 0 .. n-1, then raises StopIteration(7); it also has send, throw, close.
struct stepper_t {
    ox_obj_base_t base;
    ox_int_t cur;
    ox_int_t n;
};

// Signals the end by raising, not by the sentinel that count_it_next returns. Since cur stays at
// n, each later call raises again: n = 2 gives 0, 1, then StopIteration(7) every time.
ox_obj_t stepper_next(ox_obj_t self_in) {
    auto self = static_cast<stepper_t *>(OX_OBJ_TO_PTR(self_in));
    if (self->cur >= self->n) {
        // A value other than None lets the tests check that the argument of StopIteration survives
        // its conversion to exhaustion and back.
        ox_raise_StopIteration(small(7));
    }
    return small(self->cur++);
}
// Neither this nor throw touches cur. The tag in the result tells the
// ResumeDrivesIteratorsAndDelegates test which method was chosen and with what value.
ox_obj_t stepper_send(ox_obj_t, ox_obj_t value) { return tuple_of({str("sent"), value}); }
ox_obj_t stepper_throw(ox_obj_t, ox_obj_t value) { return tuple_of({str("thrown"), value}); }
ox_obj_t stepper_close(ox_obj_t) { return str("closed"); }

OX_DEFINE_CONST_FUN_OBJ_1(stepper_next_obj, stepper_next);
OX_DEFINE_CONST_FUN_OBJ_2(stepper_send_obj, stepper_send);
OX_DEFINE_CONST_FUN_OBJ_2(stepper_throw_obj, stepper_throw);
OX_DEFINE_CONST_FUN_OBJ_1(stepper_close_obj, stepper_close);
// There is no __iter__ here and no iter slot on the type, so these objects can be advanced with
// ox_iternext but are refused by ox_getiter.
const ox_rom_map_elem_t stepper_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___next__), OX_ROM_PTR(&stepper_next_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&stepper_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_throw), OX_ROM_PTR(&stepper_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&stepper_close_obj)},
};
OX_DEFINE_CONST_DICT(stepper_locals, stepper_locals_table);
const ox_rom_map_elem_t sender_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&stepper_send_obj)},
};
OX_DEFINE_CONST_DICT(sender_locals, sender_locals_table);

}  // namespace

// All behaviour comes from methods in the locals, so ox_iternext has to find __next__ by name and
// turn its StopIteration into the sentinel.
OX_DEFINE_CONST_OBJ_TYPE(test_type_stepper, OX_QSTR_iter, OX_TYPE_FLAG_NONE, locals_dict, &stepper_locals);
// Only send: resuming it with None falls back to send(None).
OX_DEFINE_CONST_OBJ_TYPE(test_type_sender, OX_QSTR_send, OX_TYPE_FLAG_NONE, locals_dict, &sender_locals);

namespace {

// Used for test_type_sender as well, whose one method ignores both counters, so n has no effect
// there.
ox_obj_t new_stepper(const ox_obj_type_t *type, ox_int_t n) {
    auto o = ox_obj_malloc(stepper_t, type);
    o->cur = 0;
    o->n = n;
    return OX_OBJ_FROM_PTR(o);
}

// A sequence known only through __getitem__: i*i for i < n, then
// IndexError, or ValueError when n is negative.
struct squares_t {
    ox_obj_base_t base;
    // The sign selects the ending: n >= 0 is a length and ends with IndexError at index n, while a
    // negative n fails with ValueError at index -n.
    ox_int_t n;
};

// For n = 4 the indexes 0 to 3 give 0, 1, 4, 9 and index 4 raises IndexError. For n = -2 the
// indexes 0 and 1 give 0 and 1, and index 2 raises ValueError, so the failure comes in the middle
// of a walk that has already produced items.
ox_obj_t squares_getitem(ox_obj_t self_in, ox_obj_t index) {
    ox_int_t n = static_cast<squares_t *>(OX_OBJ_TO_PTR(self_in))->n;
    // Takes the index for a small int without a check, which holds for the indexes that the
    // iteration fallback counts up from 0.
    ox_int_t i = ox_obj_small_int_value(index);
    if (n < 0 && i == -n) {
        ox_raise_ValueError(OX_ERROR_TEXT("broken"));
    }
    if (n >= 0 && i >= n) {
        // IndexError is the end mark of this protocol: iteration turns it into a normal stop,
        // while the ValueError above must get through to the caller.
        ox_raise_IndexError(OX_ERROR_TEXT("done"));
    }
    return small(i * i);
}

OX_DEFINE_CONST_FUN_OBJ_2(squares_getitem_obj, squares_getitem);
const ox_rom_map_elem_t squares_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&squares_getitem_obj)},
};
OX_DEFINE_CONST_DICT(squares_locals, squares_locals_table);

}  // namespace

// No iter slot, so ox_getiter has to fall back to calling __getitem__ with rising indexes.
OX_DEFINE_CONST_OBJ_TYPE(test_type_squares, OX_QSTR_list, OX_TYPE_FLAG_NONE, locals_dict, &squares_locals);

namespace {

ox_obj_t new_squares(ox_int_t n) {
    auto o = ox_obj_malloc(squares_t, &test_type_squares);
    o->n = n;
    return OX_OBJ_FROM_PTR(o);
}

// A native function that reports what it received: ((positional...),
// (key, value, key, value...)).
ox_obj_t record_call(size_t n_args, const ox_obj_t *args, ox_map_t *kw) {
    // Only what the caller passed is recorded, in order; a self given by a method call appears as
    // the first positional argument.
    ox_obj_t pos = ox_obj_new_tuple(n_args, args);
    // Reads the keyword table as a flat run of key, value, key, value. This works because an
    // element is a pair of handles and because the map of a call has its first `used` slots filled
    // without gaps; a hashed table with holes could not be read like this.
    ox_obj_t kws = ox_obj_new_tuple(2 * kw->used, reinterpret_cast<ox_obj_t *>(kw->table));
    return tuple_of({pos, kws});
}
// The minimum of 0 positional arguments and the acceptance of any keyword let the call paths be
// tested without argument checks getting in the way.
OX_DEFINE_CONST_FUN_OBJ_KW(record_call_obj, 0, record_call);
#define RECORD_CALL OX_OBJ_FROM_PTR(&record_call_obj)

// Puts a space after each item, the last one included, so expected strings end in a space: two
// items give "1 2 ". Errors raised by the iterator are not caught here.
std::string iterate_to_string(ox_obj_t iterable) {
    std::string out;
    // The iterator may live inside this buffer, so the buffer has to stay in scope until the loop
    // has ended.
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(iterable, &buf);
    ox_obj_t item;
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        out += repr(item) + " ";
    }
    return out;
}

}  // namespace

// ---- Operators ----------------------------------------------------------------

struct SmallIntCase {
    ox_binary_op_t op;
    // Both operands must lie in the small-int range, -1073741824 to 1073741823 (-2**30 to 2**30 -
    // 1), because they are passed through small().
    ox_int_t a, b;
    const char *result;  // repr, as CPython gives it
};

// Results from CPython for the same operands.
const SmallIntCase kSmallIntCases[] = {
    {OX_BINARY_OP_LESS, 3, 5, "True"},
    {OX_BINARY_OP_LESS, 5, 3, "False"},
    {OX_BINARY_OP_MORE, -1, -2, "True"},
    {OX_BINARY_OP_LESS_EQUAL, 4, 4, "True"},
    {OX_BINARY_OP_MORE_EQUAL, 4, 5, "False"},
    {OX_BINARY_OP_MORE_EQUAL, -1073741824, 1073741823, "False"},
    {OX_BINARY_OP_OR, 6, 3, "7"},
    {OX_BINARY_OP_XOR, 6, 3, "5"},
    {OX_BINARY_OP_AND, 6, 3, "2"},
    {OX_BINARY_OP_AND, -1, 255, "255"},
    {OX_BINARY_OP_OR, -8, 1, "-7"},
    {OX_BINARY_OP_XOR, -1, 1073741823, "-1073741824"},
    {OX_BINARY_OP_LSHIFT, 1, 10, "1024"},
    {OX_BINARY_OP_LSHIFT, -3, 4, "-48"},
    {OX_BINARY_OP_LSHIFT, 1, 29, "536870912"},
    {OX_BINARY_OP_LSHIFT, -1, 30, "-1073741824"},
    {OX_BINARY_OP_LSHIFT, 0, 100, "0"},
    {OX_BINARY_OP_LSHIFT, 5, 0, "5"},
    {OX_BINARY_OP_RSHIFT, -8, 100, "-1"},
    {OX_BINARY_OP_RSHIFT, 8, 100, "0"},
    {OX_BINARY_OP_RSHIFT, -9, 1, "-5"},
    {OX_BINARY_OP_RSHIFT, 1073741823, 29, "1"},
    {OX_BINARY_OP_RSHIFT, -1073741824, 30, "-1"},
    {OX_BINARY_OP_RSHIFT, -1073741824, 31, "-1"},
    {OX_BINARY_OP_ADD, 7, 8, "15"},
    {OX_BINARY_OP_SUBTRACT, -7, 8, "-15"},
    {OX_BINARY_OP_ADD, 1073741822, 1, "1073741823"},
    {OX_BINARY_OP_SUBTRACT, -1073741823, 1, "-1073741824"},
    {OX_BINARY_OP_MULTIPLY, 6, 7, "42"},
    {OX_BINARY_OP_MULTIPLY, -6, 7, "-42"},
    {OX_BINARY_OP_MULTIPLY, 32768, 32767, "1073709056"},
    {OX_BINARY_OP_MULTIPLY, 0, -5, "0"},
    {OX_BINARY_OP_FLOOR_DIVIDE, 7, 2, "3"},
    {OX_BINARY_OP_FLOOR_DIVIDE, -7, 2, "-4"},
    {OX_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4"},
    {OX_BINARY_OP_FLOOR_DIVIDE, -7, -2, "3"},
    {OX_BINARY_OP_FLOOR_DIVIDE, 0, 5, "0"},
    {OX_BINARY_OP_FLOOR_DIVIDE, -1, 1073741823, "-1"},
    {OX_BINARY_OP_MODULO, 7, 3, "1"},
    {OX_BINARY_OP_MODULO, -7, 3, "2"},
    {OX_BINARY_OP_MODULO, 7, -3, "-2"},
    {OX_BINARY_OP_MODULO, -7, -3, "-1"},
    {OX_BINARY_OP_MODULO, 6, 3, "0"},
    {OX_BINARY_OP_MODULO, -6, 3, "0"},
    {OX_BINARY_OP_MODULO, -1, 1073741823, "1073741822"},
    {OX_BINARY_OP_DIVMOD, -7, 2, "(-4, 1)"},
    {OX_BINARY_OP_DIVMOD, 7, -2, "(-4, -1)"},
    {OX_BINARY_OP_DIVMOD, 9, 3, "(3, 0)"},
    {OX_BINARY_OP_POWER, 2, 10, "1024"},
    {OX_BINARY_OP_POWER, -3, 3, "-27"},
    {OX_BINARY_OP_POWER, 5, 0, "1"},
    {OX_BINARY_OP_POWER, 0, 0, "1"},
    {OX_BINARY_OP_POWER, -2, 29, "-536870912"},
    {OX_BINARY_OP_POWER, 7, 1, "7"},
    {OX_BINARY_OP_POWER, 1, 1000000, "1"},
    {OX_BINARY_OP_POWER, -1, 1000001, "-1"},
};

// Runs each row of the table above as a plain operation and, where there is one, as its in-place
// form. The rows sit at the edges of the range on purpose: 1073741822 + 1 reaches the largest
// small int and -1 << 30 the smallest. The division rows cover the sign rules, such as -7 // 2 =
// -4 with remainder 1, where truncation toward zero would give -3 and -1.
TEST_F(VmTest, SmallIntBinaryOpsMatchCPython) {
    for (const SmallIntCase &c : kSmallIntCases) {
        SCOPED_TRACE(std::to_string(c.op) + ": " + std::to_string(c.a) + ", " + std::to_string(c.b));
        EXPECT_EQ(repr(ox_binary_op(c.op, small(c.a), small(c.b))), c.result);
        // The in-place form of a plain operator behaves the same.
        if (c.op >= OX_BINARY_OP_OR && c.op <= OX_BINARY_OP_POWER) {
            // Depends on the in-place operators standing in the same order as the plain ones, 13
            // places earlier in the enum: ADD is 27, so its in-place form is 14. Comparisons and
            // DIVMOD are kept out by the range test, as they have no in-place form.
            auto inplace = static_cast<ox_binary_op_t>(c.op - 13);
            EXPECT_EQ(repr(ox_binary_op(inplace, small(c.a), small(c.b))), c.result);
        }
    }
}

// Results that leave the small-int range become long integers (CPython
// values).
TEST_F(VmTest, SmallIntResultsThatOverflowBecomeLong) {
    // Nearly all rows pass a limit by as little as possible. For example 32768 * 32768 is
    // 1073741824, one more than the largest small int, and 46341 * 46341 is 2147488281, just over
    // 2**31 - 1, so a check made after a 32-bit product would come too late. The row 0 << 31 is
    // the exception: its result stays 0 however large the shift.
    const SmallIntCase cases[] = {
        {OX_BINARY_OP_ADD, 1073741823, 1, "1073741824"},
        {OX_BINARY_OP_SUBTRACT, -1073741824, 1, "-1073741825"},
        {OX_BINARY_OP_LSHIFT, 1, 30, "1073741824"},
        {OX_BINARY_OP_LSHIFT, 1, 31, "2147483648"},
        // -1 lies within the bounds for a shift by 31, but -2**31 is no small int.
        {OX_BINARY_OP_LSHIFT, -1, 31, "-2147483648"},
        {OX_BINARY_OP_LSHIFT, 0, 31, "0"},
        {OX_BINARY_OP_LSHIFT, -5, 40, "-5497558138880"},
        {OX_BINARY_OP_MULTIPLY, 46341, 46341, "2147488281"},
        {OX_BINARY_OP_MULTIPLY, 32768, 32768, "1073741824"},
        {OX_BINARY_OP_FLOOR_DIVIDE, -1073741824, -1, "1073741824"},
        {OX_BINARY_OP_DIVMOD, -1073741824, -1, "(1073741824, 0)"},
        {OX_BINARY_OP_POWER, 3, 40, "12157665459056928801"},
        {OX_BINARY_OP_POWER, -2, 31, "-2147483648"},
        {OX_BINARY_OP_POWER, 2, 30, "1073741824"},
        {OX_BINARY_OP_POWER, 65536, 2, "4294967296"},
    };
    for (const SmallIntCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + ": " + std::to_string(c.a) + ", " + std::to_string(c.b));
        EXPECT_EQ(repr(ox_binary_op(c.op, small(c.a), small(c.b))), c.result);
    }
    // The range has one more negative number than positive ones, so the smallest small int is the
    // only one whose negation and absolute value don't fit.
    EXPECT_EQ(repr(ox_unary_op(OX_UNARY_OP_NEGATIVE, small(-1073741824))), "1073741824");
    EXPECT_EQ(repr(ox_unary_op(OX_UNARY_OP_ABS, small(-1073741824))), "1073741824");
    // The repr alone doesn't show how the number is stored; this checks that the result really
    // left the small-int form.
    EXPECT_FALSE(ox_obj_is_small_int(ox_unary_op(OX_UNARY_OP_NEGATIVE, small(-1073741824))));
}

// Covers operand values that have no result. Each error is checked for its type and its full text,
// and some in-place forms are included, since they must report the same error as the plain ones.
TEST_F(VmTest, SmallIntArithmeticErrors) {
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), small(-1)), "ValueError: negative shift count");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_RSHIFT, small(1), small(-1)), "ValueError: negative shift count");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_INPLACE_LSHIFT, small(1), small(-5)), "ValueError: negative shift count");
    // True division is in the list too: although its result is a float, a zero divisor raises and
    // doesn't give infinity.
    const ox_binary_op_t by_zero[] = {OX_BINARY_OP_FLOOR_DIVIDE, OX_BINARY_OP_MODULO, OX_BINARY_OP_TRUE_DIVIDE,
                                      OX_BINARY_OP_DIVMOD, OX_BINARY_OP_INPLACE_MODULO};
    for (ox_binary_op_t op : by_zero) {
        SCOPED_TRACE(op);
        EXPECT_RAISES(ox_binary_op(op, small(7), small(0)), "ZeroDivisionError: division by zero");
    }
    // 0 ** -1 would be 1 / 0, so it is reported as a division by zero.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, small(0), small(-1)), "ZeroDivisionError: division by zero");
    // int doesn't answer matrix multiplication at all. The in-place form below is retried as the
    // plain one before failing, so both messages name __matmul__.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_MAT_MULTIPLY, small(2), small(3)),
                  "TypeError: unsupported types for __matmul__: 'int', 'int'");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_INPLACE_MAT_MULTIPLY, small(2), small(3)),
                  "TypeError: unsupported types for __matmul__: 'int', 'int'");
}

// Integer operands whose result is a float: a negative exponent, as in 2 ** -1 = 0.5, and true
// division. The type is asserted before the value is read, so that an integer result fails
// cleanly.
TEST_F(VmTest, SmallIntDivisionAndNegativePowerGiveFloats) {
    ox_obj_t half = ox_binary_op(OX_BINARY_OP_POWER, small(2), small(-1));
    ASSERT_TRUE(ox_obj_is_float(half));
    EXPECT_EQ(ox_obj_float_get(half), 0.5f);
    ox_obj_t quarter = ox_binary_op(OX_BINARY_OP_POWER, small(-2), small(-2));
    EXPECT_EQ(ox_obj_float_get(quarter), 0.25f);
    ox_obj_t q = ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, small(7), small(2));
    ASSERT_TRUE(ox_obj_is_float(q));
    EXPECT_EQ(ox_obj_float_get(q), 3.5f);
    // One third has no exact binary form, so the expected value is passed through packed() to lose
    // the same low bits as the result. The results 0.5, 0.25 and 3.5 need no such step.
    EXPECT_EQ(ox_obj_float_get(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, small(-1), small(3))), packed(-1.0f / 3.0f));
    // A small int with a float right operand takes the float rules.
    EXPECT_EQ(ox_obj_float_get(ox_binary_op(OX_BINARY_OP_ADD, small(1), ox_obj_new_float(2.5f))), 3.5f);
    // Were the float cut to an int first, 3 < 2 would hide mistakes in mixed comparison less well
    // than this pair suggests; the point is that the answer comes from the float rules, with 3.0
    // against 2.5.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, small(3), ox_obj_new_float(2.5f)), ox_const_false);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, small(1), ox_obj_new_float(0.0f)),
                  "ZeroDivisionError: division by zero");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), ox_obj_new_float(1.0f)),
                  "TypeError: unsupported types for __lshift__: 'int', 'float'");
}

// One row of the float table. The result is compared after a trip through packed(), because a
// float handle doesn't keep the lowest mantissa bits.
struct FloatCase {
    ox_binary_op_t op;
    float a, b;
    float result;
};

// CPython values (all exact in single precision).
const FloatCase kFloatCases[] = {
    {OX_BINARY_OP_FLOOR_DIVIDE, 7.5f, 2.0f, 3.0f},
    {OX_BINARY_OP_FLOOR_DIVIDE, -7.5f, 2.0f, -4.0f},
    {OX_BINARY_OP_FLOOR_DIVIDE, 7.5f, -2.0f, -4.0f},
    {OX_BINARY_OP_MODULO, -7.5f, 2.0f, 0.5f},
    {OX_BINARY_OP_MODULO, 7.5f, -2.0f, -0.5f},
    {OX_BINARY_OP_MODULO, 7.5f, 2.0f, 1.5f},
    {OX_BINARY_OP_ADD, 1.5f, 2.25f, 3.75f},
    {OX_BINARY_OP_SUBTRACT, 1.5f, 2.25f, -0.75f},
    {OX_BINARY_OP_MULTIPLY, 1.5f, -4.0f, -6.0f},
    {OX_BINARY_OP_TRUE_DIVIDE, 1.0f, 4.0f, 0.25f},
    {OX_BINARY_OP_POWER, 0.0f, 0.0f, 1.0f},
    {OX_BINARY_OP_POWER, 2.0f, 0.5f, 1.41421353816986083984375f},
    {OX_BINARY_OP_POWER, -2.0f, 3.0f, -8.0f},
    {OX_BINARY_OP_INPLACE_ADD, 0.5f, 0.25f, 0.75f},
};

// Checks the table first and then the cases that a plain comparison of values can't express:
// signed zeros, NaN, infinities and errors. Floor division and modulo follow the sign of the
// divisor: -7.5 // 2 is -4 and the remainder is -7.5 + 8 = 0.5.
TEST_F(VmTest, FloatBinaryOps) {
    for (const FloatCase &c : kFloatCases) {
        SCOPED_TRACE(std::to_string(c.op) + ": " + std::to_string(c.a) + ", " + std::to_string(c.b));
        ox_obj_t r = ox_binary_op(c.op, ox_obj_new_float(c.a), ox_obj_new_float(c.b));
        ASSERT_TRUE(ox_obj_is_float(r));
        EXPECT_EQ(ox_obj_float_get(r), packed(c.result));
    }
    // A float with a small int on the right must give the same as two floats: quotient -4.0 and
    // remainder 0.5, both as floats.
    ox_obj_t dm = ox_binary_op(OX_BINARY_OP_DIVMOD, ox_obj_new_float(-7.5f), small(2));
    ox_obj_t *items;
    ox_obj_get_array_fixed_n(dm, 2, &items);
    EXPECT_EQ(ox_obj_float_get(items[0]), -4.0f);
    EXPECT_EQ(ox_obj_float_get(items[1]), 0.5f);
    // A zero remainder takes the sign of the divisor.
    EXPECT_TRUE(std::signbit(ox_obj_float_get(ox_binary_op(OX_BINARY_OP_MODULO, ox_obj_new_float(4.0f), small(-2)))));
    // -0.0 % 5 must give +0.0. The sign is tested with signbit because -0.0 and 0.0 compare equal.
    EXPECT_FALSE(std::signbit(ox_obj_float_get(ox_binary_op(OX_BINARY_OP_MODULO, ox_obj_new_float(-0.0f), small(5)))));
    // The very same handle is used on both sides, so an equality test that took identical handles
    // for equal values would fail here.
    ox_obj_t nan = ox_obj_new_float(NAN);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, nan, nan), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, nan, small(1)), ox_const_false);
    // A bool on the right counts as a number, so this is 2.0 >= 1.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE_EQUAL, ox_obj_new_float(2.0f), ox_const_true), ox_const_true);
    const char *by_zero = "ZeroDivisionError: division by zero";
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, ox_obj_new_float(1.0f), small(0)), by_zero);
    // Negative zero is a zero divisor like any other and must not give an infinity.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, ox_obj_new_float(1.0f), ox_obj_new_float(-0.0f)), by_zero);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_MODULO, ox_obj_new_float(1.0f), ox_obj_new_float(0.0f)), by_zero);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_DIVMOD, ox_obj_new_float(1.0f), small(0)), by_zero);
    // A zero base with a finite negative exponent is an error, in contrast to the infinite
    // exponent that follows.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_POWER, ox_obj_new_float(0.0f), small(-1)), by_zero);
    // Zero to an infinite negative power is infinite, not an error.
    EXPECT_TRUE(std::isinf(ox_obj_float_get(ox_binary_op(OX_BINARY_OP_POWER, ox_obj_new_float(0.0f),
                                                        ox_obj_new_float(-INFINITY)))));
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_ADD, ox_obj_new_float(1.0f), str("a")),
                  "TypeError: unsupported types for __add__: 'float', 'str'");
}

TEST_F(VmTest, FloatUnaryOps) {
    EXPECT_EQ(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_NEGATIVE, ox_obj_new_float(1.5f))), -1.5f);
    EXPECT_EQ(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_ABS, ox_obj_new_float(-2.5f))), 2.5f);
    // The absolute value must clear the sign even of a zero, which an implementation by `x < 0 ?
    // -x : x` would miss, since -0.0 < 0 is false.
    EXPECT_FALSE(std::signbit(ox_obj_float_get(ox_unary_op(OX_UNARY_OP_ABS, ox_obj_new_float(-0.0f)))));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, ox_obj_new_float(-0.0f)), ox_const_false);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, ox_obj_new_float(0.1f)), ox_const_true);
    // Integral floats hash like the equal ints; others hash to their value
    // truncated toward zero (CPython's hash differs there).
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_float(3.0f)), ox_unary_op(OX_UNARY_OP_HASH, small(3)));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_float(2.5f)), small(2));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_float(-2.5f)), small(-2));
    // NaN has no integer value to truncate to, so it needs a fixed hash of its own.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, ox_obj_new_float(NAN)), small(0));
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_INVERT, ox_obj_new_float(1.0f)),
                  "TypeError: unsupported type for __invert__: 'float'");
}

// Results here stay in the small-int range, so whole handles can be compared without going through
// repr. The results that leave the range are covered by SmallIntResultsThatOverflowBecomeLong.
TEST_F(VmTest, SmallIntUnaryOps) {
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NEGATIVE, small(5)), small(-5));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_POSITIVE, small(-5)), small(-5));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INVERT, small(0)), small(-1));
    // ~x is -x - 1, which maps the largest small int exactly onto the smallest. Inversion
    // therefore can't overflow, unlike negation.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INVERT, small(1073741823)), small(-1073741824));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, small(-5)), small(5));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NEGATIVE, small(1073741823)), small(-1073741823));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, small(0)), ox_const_false);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NOT, small(0)), ox_const_true);
    // NOT also has to work for an object that isn't a number: an empty tuple is false, so its
    // negation is True.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NOT, ox_const_empty_tuple), ox_const_true);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, small(-9)), small(-9));
    // An int asked to convert itself to int comes back unchanged.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INT_MAYBE, small(4)), small(4));
}

TEST_F(VmTest, UnaryOpFallbacksAndErrors) {
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_NEGATIVE, str("abc")), "TypeError: unsupported type for __neg__: 'str'");
    // A type whose unary_op slot does not answer HASH is unhashable; one
    // without a unary_op slot hashes by identity.
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_HASH, list_of({})), "TypeError: unsupported type for __hash__: 'list'");
    // The local variable hides the helper function thing() for the rest of this test.
    ox_obj_t thing = new_thing(&test_type_thing, 1);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, thing), ox_unary_op(OX_UNARY_OP_HASH, thing));
    // The hash is delivered as an object, and a small int is expected even when the value comes
    // from the object's identity.
    EXPECT_TRUE(ox_obj_is_small_int(ox_unary_op(OX_UNARY_OP_HASH, thing)));
    // BOOL unanswered is True; the conversions unanswered are NULL.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, new_num()), ox_const_true);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INT_MAYBE, str("1")), OX_OBJ_NULL);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_COMPLEX_MAYBE, new_num()), OX_OBJ_NULL);
    // LEN is not one of the operators with a quiet default, so a type that declines it causes an
    // error, where BOOL gave True and the conversions gave NULL.
    EXPECT_RAISES(ox_unary_op(OX_UNARY_OP_LEN, new_num()), "TypeError: unsupported type for __len__: 'value'");
}

// The same text can exist as an interned string, a separate heap string and a bytes object. Their
// hashes must agree, or a dict lookup with one form would miss a key stored in another.
TEST_F(VmTest, InternedAndHeapStringsHashAlike) {
    ox_obj_t interned = OX_OBJ_NEW_QSTR(q("hash me"));
    // Builds a heap string even though the same text was interned a line earlier. The assertion
    // below guards this, as the test would prove nothing if both handles were the same interned
    // string.
    ox_obj_t heap = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const byte *>("hash me"), 7);
    ASSERT_FALSE(ox_obj_is_qstr(heap));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, interned), ox_unary_op(OX_UNARY_OP_HASH, heap));
    // A record whose stored hash is 0 is hashed from its bytes.
    static_cast<ox_obj_str_t *>(OX_OBJ_TO_PTR(heap))->hash = 0;
    // With the stored hash wiped, the value has to be computed again from the bytes and must equal
    // the one the interned string has.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, interned), ox_unary_op(OX_UNARY_OP_HASH, heap));
    ox_obj_t bytes = ox_obj_new_bytes(reinterpret_cast<const byte *>("hash me"), 7);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bytes), ox_unary_op(OX_UNARY_OP_HASH, heap));
}

TEST_F(VmTest, IdentityAndEquality) {
    // The second tuple built below has equal contents but is another object, which is what
    // separates `is` from ==.
    ox_obj_t t = tuple_of({small(1)});
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IS, t, t), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IS, t, tuple_of({small(1)})), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, small(1), ox_obj_new_float(1.0f)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, small(1), small(2)), ox_const_true);
}

TEST_F(VmTest, ContainsFallsBackToIteration) {
    // The tuple type has no binary_op slot: `in` searches by iteration.
    ox_obj_t t = tuple_of({small(1), str("b"), small(3)});
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, str("b"), t), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(4), t), ox_const_false);
    // A type with only a getiter.
    ox_obj_t c = new_count(5);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(4), c), ox_const_true);
    // The search compares by equality and not by identity: the float 2.0 matches the integer 2
    // that the iterator yields.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, ox_obj_new_float(2.0f), c), ox_const_true);
    // A miss is known only when the iterator has run out, so all five items are visited here.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, small(5), c), ox_const_false);
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_IN, small(1), new_num()), "TypeError: 'value' object isn't iterable");
    // The special-method object gives the same answers.
    EXPECT_EQ(ox_call_function_2(OX_OBJ_FROM_PTR(&ox_op_contains_obj), c, small(2)), ox_const_true);
    // The container comes first in this call, while OX_BINARY_OP_IN takes the item first and the
    // container second.
    EXPECT_EQ(ox_call_function_2(OX_OBJ_FROM_PTR(&ox_op_contains_obj), c, small(9)), ox_const_false);
}

// Follows the fallback order of a binary operator: the in-place form, then the plain one, then the
// reflected one on the right operand. The operator number in num's answer shows where the chain
// ended.
TEST_F(VmTest, InPlaceRetriesAsPlainAndPlainRetriesReflected) {
    ox_obj_t num = new_num();
    // Only ADD is answered: += falls back to +.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, num, small(1))), "(27, 1)");
    // 1 + num: the int type does not answer, so num is asked REVERSE_ADD.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, small(1), num)), "(42, 1)");
    // Takes both steps: += on a str and a num isn't answered, the plain + isn't either, and num is
    // then asked for REVERSE_ADD. The number 42 is ADD's 27 plus 15.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, str("s"), num)), "(42, 's')");
    // The float type answers reflected operators for an operand that
    // converts to float (num converts to 10.0).
    EXPECT_EQ(ox_obj_float_get(ox_binary_op(OX_BINARY_OP_SUBTRACT, num, ox_obj_new_float(2.5f))), 7.5f);
    // num declines division, so float is asked for the reflected operator and has to keep the
    // order as written: 10.0 / 4.0 = 2.5 and not 4.0 / 10.0.
    EXPECT_EQ(ox_obj_float_get(ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, num, ox_obj_new_float(4.0f))), 2.5f);
    // Unanswered: the error names the operator and operands as written.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_SUBTRACT, small(1), num),
                  "TypeError: unsupported types for __sub__: 'int', 'value'");
    // The fallback from -= to - shows in the message, which names __sub__, but the operands stay
    // in the order they were written.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_INPLACE_SUBTRACT, num, str("x")),
                  "TypeError: unsupported types for __sub__: 'value', 'str'");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_LESS, num, small(1)),
                  "TypeError: unsupported types for __lt__: 'value', 'int'");
}

// The left side may be an exception instance or an exception type, and the right side a type or a
// tuple of types. KeyError derives from LookupError, so matching has to follow base classes.
TEST_F(VmTest, ExceptionMatch) {
    ox_obj_t exc = ox_obj_new_exception(&ox_type_KeyError);
    ox_obj_t key_error = OX_OBJ_FROM_PTR(&ox_type_KeyError);
    ox_obj_t lookup_error = OX_OBJ_FROM_PTR(&ox_type_LookupError);
    ox_obj_t type_error = OX_OBJ_FROM_PTR(&ox_type_TypeError);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, lookup_error), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, type_error), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, key_error, lookup_error), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, tuple_of({type_error, key_error})), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, tuple_of({type_error})), ox_const_false);
    // The first entry doesn't match, so the search goes on and meets the 5. The message names the
    // type of that entry, 'int', and not the tuple.
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, tuple_of({type_error, small(5)})),
                  "TypeError: unsupported types for : 'KeyError', 'int'");
    EXPECT_RAISES(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, small(5)),
                  "TypeError: unsupported types for : 'KeyError', 'int'");
}

// A plain TEST without the VM fixture: the name tables and the text of static qstrs must be
// readable before any runtime has been set up.
TEST(MethodNames, TablesHoldStaticQstrs) {
    EXPECT_STREQ(qstr_str(ox_unary_op_method_name[OX_UNARY_OP_POSITIVE]), "__pos__");
    EXPECT_STREQ(qstr_str(ox_unary_op_method_name[OX_UNARY_OP_NOT]), "");
    EXPECT_STREQ(qstr_str(ox_unary_op_method_name[OX_UNARY_OP_COMPLEX_MAYBE]), "__complex__");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_NOT_EQUAL]), "__ne__");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_IN]), "");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_INPLACE_ADD]), "__iadd__");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_INPLACE_MULTIPLY]), "");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_CONTAINS]), "__contains__");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_REVERSE_OR]), "__ror__");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_REVERSE_POWER]), "__rpow__");
    // Each plain operator's reflected name is its name with an r inserted.
    for (int op = OX_BINARY_OP_OR; op <= OX_BINARY_OP_POWER; op++) {
        // Cutting off the two leading underscores and putting "__r" in front turns "__add__" into
        // "__radd__". The reflected operators must stand in the same order as the plain ones, 15
        // places later, as with 27 and 42 for ADD.
        std::string plain = qstr_str(ox_binary_op_method_name[op]);
        EXPECT_EQ("__r" + plain.substr(2), qstr_str(ox_binary_op_method_name[op + 15]));
    }
}

// ---- Calls ------------------------------------------------------------------------

class CallTest : public VmTest {
   protected:
    // Calls RECORD_CALL through the extended layout: args = [fun, pos...,
    // pairs..., star map].
    std::string call_var(std::initializer_list<ox_obj_t> pos, std::initializer_list<ox_obj_t> pairs, ox_uint_t stars,
                         ox_obj_t self = OX_OBJ_NULL) {
        // Has to hold the function, self, all positional entries, all pair entries and the star
        // map. The size isn't checked, so a test must stay within 32 slots; a starred iterable
        // takes just one of them, whatever its length.
        ox_obj_t args[32];
        size_t n = 0;
        args[n++] = RECORD_CALL;
        // The self slot exists only when a self is given. The first argument of
        // ox_call_method_n_kw_var tells the callee which of the two layouts it gets.
        if (self != OX_OBJ_NULL) {
            args[n++] = self;
        }
        for (ox_obj_t o : pos) {
            args[n++] = o;
        }
        for (ox_obj_t o : pairs) {
            args[n++] = o;
        }
        // The star map comes last, after the pairs. Bit i marks positional argument i as starred,
        // not counting self, so 0b1010 expands the arguments at positions 1 and 3.
        args[n++] = small(static_cast<ox_int_t>(stars));
        // The low byte holds the number of positional entries and the next one the number of
        // pairs, with starred entries counted as one each and self left out. Four positionals and
        // six pair items give 4 | (3 << 8) = 772.
        size_t n_args_n_kw = pos.size() | (pairs.size() / 2) << 8;
        ox_obj_t res = ox_call_method_n_kw_var(self != OX_OBJ_NULL, n_args_n_kw, args);
        // The expanded argument array is on the pystack during the call, and it has to be gone on
        // return. When the call raises, this line isn't reached, so StarArgumentErrors makes the
        // same check itself.
        EXPECT_EQ(ox_pystack_usage(), 0u) << "pystack block not released";
        return repr(res);
    }
};

// A ** argument is written as a pair whose key is OX_OBJ_NULL and whose value is the mapping. The
// tests mix it with ordinary pairs to show that arguments are delivered in the order written.
TEST_F(CallTest, StarAndDoubleStarArguments) {
    ox_obj_t d = ox_obj_new_dict(1);
    ox_obj_dict_store(d, str("x"), small(3));
    // f(*[1, 2], **{'x': 3}) delivers what f(1, 2, x=3) does.
    EXPECT_EQ(call_var({list_of({small(1), small(2)})}, {OX_OBJ_NULL, d}, 1), "((1, 2), ('x', 3))");
    // Plain and starred positionals in order; keyword pairs before and
    // after a ** mapping with keys().
    ox_obj_t md = ox_obj_new_dict(2);
    ox_obj_dict_store(md, str("m"), small(8));
    ox_obj_dict_store(md, OX_OBJ_NEW_QSTR(q("n")), small(9));
    // Positional arguments expand as 0, then (1, 2), then 3, then 0, 1, 2 from the iterator. Among
    // the pairs, the two items of the mapping take the place of the NULL entry between a and z.
    EXPECT_EQ(call_var({small(0), tuple_of({small(1), small(2)}), small(3), new_count(3)},
                       {OX_OBJ_NEW_QSTR(q("a")), small(5), OX_OBJ_NULL, new_mapping(md), OX_OBJ_NEW_QSTR(q("z")),
                        small(6)},
                       0b1010),
              "((0, 1, 2, 3, 0, 1, 2), ('a', 5, 'm', 8, 'n', 9, 'z', 6))");
    // With self, which comes first.
    EXPECT_EQ(call_var({new_count(2)}, {}, 1, str("me")), "(('me', 0, 1), ())");
    // Empty expansions.
    EXPECT_EQ(call_var({ox_const_empty_tuple, new_count(0)}, {OX_OBJ_NULL, ox_obj_new_dict(0)}, 0b11), "((), ())");
}

TEST_F(CallTest, ExtendedCallGrowsItsArrayOnThePystack) {
    // An iterable of unknown length forces the array to grow several times.
    std::string expected = "((";
    // Builds the text of the 200 expanded items, each with its comma. The 9 that follows was
    // passed after the starred argument, and k after that.
    for (int i = 0; i < 200; i++) {
        expected += std::to_string(i) + ", ";
    }
    expected += "9), ('k', 1))";
    // The entries behind the starred argument are the real check: each time the array grows, what
    // has been collected must be kept and there must still be room for the 9 and the pair.
    EXPECT_EQ(call_var({new_count(200), small(9)}, {OX_OBJ_NEW_QSTR(q("k")), small(1)}, 1), expected);
}

TEST_F(CallTest, StarArgumentErrors) {
    // A mapping with an integer key can't supply keyword names. It is tried as a dict and through
    // the mapping type, because the two are read by different paths that must give the same error.
    ox_obj_t d = ox_obj_new_dict(1);
    ox_obj_dict_store(d, small(1), small(2));
    EXPECT_RAISES(call_var({}, {OX_OBJ_NULL, d}, 0), "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_RAISES(call_var({}, {OX_OBJ_NULL, new_mapping(d)}, 0),
                  "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_RAISES(call_var({small(5)}, {}, 1), "TypeError: 'int' object isn't iterable");
    // Something that isn't a dict is taken for a mapping and asked for keys, so the error is about
    // the missing attribute and not about the ** itself.
    EXPECT_RAISES(call_var({}, {OX_OBJ_NULL, small(5)}, 0), "AttributeError: 'int' object has no attribute 'keys'");
    // After an error the pystack is back where it was.
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(VmTest, PlainCalls) {
    EXPECT_RAISES(ox_call_function_0(small(1)), "TypeError: 'int' object isn't callable");
    EXPECT_EQ(repr(ox_call_function_2(RECORD_CALL, small(1), small(2))), "((1, 2), ())");
    // Method layout: function, self, then the arguments. The count of 2 passed below leaves out
    // self.
    ox_obj_t method[4] = {RECORD_CALL, str("self"), small(1), small(2)};
    EXPECT_EQ(repr(ox_call_method_n_kw(2, 0, method)), "(('self', 1, 2), ())");
    // A NULL self means that there is nothing to bind. The slot keeps its place in the array, but
    // the callee gets only the two arguments.
    method[1] = OX_OBJ_NULL;
    EXPECT_EQ(repr(ox_call_method_n_kw(2, 0, method)), "((1, 2), ())");
    // Positional arguments come first and are followed by the keyword pairs; the two counts, 1 and
    // 1, say where one part ends and how many pairs there are.
    ox_obj_t kw_args[3] = {small(1), OX_OBJ_NEW_QSTR(q("k")), small(2)};
    EXPECT_EQ(repr(ox_call_function_n_kw(RECORD_CALL, 1, 1, kw_args)), "((1,), ('k', 2))");
    // A protected call reports the error and returns NULL.
    EXPECT_EQ(ox_call_function_1_protected(OX_OBJ_FROM_PTR(&identity_obj), small(3)), small(3));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ox_call_function_1_protected(small(1), small(3)), OX_OBJ_NULL);
    std::string out = testing::internal::GetCapturedStdout();
    // Only the first line is compared. The cut is made at either character of a line ending, so
    // the test doesn't depend on which ending the output uses.
    EXPECT_EQ(out.substr(0, out.find_first_of("\r\n")), "TypeError: 'int' object isn't callable");
}

TEST_F(VmTest, ExecutingSourceRestoresGlobalsAndLocals) {
    ox_obj_dict_t *globals = OX_STATE_THREAD(dict_globals);
    ox_obj_dict_t *locals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(1)));
    // Gives the thread a locals dict that differs from its globals. If the two were the same
    // object, restoring one in place of the other would go unnoticed.
    OX_STATE_THREAD(dict_locals) = locals;
    auto new_globals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(1)));
    // The raise of the running code passes the restoring of the globals
    // and locals.
    const char src[] = "1 // 0";
    // The length leaves out the terminating zero byte of the array.
    ox_lexer_t *lex = ox_lexer_new_from_str_len(q("<test>"), src, sizeof(src) - 1, 0);
    EXPECT_RAISES(ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, new_globals, new_globals),
                  "ZeroDivisionError: division by zero");
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), globals);
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), locals);
    // The callback that restores the dicts is linked into the thread state while the source runs.
    // After the raise the list must be empty again, or a later raise would follow a record in a
    // stack frame that is gone.
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

// ---- Unpacking ----------------------------------------------------------------------

std::string unpacked(const ox_obj_t *items, size_t n) {
    // Joins the values with single spaces and puts none at the end, unlike iterate_to_string.
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += repr(items[i]) + (i + 1 < n ? " " : "");
    }
    return out;
}

TEST_F(VmTest, UnpackSequence) {
    ox_obj_t items[4];
    // Values arrive in reverse order: items[0] is the last target.
    ox_unpack_sequence(tuple_of({small(1), small(2), small(3)}), 3, items);
    EXPECT_EQ(unpacked(items, 3), "3 2 1");
    ox_unpack_sequence(list_of({small(1), small(2)}), 2, items);
    EXPECT_EQ(unpacked(items, 2), "2 1");
    // An iterator has no known length, so this takes another path than the tuple and list above.
    // It has to ask for one item more than needed to notice a surplus, as in the case of
    // new_count(4) below.
    ox_unpack_sequence(new_count(3), 3, items);
    EXPECT_EQ(unpacked(items, 3), "2 1 0");
    // The two messages count different things: a surplus names the number of targets, while a
    // shortage names the number of values that were there.
    EXPECT_RAISES(ox_unpack_sequence(tuple_of({small(1), small(2), small(3)}), 2, items),
                  "ValueError: too many values to unpack (expected 2)");
    EXPECT_RAISES(ox_unpack_sequence(list_of({small(1)}), 3, items), "ValueError: need more than 1 values to unpack");
    EXPECT_RAISES(ox_unpack_sequence(new_count(2), 3, items), "ValueError: need more than 2 values to unpack");
    EXPECT_RAISES(ox_unpack_sequence(new_count(4), 3, items), "ValueError: too many values to unpack (expected 3)");
    EXPECT_RAISES(ox_unpack_sequence(small(4), 3, items), "TypeError: 'int' object isn't iterable");
}

TEST_F(VmTest, UnpackWithStarredTarget) {
    // The second argument of ox_unpack_ex packs two counts: targets before the star in the low
    // byte and targets after it in the next. Results are in reverse order, as in
    // ox_unpack_sequence, so a, *b, c fills items[0] with c, items[1] with the list b and items[2]
    // with a.
    ox_obj_t items[5];
    // a, *b, c = range(5) -> b = [1, 2, 3]
    ox_unpack_ex(new_count(5), 1 | (1 << 8), items);
    EXPECT_EQ(unpacked(items, 3), "4 [1, 2, 3] 0");
    // The same values from a tuple, whose length is known beforehand, must give the same result as
    // the iterator did.
    ox_unpack_ex(tuple_of({small(0), small(1), small(2), small(3), small(4)}), 1 | (1 << 8), items);
    EXPECT_EQ(unpacked(items, 3), "4 [1, 2, 3] 0");
    // a, b, *c = [1, 2]; *a, b = (9,)
    ox_unpack_ex(list_of({small(1), small(2)}), 2, items);
    // With no values left over the starred target still gets a list, an empty one. Reversed, that
    // is c = [], b = 2, a = 1.
    EXPECT_EQ(unpacked(items, 3), "[] 2 1");
    ox_unpack_ex(tuple_of({small(9)}), 1 << 8, items);
    EXPECT_EQ(unpacked(items, 2), "9 []");
    // No target before the star and two after it: the iterator has to be read to its end before it
    // is known that 2 and 3 belong to the last targets and 0, 1 to the list.
    ox_unpack_ex(new_count(4), 0 | (2 << 8), items);
    EXPECT_EQ(unpacked(items, 3), "3 2 [0, 1]");
    EXPECT_RAISES(ox_unpack_ex(tuple_of({small(1)}), 1 | (1 << 8), items), "ValueError: need more than 1 values to unpack");
    EXPECT_RAISES(ox_unpack_ex(new_count(1), 2 | (1 << 8), items), "ValueError: need more than 1 values to unpack");
    // a, *b, c, d = iter of 2: an iterator too short for the targets after
    // the star reports the count of targets before it.
    EXPECT_RAISES(ox_unpack_ex(new_count(2), 1 | (2 << 8), items), "ValueError: need more than 1 values to unpack");
    EXPECT_RAISES(ox_unpack_ex(new_count(3), 2 | (2 << 8), items), "ValueError: need more than 2 values to unpack");
    // Three values are needed and two are given. A tuple knows its length and reports 2, whereas
    // the iterator with the same counts above reported 1.
    EXPECT_RAISES(ox_unpack_ex(tuple_of({small(1), small(2)}), 1 | (2 << 8), items),
                  "ValueError: need more than 2 values to unpack");
}

// A finaliser that runs inside the allocation of the starred list and
// changes the source list: the middle is copied from the list as it is
// afterwards, never from slots that were freed or not yet filled. (The heap
// is locked while finalisers run, so growing stays within spare slots.)
void shrink_to_two(ox_obj_t list) {
    // Takes four items off the end, so the list of six used by the test is left with 0 and 1.
    for (int i = 0; i < 4; i++) {
        ox_obj_list_pop(list, small(-1));
    }
}
void grow_by_three(ox_obj_t list) {
    // Appends 10, 11 and 12. Six items plus three make nine, which is exactly the length the
    // test's list had when it was built, so the append finds room without allocating.
    for (int i = 0; i < 3; i++) {
        ox_obj_list_append(list, small(10 + i));
    }
}

TEST_F(VmTest, UnpackWithStarredTargetReadsTheListAfterAllocating) {
    static const struct {
        // The function that changes the list in the middle of ox_unpack_ex. Both rows start from
        // the same six items.
        void (*change)(ox_obj_t);
        const char *result;  // a, *b, c = l with l = [0, 1, 2, 3, 4, 5] changed meanwhile
    } cases[] = {
        {shrink_to_two, "1 [] 0"},
        {grow_by_three, "12 [1, 2, 3, 4, 5, 10, 11] 0"},
    };
    for (const auto &c : cases) {
        ox_obj_t items[3];
        // Starts with nine items so that cutting it to six leaves three spare slots for
        // grow_by_three.
        ox_obj_t l = list_of({small(0), small(1), small(2), small(3), small(4), small(5), small(6), small(7),
                              small(8)});
        // A subscript store of OX_OBJ_NULL is a delete, so this is del l[6:] and leaves 0 to 5.
        ox_obj_subscr(l, ox_obj_new_slice(small(6), ox_const_none, ox_const_none), OX_OBJ_NULL);
        // Arms the change for the next allocation, so nothing that allocates may be put between
        // this line and the call to ox_unpack_ex.
        oxtest::finalise_in_next_alloc(l, c.change);
        ox_unpack_ex(l, 1 | (1 << 8), items);
        // Disarmed before the checks, because repr in unpacked() allocates and must not set off
        // the change again.
        oxtest::finalise_disarm();
        // Makes sure that the change really happened during the unpacking; otherwise the expected
        // result would be tested against an unchanged list.
        EXPECT_EQ(oxtest::finalise_runs, 1);
        // After shrinking, [0, 1] leaves nothing for the star: c = 1, b = [], a = 0. After
        // growing, the last item is 12, and the middle runs from 1 to 11 with the new items
        // included.
        EXPECT_EQ(unpacked(items, 3), c.result);
    }
}

// ---- Iteration ------------------------------------------------------------------------

TEST_F(VmTest, IterationProtocols) {
    EXPECT_EQ(iterate_to_string(tuple_of({small(1), small(2)})), "1 2 ");
    EXPECT_EQ(iterate_to_string(new_count(3)), "0 1 2 ");
    // Without a buffer the iterator is made on the heap.
    ox_obj_t it = ox_getiter(new_count(2), nullptr);
    // The iterator still works after ox_getiter has returned, which it could not if it had been
    // built in a temporary buffer on the stack.
    EXPECT_EQ(ox_iternext(it), small(0));
    EXPECT_EQ(ox_getiter(it, nullptr), it);  // an iterator is its own iterator
    // __getitem__ objects iterate until IndexError; other errors propagate.
    EXPECT_EQ(iterate_to_string(new_squares(4)), "0 1 4 9 ");
    // The first two items are produced before the error, so this also shows that an error in the
    // middle of a walk isn't taken for its end.
    EXPECT_RAISES(iterate_to_string(new_squares(-2)), "ValueError: broken");
    EXPECT_RAISES(ox_getiter(small(3), nullptr), "TypeError: 'int' object isn't iterable");
    EXPECT_RAISES(ox_iternext(small(3)), "TypeError: 'int' object isn't an iterator");
}

TEST_F(VmTest, NextMethodAndStopIteration) {
    ox_obj_t s = new_stepper(&test_type_stepper, 2);
    EXPECT_EQ(ox_iternext(s), small(0));
    // While there are items, both forms of the call behave alike; they differ only in how they
    // treat the StopIteration that comes next.
    EXPECT_EQ(ox_iternext_allow_raise(s), small(1));
    // ox_iternext turns StopIteration into exhaustion and keeps its value.
    EXPECT_EQ(ox_iternext(s), OX_OBJ_STOP_ITERATION);
    // The sentinel can't carry a value, so the 7 is kept in the thread state. Read it at once, as
    // a later StopIteration may replace it.
    EXPECT_EQ(OX_STATE_THREAD(stop_iteration_arg), small(7));
    // The stepper is still exhausted and raises anew, and this variant lets the exception through
    // with its value.
    EXPECT_RAISES(ox_iternext_allow_raise(s), "StopIteration: 7");
    // Having __next__ alone does not make an object iterable.
    EXPECT_RAISES(ox_getiter(s, nullptr), "TypeError: 'iter' object isn't iterable");
}

TEST_F(VmTest, NextOfNativeIteratorsIsTheBuiltin) {
    ox_obj_t it = ox_getiter(new_count(2), nullptr);
    // The native type has no __next__ entry of its own; lookup makes one up by binding the builtin
    // next() to the iterator.
    ox_obj_t next = ox_load_attr(it, OX_QSTR___next__);
    ASSERT_TRUE(ox_obj_is_exact_type(next, &ox_type_bound_meth));
    EXPECT_EQ(static_cast<ox_obj_bound_meth_t *>(OX_OBJ_TO_PTR(next))->meth, OX_OBJ_FROM_PTR(&ox_builtin_next_obj));
    EXPECT_EQ(ox_call_function_0(next), small(0));
    EXPECT_EQ(ox_call_function_0(next), small(1));
    // Called from a program, the end must be an exception again. A native iterator that returned
    // the sentinel has no value to give, so the text after the colon is empty.
    EXPECT_RAISES(ox_call_function_0(next), "StopIteration: ");
    ox_obj_t next_fun = OX_OBJ_FROM_PTR(&ox_builtin_next_obj);
    ox_obj_t dflt = str("dflt");
    EXPECT_EQ(ox_call_function_2(next_fun, it, dflt), dflt);
    // The default replaces the StopIteration raised by a __next__ method too, not just the
    // sentinel of a native iterator.
    EXPECT_EQ(ox_call_function_2(next_fun, new_stepper(&test_type_stepper, 0), dflt), dflt);
    EXPECT_RAISES(ox_call_function_1(next_fun, new_stepper(&test_type_stepper, 0)), "StopIteration: 7");
}

TEST_F(VmTest, ResumeDrivesIteratorsAndDelegates) {
    ox_obj_t ret;
    // A single item is enough to see both outcomes: the first resume yields 0, and the second
    // reports normal completion with None as the result.
    ox_obj_t it = ox_getiter(new_count(1), nullptr);
    EXPECT_EQ(ox_resume(it, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, small(0));
    EXPECT_EQ(ox_resume(it, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, ox_const_none);

    ox_obj_t s = new_stepper(&test_type_stepper, 5);
    EXPECT_EQ(ox_resume(s, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, small(0));
    // A value other than None goes to send, so the stepper's own count isn't advanced.
    EXPECT_EQ(ox_resume(s, small(4), OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(repr(ret), "('sent', 4)");
    ox_obj_t exc = ox_obj_new_exception(&ox_type_ValueError);
    EXPECT_EQ(ox_resume(s, OX_OBJ_NULL, exc, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(repr(ret), "('thrown', ValueError())");
    // GeneratorExit is handled apart from other thrown exceptions: close is called instead of
    // throw, and its result counts as a normal return, not as a yield.
    ox_obj_t gen_exit = ox_obj_new_exception(&ox_type_GeneratorExit);
    EXPECT_EQ(ox_resume(s, OX_OBJ_NULL, gen_exit, &ret), OX_VM_RETURN_NORMAL);
    EXPECT_EQ(repr(ret), "'closed'");

    // Without __next__, None is sent.
    EXPECT_EQ(ox_resume(new_stepper(&test_type_sender, 0), ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(repr(ret), "('sent', None)");
    // Without throw, the thrown value comes back to be raised.
    EXPECT_EQ(ox_resume(it, OX_OBJ_NULL, exc, &ret), OX_VM_RETURN_EXCEPTION);
    EXPECT_EQ(ret, exc);
    // Given an exception type instead of an instance, ox_resume makes the instance itself, so the
    // caller gets something it can raise.
    EXPECT_EQ(ox_resume(it, OX_OBJ_NULL, OX_OBJ_FROM_PTR(&ox_type_KeyError), &ret), OX_VM_RETURN_EXCEPTION);
    EXPECT_EQ(oxtest::exc_text(ret), "KeyError: ");
    // A thrown StopIteration must not come back as it is, since it would look like the normal end
    // of the iterator. It is replaced by a RuntimeError.
    EXPECT_EQ(ox_resume(it, OX_OBJ_NULL, ox_obj_new_exception(&ox_type_StopIteration), &ret), OX_VM_RETURN_EXCEPTION);
    EXPECT_EQ(oxtest::exc_text(ret), "RuntimeError: generator raised StopIteration");
    // Sending a value to an object without send raises straight out of ox_resume, so a caller has
    // to expect that besides the OX_VM_RETURN_EXCEPTION result.
    EXPECT_RAISES(ox_resume(it, small(1), OX_OBJ_NULL, &ret), "AttributeError: 'iterator' object has no attribute 'send'");
}

// ---- Attributes -------------------------------------------------------------------------

TEST_F(VmTest, ClassAttributeOfAnyObject) {
    EXPECT_EQ(ox_load_attr(small(5), OX_QSTR___class__), OX_OBJ_FROM_PTR(&ox_type_int));
    EXPECT_EQ(ox_load_attr(str("s"), OX_QSTR___class__), OX_OBJ_FROM_PTR(&ox_type_str));
    EXPECT_EQ(ox_load_attr(ox_const_none, OX_QSTR___class__), OX_OBJ_FROM_PTR(&ox_type_NoneType));
    // A type is an object as well, and its class is type.
    EXPECT_EQ(ox_load_attr(OX_OBJ_FROM_PTR(&ox_type_int), OX_QSTR___class__), OX_OBJ_FROM_PTR(&ox_type_type));
    EXPECT_EQ(ox_load_attr(new_thing(&test_type_thing, 1), OX_QSTR___class__), OX_OBJ_FROM_PTR(&test_type_thing));
}

TEST_F(VmTest, MissingAttributes) {
    EXPECT_RAISES(ox_load_attr(small(5), q("foo")), "AttributeError: 'int' object has no attribute 'foo'");
    // A failed lookup on a type uses other wording, naming the type itself and not calling it an
    // instance of type.
    EXPECT_RAISES(ox_load_attr(OX_OBJ_FROM_PTR(&ox_type_int), q("foo")),
                  "AttributeError: type object 'int' has no attribute 'foo'");
    ox_obj_t dest[2];
    // This variant reports a missing name by leaving both entries NULL, where ox_load_attr raises.
    ox_load_method_maybe(small(5), q("foo"), dest);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
}

TEST_F(VmTest, MethodsBindToInstances) {
    ox_obj_t t = new_thing(&test_type_thing, 21);
    ox_obj_t dest[2];
    ox_load_method(t, OX_QSTR_copy, dest);
    // The function and its self come back separately, so a method can be called without making a
    // bound-method object; ox_load_attr below has to make one.
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_double_obj));
    EXPECT_EQ(dest[1], t);
    ox_obj_t bound = ox_load_attr(t, OX_QSTR_copy);
    ASSERT_TRUE(ox_obj_is_exact_type(bound, &ox_type_bound_meth));
    EXPECT_EQ(ox_call_function_0(bound), small(42));
    // Bound methods compare and hash by their pair.
    EXPECT_TRUE(ox_obj_equal(bound, ox_load_attr(t, OX_QSTR_copy)));
    // The other thing holds the same value 21, but self is compared as an object, so the two bound
    // methods differ.
    EXPECT_FALSE(ox_obj_equal(bound, ox_load_attr(new_thing(&test_type_thing, 21), OX_QSTR_copy)));
    // Each ox_load_attr call creates a new bound method. Those that compare equal must also hash
    // alike to work as dict keys.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bound), ox_unary_op(OX_UNARY_OP_HASH, ox_load_attr(t, OX_QSTR_copy)));
    // The attr slot answers first; a plain value in the locals is returned.
    EXPECT_EQ(ox_load_attr(t, OX_QSTR_count), small(21));
    EXPECT_EQ(ox_load_attr(t, OX_QSTR_key), small(7));
    // staticmethod: not bound; classmethod: bound to the class.
    ox_load_method(t, OX_QSTR_get, dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&forty_two_obj));
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    EXPECT_EQ(ox_call_function_0(ox_load_attr(t, OX_QSTR_get)), small(42));
    EXPECT_EQ(ox_call_function_0(ox_load_attr(t, OX_QSTR_clear)), OX_OBJ_FROM_PTR(&test_type_thing));
}

TEST_F(VmTest, MemberConversion) {
    ox_obj_t dest[2];
    // The member is handed over directly, as if it had just been found. This tests the conversion
    // rules apart from the search that normally comes before them.
    ox_obj_t member = OX_OBJ_FROM_PTR(&thing_double_obj);
    // From the class (no self): a checked function that tests its self.
    dest[0] = dest[1] = OX_OBJ_NULL;
    ox_convert_member_lookup(OX_OBJ_NULL, &ox_type_str, member, dest);
    // Looked up on a class there is no self to bind, so the function is wrapped to test its first
    // argument on each call. The unchecked cast in thing() makes that test necessary.
    ASSERT_TRUE(ox_obj_is_exact_type(dest[0], &ox_type_checked_fun));
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    EXPECT_RAISES(ox_call_function_1(dest[0], small(1)), "TypeError: self must be of type str, not int");
    ox_convert_member_lookup(OX_OBJ_NULL, &test_type_thing, member, dest);
    EXPECT_EQ(ox_call_function_1(dest[0], new_thing(&test_type_thing, 4)), small(8));
    // An instance of test_type_plain has the very same layout but is refused, since the check goes
    // by type.
    EXPECT_RAISES(ox_call_function_1(dest[0], new_thing(&test_type_plain, 4)),
                  "TypeError: self must be of type object, not bytearray");
    // object's methods are not wrapped.
    dest[0] = dest[1] = OX_OBJ_NULL;
    ox_convert_member_lookup(OX_OBJ_NULL, &ox_type_object, member, dest);
    EXPECT_EQ(dest[0], member);
    // classmethod looked up on the class, or with a class as self.
    ox_obj_t cm = OX_OBJ_FROM_PTR(&thing_class_obj);
    dest[0] = dest[1] = OX_OBJ_NULL;
    ox_convert_member_lookup(OX_OBJ_NULL, &test_type_thing, cm, dest);
    EXPECT_EQ(dest[1], OX_OBJ_FROM_PTR(&test_type_thing));
    // The class given as self wins over the class that was searched, so the method is bound to int
    // and not to test_type_thing.
    ox_convert_member_lookup(OX_OBJ_FROM_PTR(&ox_type_int), &test_type_thing, cm, dest);
    EXPECT_EQ(dest[1], OX_OBJ_FROM_PTR(&ox_type_int));
    // A property looked up on the class is the property itself.
    dest[0] = dest[1] = OX_OBJ_NULL;
    ox_convert_member_lookup(OX_OBJ_NULL, &test_type_thing, OX_OBJ_FROM_PTR(&thing_full_property), dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_full_property));
}

TEST_F(VmTest, LookupOnTheClass) {
    // The same rules as in MemberConversion, but now reached through ox_load_attr on a type
    // object, with the search through the base classes included.
    ox_obj_t cls = OX_OBJ_FROM_PTR(&test_type_thing);
    // A native method taken from its class checks what it gets as self.
    ox_obj_t copy = ox_load_attr(cls, OX_QSTR_copy);
    ASSERT_TRUE(ox_obj_is_exact_type(copy, &ox_type_checked_fun));
    EXPECT_EQ(ox_call_function_1(copy, new_thing(&test_type_thing, 5)), small(10));
    EXPECT_RAISES(ox_call_function_1(copy, small(1)), "TypeError: self must be of type object, not int");
    EXPECT_RAISES(ox_call_function_1(copy, new_thing(&test_type_plain, 5)),
                  "TypeError: self must be of type object, not bytearray");
    // Static methods are unwrapped, class methods bound to the class,
    // properties come as themselves, other values as they are.
    EXPECT_EQ(ox_load_attr(cls, OX_QSTR_get), OX_OBJ_FROM_PTR(&forty_two_obj));
    EXPECT_EQ(ox_call_function_0(ox_load_attr(cls, OX_QSTR_clear)), cls);
    EXPECT_EQ(ox_load_attr(cls, OX_QSTR_start), OX_OBJ_FROM_PTR(&thing_full_property));
    EXPECT_EQ(ox_load_attr(cls, OX_QSTR_key), small(7));
    EXPECT_EQ(ox_load_attr(cls, OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_object));
    // Found in a base, a member is converted for the class looked at.
    ox_obj_t child = OX_OBJ_FROM_PTR(&test_type_child);
    // clear is inherited from test_type_thing, yet the class method receives child, the class on
    // which the lookup began.
    EXPECT_EQ(ox_call_function_0(ox_load_attr(child, OX_QSTR_clear)), child);
    EXPECT_RAISES(ox_call_function_1(ox_load_attr(child, OX_QSTR_copy), new_thing(&test_type_thing, 5)),
                  "TypeError: self must be of type set, not object");
    // A tuple of bases is searched depth first, left to right.
    ox_obj_t multi = OX_OBJ_FROM_PTR(&test_type_multi);
    // keys comes from test_type_mapping, the second base. The first base has no such name, and the
    // search goes on to the next one.
    EXPECT_TRUE(ox_obj_is_exact_type(ox_load_attr(multi, OX_QSTR_keys), &ox_type_checked_fun));
    // Found by going down from the third base, test_type_child, to its own parent.
    EXPECT_EQ(ox_load_attr(multi, OX_QSTR_key), small(7));
    EXPECT_RAISES(ox_load_attr(multi, q("nothing")), "AttributeError: type object 'zip' has no attribute 'nothing'");
    // A single parent leads only to test_type_thing, which has no keys, so the mapping isn't
    // reached from here.
    EXPECT_RAISES(ox_load_attr(child, OX_QSTR_keys), "AttributeError: type object 'set' has no attribute 'keys'");
}

TEST_F(VmTest, PropertiesOfNativeTypes) {
    ox_obj_t t = new_thing(&test_type_thing, 0);
    size_t n;
    ox_obj_property_get(OX_OBJ_FROM_PTR(&thing_getter_property), &n);
    EXPECT_EQ(n, 1u);
    ox_obj_property_get(OX_OBJ_FROM_PTR(&thing_getset_property), &n);
    EXPECT_EQ(n, 2u);
    ox_obj_property_get(OX_OBJ_FROM_PTR(&thing_full_property), &n);
    EXPECT_EQ(n, 3u);

    // Full property: get, set, delete.
    EXPECT_EQ(ox_load_attr(t, OX_QSTR_start), ox_const_none);
    // ox_store_attr carries both operations: a value is a store, and OX_OBJ_NULL is a delete, as
    // used a little further down.
    ox_store_attr(t, OX_QSTR_start, small(5));
    EXPECT_EQ(ox_load_attr(t, OX_QSTR_start), small(5));
    ox_store_attr(t, OX_QSTR_start, OX_OBJ_NULL);
    EXPECT_EQ(repr(ox_load_attr(t, OX_QSTR_start)), "'deleted'");
    // Getter and setter: no delete.
    ox_store_attr(t, OX_QSTR_end, small(6));
    EXPECT_EQ(ox_load_attr(t, OX_QSTR_end), small(6));
    EXPECT_RAISES(ox_store_attr(t, OX_QSTR_end, OX_OBJ_NULL), "AttributeError: can't set attribute 'end'");
    // Getter only.
    EXPECT_EQ(ox_load_attr(t, OX_QSTR_step), small(6));
    // The read before this line gave 6, which was stored through end, because all the properties
    // share one field. The refused store must therefore be told by its error and not by a missing
    // property.
    EXPECT_RAISES(ox_store_attr(t, OX_QSTR_step, small(1)), "AttributeError: can't set attribute 'step'");
    EXPECT_RAISES(ox_store_attr(t, OX_QSTR_step, OX_OBJ_NULL), "AttributeError: can't set attribute 'step'");
    // Full record whose setter and deleter are None.
    EXPECT_RAISES(ox_store_attr(t, OX_QSTR_sep, small(1)), "AttributeError: can't set attribute 'sep'");
    EXPECT_RAISES(ox_store_attr(t, OX_QSTR_sep, OX_OBJ_NULL), "AttributeError: can't set attribute 'sep'");
    // Not a property.
    EXPECT_RAISES(ox_store_attr(t, OX_QSTR_key, small(1)), "AttributeError: can't set attribute 'key'");
    EXPECT_RAISES(ox_store_attr(small(1), OX_QSTR_key, small(1)), "AttributeError: can't set attribute 'key'");
    // A native type without HAS_SPECIAL_ACCESSORS does not show properties.
    ox_obj_t p = new_thing(&test_type_plain, 0);
    EXPECT_RAISES(ox_load_attr(p, OX_QSTR_start), "AttributeError: 'bytearray' object has no attribute 'start'");
    // Only the properties are hidden without the flag; an ordinary value in the same locals table
    // is still found.
    EXPECT_EQ(ox_load_attr(p, OX_QSTR_key), small(7));
}

TEST_F(VmTest, ProtectedMethodLookup) {
    ox_obj_t t = new_thing(&test_type_thing, 0);
    // Filled with values that aren't NULL, so the checks below prove that the lookup clears both
    // entries itself when it finds nothing.
    ox_obj_t dest[2] = {small(1), small(1)};
    ox_load_method_protected(t, OX_QSTR_stop, dest, false);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    // With the last argument false, an AttributeError counts as "not found" but any other error
    // still gets out. With true, as in the next call, the ValueError is swallowed as well.
    EXPECT_RAISES(ox_load_method_protected(t, OX_QSTR_value, dest, false), "ValueError: bad value");
    ox_load_method_protected(t, OX_QSTR_value, dest, true);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    ox_load_method_protected(t, OX_QSTR_copy, dest, false);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_double_obj));
}

TEST_F(VmTest, PropertyType) {
    ox_obj_t getter = OX_OBJ_FROM_PTR(&thing_get_stored_obj);
    ox_obj_t setter = OX_OBJ_FROM_PTR(&thing_set_stored_obj);
    // Calling the type with a getter alone makes a full record of three entries, with None for
    // those not given. Unlike the constant records, one made at run time has no short form.
    ox_obj_t p = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_property), getter);
    size_t n;
    const ox_obj_t *proxy = ox_obj_property_get(p, &n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(proxy[0], getter);
    EXPECT_EQ(proxy[1], ox_const_none);
    // setter() copies the property with the setter replaced; the short
    // constant records are copied into full ones.
    ox_obj_t p2 = ox_call_function_1(ox_load_attr(OX_OBJ_FROM_PTR(&thing_getter_property), OX_QSTR_setter), setter);
    proxy = ox_obj_property_get(p2, &n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(proxy[0], getter);
    EXPECT_EQ(proxy[1], setter);
    // The source record has only one entry, so the deleter of the copy can't have been copied and
    // has to be filled in with None.
    EXPECT_EQ(proxy[2], ox_const_none);
}

// ---- Names -------------------------------------------------------------------------------

TEST_F(VmTest, NamesInLocalsGlobalsAndBuiltinsOverride) {
    EXPECT_EQ(ox_load_name(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR___main__));
    EXPECT_RAISES(ox_load_name(q("nowhere")), "NameError: name 'nowhere' isn't defined");
    ox_store_name(q("a"), small(1));
    // The store went through ox_store_name, and the global lookup finds it.
    EXPECT_EQ(ox_load_global(q("a")), small(1));  // at module level locals are the globals
    // A function-style frame: locals apart from globals.
    ox_obj_dict_t *saved = OX_STATE_THREAD(dict_locals);
    // From here a store by name and a store by global go to different dicts, so a can be 2 in the
    // locals and 1 in the globals at the same time.
    OX_STATE_THREAD(dict_locals) = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(1)));
    ox_store_name(q("a"), small(2));
    ox_store_global(q("b"), small(3));
    EXPECT_EQ(ox_load_name(q("a")), small(2));
    EXPECT_EQ(ox_load_global(q("a")), small(1));
    // b exists only in the globals; a lookup by name tries the locals first and then goes on
    // there.
    EXPECT_EQ(ox_load_name(q("b")), small(3));
    ox_delete_name(q("a"));
    // Deleting the local a uncovers the global one, which the delete left alone.
    EXPECT_EQ(ox_load_name(q("a")), small(1));
    // Deleting looks only in the locals. The global a is still there, but the second delete fails,
    // and with KeyError rather than NameError.
    EXPECT_RAISES(ox_delete_name(q("a")), "KeyError: a");
    // Puts the module-level locals back, so that the rest of the test again works with one dict
    // for both.
    OX_STATE_THREAD(dict_locals) = saved;
    ox_delete_global(q("b"));
    EXPECT_RAISES(ox_load_global(q("b")), "NameError: name 'b' isn't defined");
    // Names assigned into builtins are found after the globals.
    ox_obj_t override = ox_obj_new_dict(1);
    // The override dict doesn't exist until something is assigned into builtins, so the test has
    // to install one itself.
    OX_STATE_VM(ox_module_builtins_override_dict) = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(override));
    ox_obj_dict_store(override, OX_OBJ_NEW_QSTR(q("b")), small(4));
    ox_obj_dict_store(override, OX_OBJ_NEW_QSTR(q("a")), small(5));
    EXPECT_EQ(ox_load_global(q("b")), small(4));
    // The global a still hides the 5 in the override dict; b was deleted from the globals and so
    // gives 4.
    EXPECT_EQ(ox_load_global(q("a")), small(1));
    // The class builder comes from the builtins table until it is overridden.
    EXPECT_EQ(ox_load_build_class(), OX_OBJ_FROM_PTR(&ox_builtin___build_class___obj));
    ox_obj_dict_store(override, OX_OBJ_NEW_QSTR(OX_QSTR___build_class__), small(6));
    // The override comes before the builtins table, so a program can replace the class builder.
    EXPECT_EQ(ox_load_build_class(), small(6));
}

// ---- Import ------------------------------------------------------------------------------

// An __import__ that records the requested names and returns a module.
ox_obj_t recording_import(size_t n_args, const ox_obj_t *args) {
    // The five arguments follow Python's __import__: name, globals, locals, fromlist and level.
    // The tests read them back by these positions.
    EXPECT_EQ(n_args, 5u);
    ox_obj_t mod = ox_obj_new_module(ox_obj_str_get_qstr(args[0]));
    // The arguments are kept on the module itself, so a test can fetch them from the import's
    // result and needs no global state.
    ox_store_attr(mod, q("imported_with"), ox_obj_new_tuple(n_args, args));
    return mod;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(recording_import_obj, 5, recording_import);

TEST_F(VmTest, ImportHelpers) {
    // Run before the override is installed, this shows that the default import is in use when
    // nothing replaces it.
    EXPECT_RAISES(ox_import_name(q("nothing"), ox_const_none, small(0)), "ImportError: no module named 'nothing'");
    ox_obj_t override = ox_obj_new_dict(1);
    OX_STATE_VM(ox_module_builtins_override_dict) = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(override));
    ox_obj_dict_store(override, OX_OBJ_NEW_QSTR(OX_QSTR___import__), OX_OBJ_FROM_PTR(&recording_import_obj));
    ox_obj_t mod = ox_import_name(q("thing"), ox_const_none, small(0));
    EXPECT_EQ(print_to_string(mod), "<module 'thing'>");
    ox_obj_t with = ox_load_attr(mod, q("imported_with"));
    ox_obj_t *items;
    ox_obj_get_array_fixed_n(with, 5, &items);
    EXPECT_EQ(items[0], OX_OBJ_NEW_QSTR(q("thing")));
    // The import helper passes the globals of the running code, which is where Python's __import__
    // finds the package for relative names.
    EXPECT_EQ(items[1], OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)));
    EXPECT_EQ(items[2], ox_const_none);

    // import from: an attribute, a missing name, a submodule of a package.
    ox_store_attr(mod, q("x"), small(1));
    ox_store_attr(mod, q("_hidden"), small(2));
    EXPECT_EQ(ox_import_from(mod, q("x")), small(1));
    EXPECT_RAISES(ox_import_from(mod, q("y")), "ImportError: can't import name y");
    // A module with __path__ counts as a package. Before this line the missing y was an error at
    // once; after it a missing name is tried as a submodule, with "thing" and "sub" joined to
    // "thing.sub".
    ox_store_attr(mod, OX_QSTR___path__, str("thing"));
    ox_obj_t sub = ox_import_from(mod, q("sub"));
    EXPECT_EQ(print_to_string(sub), "<module 'thing.sub'>");
    ox_obj_get_array_fixed_n(ox_load_attr(sub, q("imported_with")), 5, &items);
    // A true fromlist asks for the submodule itself and not for the top package, and level 0 makes
    // the name absolute.
    EXPECT_EQ(items[3], ox_const_true);
    EXPECT_EQ(items[4], small(0));
    // import *: the public names.
    ox_import_all(mod);
    EXPECT_EQ(ox_load_name(q("x")), small(1));
    // Names that start with an underscore are left out, which also keeps the imported module's
    // __path__ from being taken over.
    EXPECT_RAISES(ox_load_name(q("_hidden")), "NameError: name '_hidden' isn't defined");
    EXPECT_RAISES(ox_load_name(OX_QSTR___path__), "NameError: name '__path__' isn't defined");
}

TEST_F(VmTest, ModuleAttributes) {
    ox_obj_t mod = ox_obj_new_module(q("m"));
    // The second call finds the module already made under that name, so both handles refer to one
    // object and share its attributes.
    EXPECT_EQ(ox_obj_new_module(q("m")), mod);  // registered in sys.modules
    EXPECT_EQ(ox_load_attr(mod, OX_QSTR___name__), OX_OBJ_NEW_QSTR(q("m")));
    EXPECT_TRUE(ox_obj_is_exact_type(ox_load_attr(mod, OX_QSTR___dict__), &ox_type_dict));
    ox_store_attr(mod, q("v"), small(3));
    EXPECT_EQ(ox_load_attr(mod, q("v")), small(3));
    ox_store_attr(mod, q("v"), OX_OBJ_NULL);
    EXPECT_RAISES(ox_load_attr(mod, q("v")), "AttributeError: 'module' object has no attribute 'v'");
    // Deleting a name that isn't there is reported like any other refused store.
    EXPECT_RAISES(ox_store_attr(mod, q("v"), OX_OBJ_NULL), "AttributeError: can't set attribute 'v'");
    // A module-level __getattr__ answers missing names.
    ox_store_attr(mod, OX_QSTR___getattr__, OX_OBJ_FROM_PTR(&identity_obj));
    // identity returns what it is given, so the result shows that __getattr__ is called with the
    // missing name as its only argument.
    EXPECT_EQ(ox_load_attr(mod, q("w")), OX_OBJ_NEW_QSTR(q("w")));
    // A built-in module's dict is read-only.
    ox_obj_t tb = OX_OBJ_FROM_PTR(&ox_module_traceback);
    EXPECT_EQ(print_to_string(tb), "<module 'traceback'>");
    EXPECT_RAISES(ox_store_attr(tb, q("v"), small(1)), "AttributeError: can't set attribute 'v'");
}

// ---- Raising ------------------------------------------------------------------------------

TEST_F(VmTest, RaiseObjects) {
    // ox_make_raise_obj itself doesn't raise for a bad argument; it returns the TypeError, and the
    // next check raises it.
    EXPECT_EQ(oxtest::exc_text(ox_make_raise_obj(small(5))), "TypeError: exceptions must derive from BaseException");
    EXPECT_RAISES(nlr_raise(ox_make_raise_obj(small(5))), "TypeError: exceptions must derive from BaseException");
    ox_obj_t made = ox_make_raise_obj(OX_OBJ_FROM_PTR(&ox_type_ValueError));
    EXPECT_EQ(repr(made), "ValueError()");
    ox_obj_t exc = ox_obj_new_exception(&ox_type_KeyError);
    // An instance is handed back as the same object, while a type, as above, is first called
    // without arguments.
    EXPECT_EQ(ox_make_raise_obj(exc), exc);
    // int is a type but no exception type, so being callable isn't enough.
    EXPECT_EQ(oxtest::exc_text(ox_make_raise_obj(OX_OBJ_FROM_PTR(&ox_type_int))),
              "TypeError: exceptions must derive from BaseException");
}

TEST_F(VmTest, RaiseHelpers) {
    // A null message makes an exception without arguments, hence the empty text after the colon.
    EXPECT_RAISES(ox_raise_msg(&ox_type_KeyError, nullptr), "KeyError: ");
    EXPECT_RAISES(ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%d-%s"), 3, "x"), "ValueError: 3-x");
    EXPECT_RAISES(ox_raise_TypeError_int_conversion(str("a")), "TypeError: can't convert str to int");
    EXPECT_RAISES(ox_raise_ZeroDivisionError(), "ZeroDivisionError: division by zero");
    EXPECT_RAISES(ox_raise_recursion_depth(), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_RAISES(ox_raise_type_arg(&ox_type_KeyError, small(3)), "KeyError: 3");
    EXPECT_RAISES(ox_raise_OSError(5), "OSError: [Errno 5] Input/output error");
    // With a string given, the file name is added after the error text; the plain ox_raise_OSError
    // above has only the number and its text.
    EXPECT_RAISES(ox_raise_OSError_errno_str(2, str("f.txt")), "OSError: [Errno 2] No such file or directory: f.txt");
    ox_obj_t stop = oxtest::catch_raise([] { ox_raise_StopIteration(OX_OBJ_NULL); });
    EXPECT_EQ(repr(stop), "StopIteration()");
    // None is a real value here and is kept as an argument, whereas OX_OBJ_NULL above meant no
    // argument at all.
    stop = oxtest::catch_raise([] { ox_raise_StopIteration(ox_const_none); });
    EXPECT_EQ(repr(stop), "StopIteration(None,)");
}

TEST_F(VmTest, InitialState) {
    // At the start, locals and globals are both the dict of the main module, which is why names
    // stored at module level are globals.
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), &OX_STATE_VM(dict_main));
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), &OX_STATE_VM(dict_main));
    // Null until first needed, so code that looks names up has to test for it before searching the
    // override dict.
    EXPECT_EQ(OX_STATE_VM(ox_module_builtins_override_dict), nullptr);
    EXPECT_EQ(repr(OX_STATE_VM(sys_mutable)[0]), "['']");
    EXPECT_EQ(repr(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_sys_argv_obj))), "[]");
    // The keyboard and reload exceptions are objects inside the VM state and exist from the start,
    // so raising one needs no allocation.
    EXPECT_EQ(repr(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception))), "KeyboardInterrupt()");
    EXPECT_EQ(repr(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))), "ReloadException()");
    EXPECT_EQ(ox_obj_dict_get_map(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict)))->used, 0u);
}

// ---- Special-method objects ------------------------------------------------------------------

TEST_F(VmTest, SubscriptionMethodObjects) {
    ox_obj_t getitem = OX_OBJ_FROM_PTR(&ox_op_getitem_obj);
    // The function object takes the container first and the index second, and gives the error of a
    // subscript expression, not one about a wrong call.
    EXPECT_RAISES(ox_call_function_2(getitem, small(1), small(0)), "TypeError: 'int' object isn't subscriptable");
    // The order is container, index, value, as in __setitem__.
    ox_obj_t args[3] = {small(1), small(0), small(2)};
    EXPECT_RAISES(ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_op_setitem_obj), 3, 0, args),
                  "TypeError: 'int' object doesn't support item assignment");
    EXPECT_RAISES(ox_call_function_2(OX_OBJ_FROM_PTR(&ox_op_delitem_obj), small(1), small(0)),
                  "TypeError: 'int' object doesn't support item deletion");
}
