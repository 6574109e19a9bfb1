// The REPL's continuation test (a scan of the typed text that tracks the
// quoting state and the bracket depths) and its tab completion.
#include "py/repl.h"

#include <cstring>

#include "py/map.h"
#include "py/objmodule.h"
#include "py/oxhal.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/unicode.h"

namespace {

// Whether the text starts with a word that opens a compound statement (or
// a decorator).
bool starts_compound(const char *input) {
    // The words are matched at the very first byte, so leading blanks make the answer false.
    static const char *const words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (input[0] == '@') {
        return true;
    }
    for (const char *w : words) {
        size_t n = strlen(w);
        // The byte after the word must not continue an identifier: "for x" counts, "format(x)"
        // does not, since 'm' follows "for". The cast keeps bytes from 0x80 up from turning
        // negative where char is signed.
        if (strncmp(input, w, n) == 0 && !unichar_isident(static_cast<unsigned char>(input[n]))) {
            return true;
        }
    }
    return false;
}

// The string state of the continuation scan. A string ends only at the kind of quote that opened
// it, so the other quote character inside it is plain text.
enum quote_t { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE };

}  // namespace

bool ox_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    bool compound = starts_compound(input);
    quote_t quote = Q_NONE;
    int paren = 0;
    int bracket = 0;
    int brace = 0;
    const char *i = input;
    for (; *i != '\0'; i++) {
        char c = *i;
        if (c == '\'' || c == '"') {
            quote_t one = c == '\'' ? Q_1_SINGLE : Q_1_DOUBLE;
            quote_t three = c == '\'' ? Q_3_SINGLE : Q_3_DOUBLE;
            // The lookahead cannot pass the terminator, because i[2] is read only when i[1] is a
            // quote. An empty '' is no triple: its two quotes open and close an ordinary string in
            // two rounds.
            bool triple = i[1] == c && i[2] == c;
            if (quote == Q_NONE) {
                quote = triple ? three : one;
                i += triple ? 2 : 0;
            } else if (quote == one) {
                quote = Q_NONE;
            } else if (quote == three && triple) {
                quote = Q_NONE;
                i += 2;
            }
        } else if (c == '\\' && quote != Q_NONE && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            i++;
        } else if (quote == Q_NONE) {
            // Only depths above zero ask for more lines, so a stray closing bracket, which gives
            // -1, does not keep the prompt waiting.
            paren += c == '(' ? 1 : c == ')' ? -1 : 0;
            bracket += c == '[' ? 1 : c == ']' ? -1 : 0;
            brace += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    if (quote == Q_3_SINGLE || quote == Q_3_DOUBLE) {
        return true;
    }
    // With a one-line string left open the depths are ignored: another line could not complete
    // that string.
    if (quote == Q_NONE && (paren > 0 || bracket > 0 || brace > 0)) {
        return true;
    }
    // The scan left i on the terminator and the input is not empty, so i[-1] is its last byte.
    if (i[-1] == '\\') {
        return true;
    }
    // "if x:" asks for more, and so does "if x:\n  y"; "if x:\n  y\n" ends in a newline and is
    // complete.
    return compound && i[-1] != '\n';
}

// ---- Tab completion ----------------------------------------------------------------

namespace {

constexpr size_t WORD_SLOT_LEN = 16;
constexpr size_t MAX_LINE_LEN = 4 * WORD_SLOT_LEN;
const char import_str[] = "import ";

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// What names are completed against: the top level (__main__ and the
// built-ins), one object's attributes, or the built-in modules.
enum scope_kind_t { SCOPE_MAIN, SCOPE_OBJECT, SCOPE_MODULES };

// obj means something only for SCOPE_OBJECT; the other kinds leave it null.
struct scope_t {
    scope_kind_t kind;
    ox_obj_t obj;
};

bool is_builtin_module(qstr q) {
    ox_obj_t key = OX_OBJ_NEW_QSTR(q);
    const ox_map_t *tables[] = {&ox_builtin_module_map, &ox_builtin_extensible_module_map, &ox_port_builtin_module_map};
    for (const ox_map_t *t : tables) {
        // A plain lookup adds nothing to the map, which is why casting away const is acceptable
        // here.
        if (ox_map_lookup(const_cast<ox_map_t *>(t), key, OX_MAP_LOOKUP) != nullptr) {
            return true;
        }
    }
    return false;
}

// The attribute q of obj, or null; no error escapes (attribute code may
// run user code).
ox_obj_t lookup_attr(ox_obj_t obj, qstr q) {
    ox_obj_t dest[2];
    ox_load_method_protected(obj, q, dest, true);
    // The self value in dest[1] is dropped: completion only needs to know that the attribute
    // exists, or to look further into it.
    return dest[0];
}

// What the name q stands for in the scope, or null.
ox_obj_t scope_lookup(const scope_t &scope, qstr q) {
    if (scope.kind == SCOPE_OBJECT) {
        return lookup_attr(scope.obj, q);
    }
    // The dict of __main__ comes first, so a user's name hides a built-in one, as it does when
    // code runs.
    ox_map_elem_t *elem = ox_map_lookup(&OX_STATE_VM(dict_main).map, OX_OBJ_NEW_QSTR(q), OX_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    return lookup_attr(OX_OBJ_FROM_PTR(&ox_module_builtins), q);
}

bool scope_has(const scope_t &scope, qstr q) {
    if (scope.kind == SCOPE_MODULES) {
        return is_builtin_module(q);
    }
    return scope_lookup(scope, q) != OX_OBJ_NULL;
}

// Numbers run on from pool to pool, so the newest pool's preceding total plus its own length is
// one past the highest qstr in use.
size_t qstr_count() {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    if (pool == nullptr) {
        pool = &ox_qstr_const_pool;
    }
    return pool->total_prev_len + pool->len;
}

// Tests only the text: it must begin with the typed word, and with nothing typed, names starting
// with an underscore stay hidden. text and text_len are to be used only when the result is true.
bool candidate(qstr q, const char *word, size_t word_len, const char **text, size_t *text_len) {
    size_t d_len;
    const char *d = reinterpret_cast<const char *>(qstr_data(q, &d_len));
    if (d_len < word_len || memcmp(d, word, word_len) != 0 || (word_len == 0 && d_len > 0 && d[0] == '_')) {
        return false;
    }
    *text = d;
    *text_len = d_len;
    return d_len > 0;
}

// The candidates on lines of their own, in 16-column slots with at least
// two spaces between names, no line passing column 64.
void print_candidates(const ox_print_t *print, const scope_t &scope, const char *word, size_t word_len,
                      qstr first, qstr last) {
    size_t line_len = 0;
    ox_print_str(print, "\n");
    for (qstr q = first; q <= last; q++) {
        const char *d;
        size_t d_len;
        if (!candidate(q, word, word_len, &d, &d_len) || !scope_has(scope, q)) {
            continue;
        }
        if (line_len > 0) {
            // After a 5-byte name the gap is 11 and the next name starts at column 16. After a
            // 15-byte name the gap of 1 is too small and becomes 17, so the next starts at column
            // 32.
            size_t gap = WORD_SLOT_LEN - line_len % WORD_SLOT_LEN;
            if (gap < 2) {
                gap += WORD_SLOT_LEN;
            }
            // The limit is checked only for a name that follows another; one that starts a line is
            // printed whatever its length.
            if (line_len + gap + d_len > MAX_LINE_LEN) {
                ox_print_str(print, "\n");
                line_len = 0;
            } else {
                for (size_t i = 0; i < gap; i++) {
                    ox_print_str(print, " ");
                }
                line_len += gap;
            }
        }
        print->print_strn(print->data, d, d_len);
        line_len += d_len;
    }
    ox_print_str(print, "\n");
}

// One pass finds the first and last match and the prefix shared by them all; a second pass, made
// only when nothing can be inserted, prints the names between those two bounds.
ox_int_t complete_in(const scope_t &scope, const char *word, size_t word_len, const ox_print_t *print,
                     const char **compl_str) {
    qstr first = OX_QSTR_NULL;
    qstr last = OX_QSTR_NULL;
    const char *match = nullptr;
    size_t match_len = 0;  // the common prefix of every match so far
    // The count is taken once, so strings interned while attributes are probed do not lengthen the
    // loop.
    size_t n = qstr_count();
    for (qstr q = 1; q < n; q++) {
        const char *d;
        size_t d_len;
        if (!candidate(q, word, word_len, &d, &d_len) || !scope_has(scope, q)) {
            continue;
        }
        if (first == OX_QSTR_NULL) {
            first = q;
            match = d;
            match_len = d_len;
        } else {
            size_t common = 0;
            while (common < match_len && common < d_len && match[common] == d[common]) {
                common++;
            }
            // The shared prefix can only shrink: "set_a" and then "set_b" leave 4, and for the
            // typed "s" the text to insert is "et_".
            match_len = common;
        }
        last = q;
    }
    if (first == OX_QSTR_NULL) {
        return 0;
    }
    // A single match that is already typed in full gives length 0, which means there is nothing to
    // insert.
    if (first == last || match_len > word_len) {
        *compl_str = match + word_len;
        return static_cast<ox_int_t>(match_len - word_len);
    }
    print_candidates(print, scope, word, word_len, first, last);
    return -1;
}

}  // namespace

ox_int_t ox_repl_autocomplete(const char *str, size_t len, const ox_print_t *print, const char **compl_str) {
    const char *end = str + len;
    const char *start = end;
    // Dots count as name bytes, so the walk back from the cursor takes in a whole dotted name such
    // as "a.b.c".
    while (start > str && is_name_byte(start[-1])) {
        start--;
    }
    scope_t scope = {SCOPE_MAIN, OX_OBJ_NULL};
    size_t import_len = sizeof(import_str) - 1;
    if (len >= import_len && memcmp(str, import_str, import_len) == 0) {
        scope.kind = SCOPE_MODULES;
    }
    // Probing attributes must not print warnings.
    warnings_action_t saved_action = OX_STATE_THREAD(warnings_action);
    OX_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    ox_int_t result = 0;
    bool found = true;
    // Each component before the last '.' names an object to look into.
    const char *word = start;
    for (const char *dot; (dot = static_cast<const char *>(memchr(word, '.', static_cast<size_t>(end - word)))) != nullptr;
         word = dot + 1) {
        // Only a search, so typed text is not interned; a text that is no qstr yet cannot name
        // anything in the scope. After "import " a dotted prefix finds nothing, as modules are
        // matched by their whole name.
        qstr q = qstr_find_strn(word, static_cast<size_t>(dot - word));
        ox_obj_t obj = q == OX_QSTR_NULL || scope.kind == SCOPE_MODULES ? OX_OBJ_NULL : scope_lookup(scope, q);
        if (obj == OX_OBJ_NULL) {
            found = false;
            break;
        }
        scope = {SCOPE_OBJECT, obj};
    }
    if (found) {
        result = complete_in(scope, word, static_cast<size_t>(end - word), print, compl_str);
    }
    OX_STATE_THREAD(warnings_action) = saved_action;
    // Offers the import keyword itself when no name matched and the whole input is a beginning of
    // it: "imp" gets "ort ", 4 bytes.
    if (result == 0 && found && start == str && len >= 1 && len < import_len && memcmp(str, import_str, len) == 0) {
        *compl_str = import_str + len;
        return static_cast<ox_int_t>(import_len - len);
    }
    return result;
}
