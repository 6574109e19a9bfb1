// Exception and traceback records, the built-in exception classes, the
// creation, test and access routines, and traceback printing.
#pragma once

#include <cstdarg>

#include "py/objtuple.h"

struct ox_obj_traceback_t {
    ox_obj_base_t base;
    uint16_t alloc;  // capacity of data, in words
    uint16_t len;    // words in use, a multiple of 3
    size_t *data;    // triples: file qstr, line, block qstr
};

struct ox_obj_exception_t {
    ox_obj_base_t base;
    ox_obj_tuple_t *args;
    ox_obj_traceback_t *traceback;
    ox_obj_exception_t *cause;
    ox_obj_exception_t *context;
    bool suppress_context;
    bool marked;
};

extern const ox_obj_type_t ox_type_traceback;
extern const ox_obj_traceback_t ox_const_empty_traceback_obj;

#define OX_FOR_EACH_BUILTIN_EXCEPTION(X) \
    X(BaseException) X(Exception) X(GeneratorExit) X(KeyboardInterrupt) X(ReloadException) \
    X(SystemExit) X(ArithmeticError) X(AssertionError) X(AttributeError) X(EOFError) \
    X(ImportError) X(LookupError) X(MemoryError) X(NameError) X(OSError) X(RuntimeError) \
    X(StopAsyncIteration) X(StopIteration) X(SyntaxError) X(TypeError) X(ValueError) X(Warning) \
    X(OverflowError) X(ZeroDivisionError) X(IndexError) X(KeyError) X(ConnectionError) \
    X(TimeoutError) X(BrokenPipeError) X(NotImplementedError) X(IndentationError) X(UnicodeError) \
    X(FutureWarning)
#define OX_DECLARE_EXC_TYPE(name) extern const ox_obj_type_t ox_type_##name;
OX_FOR_EACH_BUILTIN_EXCEPTION(OX_DECLARE_EXC_TYPE)
#undef OX_DECLARE_EXC_TYPE

ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ox_obj_t *args);
void ox_obj_exception_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
void ox_obj_exception_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);

ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type);
ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_new_exception_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
ox_obj_t ox_obj_new_exception_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
ox_obj_t ox_obj_new_exception_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt,
                                        va_list args);
void ox_obj_exception_initialize0(ox_obj_exception_t *o, const ox_obj_type_t *type);

bool ox_obj_is_exception_type(ox_obj_t self_in);
bool ox_obj_is_exception_instance(ox_obj_t self_in);
bool ox_obj_is_native_exception_instance(ox_obj_t self_in);
bool ox_obj_exception_match(ox_obj_t exc, ox_const_obj_t exc_type);

ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t self_in);
ox_obj_t ox_obj_exception_get_value(ox_obj_t self_in);
void ox_obj_exception_clear_traceback(ox_obj_t self_in);
void ox_obj_exception_add_traceback(ox_obj_t self_in, qstr file, size_t line, qstr block);
void ox_obj_exception_get_traceback(ox_obj_t self_in, size_t *n, size_t **values);
// Writes the "Traceback (most recent call last):" block of n words of
// entries (nothing when n is 0). Limit 0 prints every entry from the
// outermost caller to the frame that raised; limit > 0 only the limit
// outermost ones, in that order; limit < 0 the |limit| entries nearest to
// the raise, starting with the frame that raised.
void ox_obj_traceback_print(const ox_print_t *print, size_t n, const size_t *values, ox_int_t limit);
