// The REPL's continuation test: a scan of the typed text that tracks the
// quoting state and the bracket depths.
#include "py/repl.h"

#include <cstring>

#include "py/unicode.h"

namespace {

// Whether the text starts with a word that opens a compound statement (or
// a decorator).
bool starts_compound(const char *input) {
    static const char *const words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (input[0] == '@') {
        return true;
    }
    for (const char *w : words) {
        size_t n = strlen(w);
        if (strncmp(input, w, n) == 0 && !unichar_isident(static_cast<unsigned char>(input[n]))) {
            return true;
        }
    }
    return false;
}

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
            paren += c == '(' ? 1 : c == ')' ? -1 : 0;
            bracket += c == '[' ? 1 : c == ']' ? -1 : 0;
            brace += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    if (quote == Q_3_SINGLE || quote == Q_3_DOUBLE) {
        return true;
    }
    if (quote == Q_NONE && (paren > 0 || bracket > 0 || brace > 0)) {
        return true;
    }
    if (i[-1] == '\\') {
        return true;
    }
    return compound && i[-1] != '\n';
}
