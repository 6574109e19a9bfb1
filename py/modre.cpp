// The re module: compiled patterns and match objects over the engine of
// lib/regex, with match, search, split and sub.
//
// A str subject is matched as UTF-8 text (the engine never stops inside a
// character), a bytes subject byte by byte; positions given and reported
// for a str count characters. The engine's backtracking depth is bounded by
// the C-stack check (RuntimeError), and a long match stays interruptible.
#include "lib/regex/regex.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/unicode.h"
#include "py/vstr.h"

extern const ox_obj_type_t ox_type_re;
extern const ox_obj_type_t ox_type_match;

namespace {

struct ox_obj_re_t {
    ox_obj_base_t base;
    regex_prog_t re;  // its instructions follow the record
};

struct ox_obj_match_t {
    ox_obj_base_t base;
    int num_matches;  // groups + 1
    ox_obj_t str;     // the subject
    const char *caps[];  // num_matches (start, end) pairs
};

// ---- Running the engine ------------------------------------------------------

// How often (in levels of backtracking) pending work is looked at.
constexpr unsigned PENDING_INTERVAL = 256;

struct run_ctx_t {
    unsigned calls;
};

// Asked by the engine before every level: the C-stack check raises
// RuntimeError before the stack runs out, and a pending KeyboardInterrupt
// is raised from here so a runaway pattern can be stopped.
bool re_check(void *ctx) {
    ox_cstack_check();
    run_ctx_t *run = static_cast<run_ctx_t *>(ctx);
    if (++run->calls % PENDING_INTERVAL == 0) {
        ox_event_handle_nowait();
    }
    return true;
}

struct subject_t {
    const char *data;
    size_t len;
    bool is_str;
    const ox_obj_type_t *type;  // of the pieces made from it
};

subject_t get_subject(ox_obj_t s) {
    subject_t subj;
    subj.data = ox_obj_str_get_data(s, &subj.len);
    subj.is_str = ox_obj_is_str(s);
    subj.type = subj.is_str ? &ox_type_str : &ox_type_bytes;
    return subj;
}

// Runs the pattern over [begin, end) of the subject; the slots must be null.
bool run(const ox_obj_re_t *self, const subject_t *subj, const char *begin, const char *end, const char **slots,
         bool anchored) {
    regex_subject_t s = {begin, end, subj->data};
    run_ctx_t ctx = {0};
    return regex_match(&self->re, &s, slots, anchored, subj->is_str, re_check, &ctx) == 1;
}

ox_obj_t new_piece(const subject_t *subj, const char *from, const char *to) {
    return ox_obj_new_str_of_type(subj->type, reinterpret_cast<const byte *>(from), static_cast<size_t>(to - from));
}

// The position of character (str) or byte (bytes) index i, clamped to the subject.
const char *index_to_ptr(const subject_t *subj, ox_int_t i) {
    if (i <= 0) {
        return subj->data;
    }
    if (!subj->is_str) {
        return subj->data + (static_cast<size_t>(i) < subj->len ? static_cast<size_t>(i) : subj->len);
    }
    const byte *p = reinterpret_cast<const byte *>(subj->data);
    const byte *top = p + subj->len;
    while (i > 0 && p < top) {
        p = utf8_next_char(p);
        i--;
    }
    return reinterpret_cast<const char *>(p < top ? p : top);
}

// ---- Patterns -------------------------------------------------------------------

ox_obj_t compile_pattern(ox_obj_t pattern) {
    if (!ox_obj_is_str(pattern)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_pattern),
                                static_cast<qstr>(OX_QSTR_str), static_cast<qstr>(ox_obj_get_type(pattern)->name));
    }
    size_t len;
    const char *text = ox_obj_str_get_data(pattern, &len);
    int size = regex_sizecode(text, len);
    if (size < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("regex too complex"));
    }
    ox_obj_re_t *o = ox_obj_malloc_var(ox_obj_re_t, re.insts, byte, static_cast<size_t>(size), &ox_type_re);
    if (regex_compilecode(&o->re, static_cast<size_t>(size), text, len) != 0) {
        m_del_obj(ox_obj_re_t, o);
        ox_raise_ValueError(OX_ERROR_TEXT("Error in regex"));
    }
    return OX_OBJ_FROM_PTR(o);
}

// The compiled form of a pattern given as text: from the cache of the last
// few (compiling costs more than the match, and re.match(text, s) in a loop
// would compile the same text every time), else compiled and entered.
ox_obj_t cached_pattern(ox_obj_t text) {
    ox_obj_t *cache = OX_STATE_VM(re_pattern_cache);
    const size_t n = OXBOW_RE_PATTERN_CACHE_SIZE;
    size_t hit = n;
    for (size_t i = 0; i < n && cache[2 * i] != OX_OBJ_NULL; i++) {
        if (cache[2 * i] == text || (ox_obj_is_str(text) && ox_obj_str_equal(cache[2 * i], text))) {
            hit = i;
            break;
        }
    }
    ox_obj_t pattern = hit < n ? cache[2 * hit + 1] : compile_pattern(text);
    // Most recent first; a new entry pushes out the oldest.
    size_t from = hit < n ? hit : n - 1;
    memmove(cache + 2, cache, 2 * from * sizeof(ox_obj_t));
    cache[0] = text;
    cache[1] = pattern;
    return pattern;
}

ox_obj_re_t *pattern_of(ox_obj_t o) {
    if (ox_obj_is_exact_type(o, &ox_type_re)) {
        return static_cast<ox_obj_re_t *>(OX_OBJ_TO_PTR(o));
    }
    return static_cast<ox_obj_re_t *>(OX_OBJ_TO_PTR(cached_pattern(o)));
}

// Capture space for one run of the engine, on the Python stack (a raise
// resets it): the match object is made only for a match, from a copy.
const char **new_slots(const ox_obj_re_t *self) {
    size_t n = regex_slot_count(&self->re);
    return static_cast<const char **>(ox_pystack_alloc(ox_checked_size_mul(n, sizeof(const char *))));
}

void clear_slots(const ox_obj_re_t *self, const char **slots) {
    memset(slots, 0, regex_slot_count(&self->re) * sizeof(const char *));
}

ox_obj_t new_match(const ox_obj_re_t *self, ox_obj_t str, const char *const *slots) {
    size_t n = 2 * (self->re.sub + 1u);
    ox_obj_match_t *m = ox_obj_malloc_var(ox_obj_match_t, caps, const char *, n, &ox_type_match);
    m->num_matches = self->re.sub + 1;
    m->str = str;
    memcpy(m->caps, slots, n * sizeof(const char *));
    return OX_OBJ_FROM_PTR(m);
}

// match and search: args = (pattern, string[, pos[, endpos]]); pos and
// endpos only for a compiled pattern.
ox_obj_t re_exec(bool anchored, size_t n_args, const ox_obj_t *args) {
    bool compiled = ox_obj_is_exact_type(args[0], &ox_type_re);
    ox_obj_re_t *self = pattern_of(args[0]);
    subject_t subj = get_subject(args[1]);
    const char *begin = subj.data;
    const char *end = subj.data + subj.len;
    if (compiled && n_args > 2) {
        begin = index_to_ptr(&subj, ox_obj_get_int(args[2]));
        if (n_args > 3) {
            end = index_to_ptr(&subj, ox_obj_get_int(args[3]));
            if (end < begin) {
                end = begin;
            }
        }
    }
    const char **slots = new_slots(self);
    clear_slots(self, slots);
    ox_obj_t m = run(self, &subj, begin, end, slots, anchored) ? new_match(self, args[1], slots) : ox_const_none;
    ox_pystack_free(slots);
    return m;
}

ox_obj_t re_match(size_t n_args, const ox_obj_t *args) { return re_exec(true, n_args, args); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_obj, 2, 4, re_match);

ox_obj_t re_search(size_t n_args, const ox_obj_t *args) { return re_exec(false, n_args, args); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_search_obj, 2, 4, re_search);

ox_obj_t re_split(size_t n_args, const ox_obj_t *args) {
    ox_obj_re_t *self = static_cast<ox_obj_re_t *>(OX_OBJ_TO_PTR(args[0]));
    subject_t subj = get_subject(args[1]);
    ox_int_t maxsplit = n_args > 2 ? ox_obj_get_int(args[2]) : 0;
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    const char **slots = new_slots(self);
    const char *pos = subj.data;
    const char *end = subj.data + subj.len;
    for (;;) {
        clear_slots(self, slots);
        if (!run(self, &subj, pos, end, slots, false) || slots[0] == slots[1]) {
            break;
        }
        ox_obj_list_append(list, new_piece(&subj, pos, slots[0]));
        if (self->re.sub > 0) {
            ox_raise_NotImplementedError(OX_ERROR_TEXT("splitting with sub-captures"));
        }
        pos = slots[1];
        if (maxsplit > 0 && --maxsplit == 0) {
            break;
        }
    }
    ox_pystack_free(slots);
    ox_obj_list_append(list, new_piece(&subj, pos, end));
    return list;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_split_obj, 2, 3, re_split);

// The group number after a backslash in a replacement: decimal digits,
// saturating.
ox_int_t read_group_number(const char **p, const char *top) {
    ox_int_t n = 0;
    while (*p < top && **p >= '0' && **p <= '9') {
        if (n < 100000000) {
            n = n * 10 + (**p - '0');
        }
        (*p)++;
    }
    return n;
}

// Appends the replacement text with its escapes: \N and \g<N> insert group
// N, \\ a backslash; a backslash before anything else is dropped, and one
// that ends the text is kept.
void append_replacement(vstr_t *out, const char *r, size_t rlen, const char *const *caps, int num_matches) {
    const char *p = r;
    const char *top = r + rlen;
    while (p < top) {
        const char *bs = static_cast<const char *>(memchr(p, '\\', static_cast<size_t>(top - p)));
        if (bs == nullptr) {
            vstr_add_strn(out, p, static_cast<size_t>(top - p));
            break;
        }
        vstr_add_strn(out, p, static_cast<size_t>(bs - p));
        p = bs + 1;
        if (p == top) {
            vstr_add_byte(out, '\\');
            break;
        }
        ox_int_t group = -1;
        if (*p >= '0' && *p <= '9') {
            group = read_group_number(&p, top);
        } else if (*p == 'g' && top - p >= 2 && p[1] == '<') {
            p += 2;
            const char *digits = p;
            group = read_group_number(&p, top);
            if (p == digits || p == top || *p != '>') {
                ox_raise_ValueError(OX_ERROR_TEXT("bad group reference in replacement"));
            }
            p++;
        } else {
            // \\ and any other escaped character stand for that character.
            vstr_add_byte(out, static_cast<byte>(*p++));
            continue;
        }
        if (group >= num_matches) {
            ox_raise_type_arg(&ox_type_IndexError, ox_obj_new_int(group));
        }
        const char *s = caps[2 * group];
        if (s != nullptr) {
            vstr_add_strn(out, s, static_cast<size_t>(caps[2 * group + 1] - s));
        }
    }
}

// sub: args = (pattern, repl, string[, count]).
ox_obj_t re_sub_helper(size_t n_args, const ox_obj_t *args) {
    ox_obj_re_t *self = pattern_of(args[0]);
    ox_obj_t repl = args[1];
    ox_obj_t string = args[2];
    subject_t subj = get_subject(string);
    ox_int_t count = n_args > 3 ? ox_obj_get_int(args[3]) : 0;
    bool callable = ox_obj_is_callable(repl);
    if (!callable) {
        size_t unused;
        (void)ox_obj_str_get_data(repl, &unused);  // a str or bytes
    }
    const char **slots = new_slots(self);
    const char *pos = subj.data;
    const char *end = subj.data + subj.len;
    vstr_t out;
    vstr_init(&out, subj.len);
    ox_int_t done = 0;
    for (;;) {
        clear_slots(self, slots);
        if (!run(self, &subj, pos, end, slots, false) || slots[0] == slots[1]) {
            break;
        }
        vstr_add_strn(&out, pos, static_cast<size_t>(slots[0] - pos));
        ox_obj_t text = repl;
        if (callable) {
            // Each call gets a match object of its own, which it may keep.
            text = ox_call_function_1(repl, new_match(self, string, slots));
        }
        size_t rlen;
        const char *r = ox_obj_str_get_data(text, &rlen);
        append_replacement(&out, r, rlen, slots, self->re.sub + 1);
        pos = slots[1];
        done++;
        if (count > 0 && done == count) {
            break;
        }
    }
    ox_pystack_free(slots);
    if (done == 0) {
        vstr_clear(&out);
        return string;
    }
    vstr_add_strn(&out, pos, static_cast<size_t>(end - pos));
    if (subj.is_str) {
        return ox_obj_new_str_from_vstr(&out);
    }
    return ox_obj_new_bytes_from_vstr(&out);
}

ox_obj_t re_sub(size_t n_args, const ox_obj_t *args) { return re_sub_helper(n_args, args); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_sub_obj, 3, 4, re_sub);

ox_obj_t re_compile(size_t n_args, const ox_obj_t *args) {
    (void)n_args;  // flags are accepted and ignored
    return compile_pattern(args[0]);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_compile_obj, 1, 2, re_compile);

void re_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "<re %p>", OX_OBJ_TO_PTR(self_in));
}

const ox_rom_map_elem_t re_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_match), OX_ROM_PTR(&re_match_obj)},
    {OX_ROM_QSTR(OX_QSTR_search), OX_ROM_PTR(&re_search_obj)},
    {OX_ROM_QSTR(OX_QSTR_split), OX_ROM_PTR(&re_split_obj)},
    {OX_ROM_QSTR(OX_QSTR_sub), OX_ROM_PTR(&re_sub_obj)},
};
OX_DEFINE_CONST_DICT(re_locals_dict, re_locals_dict_table);

// ---- Match objects -----------------------------------------------------------------

ox_obj_match_t *match_self(ox_obj_t o) { return static_cast<ox_obj_match_t *>(OX_OBJ_TO_PTR(o)); }

// The group number argument (default 0), checked: IndexError with the number.
ox_int_t group_arg(const ox_obj_match_t *self, size_t n_args, const ox_obj_t *args) {
    if (n_args < 2) {
        return 0;
    }
    ox_int_t n = ox_obj_get_int(args[1]);
    if (n < 0 || n >= self->num_matches) {
        ox_raise_type_arg(&ox_type_IndexError, args[1]);
    }
    return n;
}

ox_obj_t match_group_value(const ox_obj_match_t *self, ox_int_t n) {
    const char *s = self->caps[2 * n];
    if (s == nullptr) {
        return ox_const_none;
    }
    subject_t subj = get_subject(self->str);
    return new_piece(&subj, s, self->caps[2 * n + 1]);
}

ox_obj_t match_group(size_t n_args, const ox_obj_t *args) {
    ox_obj_match_t *self = match_self(args[0]);
    return match_group_value(self, group_arg(self, n_args, args));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_group_obj, 1, 2, match_group);

ox_obj_t match_groups(ox_obj_t self_in) {
    ox_obj_match_t *self = match_self(self_in);
    if (self->num_matches <= 1) {
        return ox_obj_new_tuple(0, nullptr);
    }
    ox_obj_tuple_t *t = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(ox_obj_new_tuple(self->num_matches - 1, nullptr)));
    for (int i = 1; i < self->num_matches; i++) {
        t->items[i - 1] = match_group_value(self, i);
    }
    return OX_OBJ_FROM_PTR(t);
}
OX_DEFINE_CONST_FUN_OBJ_1(match_groups_obj, match_groups);

// The offset of p in the subject: characters for a str, bytes otherwise.
ox_int_t subject_offset(const ox_obj_match_t *self, const char *p) {
    subject_t subj = get_subject(self->str);
    if (subj.is_str) {
        return static_cast<ox_int_t>(
            utf8_ptr_to_index(reinterpret_cast<const byte *>(subj.data), reinterpret_cast<const byte *>(p)));
    }
    return static_cast<ox_int_t>(p - subj.data);
}

void match_span_values(size_t n_args, const ox_obj_t *args, ox_obj_t *span) {
    ox_obj_match_t *self = match_self(args[0]);
    ox_int_t n = group_arg(self, n_args, args);
    const char *s = self->caps[2 * n];
    if (s == nullptr) {
        span[0] = span[1] = OX_OBJ_NEW_SMALL_INT(-1);
        return;
    }
    span[0] = ox_obj_new_int(subject_offset(self, s));
    span[1] = ox_obj_new_int(subject_offset(self, self->caps[2 * n + 1]));
}

ox_obj_t match_span(size_t n_args, const ox_obj_t *args) {
    ox_obj_t span[2];
    match_span_values(n_args, args, span);
    return ox_obj_new_tuple(2, span);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_span_obj, 1, 2, match_span);

ox_obj_t match_start(size_t n_args, const ox_obj_t *args) {
    ox_obj_t span[2];
    match_span_values(n_args, args, span);
    return span[0];
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_start_obj, 1, 2, match_start);

ox_obj_t match_end(size_t n_args, const ox_obj_t *args) {
    ox_obj_t span[2];
    match_span_values(n_args, args, span);
    return span[1];
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_end_obj, 1, 2, match_end);

void match_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "<match num=%d>", match_self(self_in)->num_matches);
}

const ox_rom_map_elem_t match_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_group), OX_ROM_PTR(&match_group_obj)},
    {OX_ROM_QSTR(OX_QSTR_groups), OX_ROM_PTR(&match_groups_obj)},
    {OX_ROM_QSTR(OX_QSTR_span), OX_ROM_PTR(&match_span_obj)},
    {OX_ROM_QSTR(OX_QSTR_start), OX_ROM_PTR(&match_start_obj)},
    {OX_ROM_QSTR(OX_QSTR_end), OX_ROM_PTR(&match_end_obj)},
};
OX_DEFINE_CONST_DICT(match_locals_dict, match_locals_dict_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_re, OX_QSTR_re, OX_TYPE_FLAG_NONE, print, re_print, locals_dict, &re_locals_dict);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_match, OX_QSTR_match, OX_TYPE_FLAG_NONE, print, match_print, locals_dict,
                         &match_locals_dict);

static const ox_rom_map_elem_t re_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_re)},
    OX_MODULE_MEMBER(OX_QSTR_compile, re_compile_obj),
    OX_MODULE_MEMBER(OX_QSTR_match, re_match_obj),
    OX_MODULE_MEMBER(OX_QSTR_search, re_search_obj),
    OX_MODULE_MEMBER(OX_QSTR_sub, re_sub_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_re, re_module_globals_table);
