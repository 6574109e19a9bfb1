// The line editor of the friendly REPL (and of input() while a REPL or a
// program runs on the board): the key table, escape sequences for the
// arrows, Home, End and Delete, a history of eight lines, auto-indent,
// UTF-8 input that moves and deletes whole characters, redrawing with as
// few bytes as it can, and tab completion.
#pragma once

#include <cstddef>

#include "py/vstr.h"

#define CHAR_CTRL_A (1)
#define CHAR_CTRL_B (2)
#define CHAR_CTRL_C (3)
#define CHAR_CTRL_D (4)
#define CHAR_CTRL_E (5)

// Forgets the history (its strings live on the collected heap of the VM
// that ends); called at every VM start.
void readline_init0();
// Starts a read into line (which may already hold earlier lines of a
// statement; editing never goes left of its length now) and prints prompt.
void readline_init(vstr_t *line, const char *prompt);
// Feeds one input byte: -1 while the read goes on, else its result (0 for
// Enter, or the control character that ended it).
[[nodiscard]] int readline_process_char(int c);
// A whole read: 0 for Enter, or CHAR_CTRL_A ... CHAR_CTRL_E. The end of
// console input for good counts as Ctrl-D.
int readline(vstr_t *line, const char *prompt);
// After an exception interrupted a read: the rest of its line is read and
// dropped, up to its Enter (or a Ctrl-C); nothing when the line had ended.
void readline_skip_line();
// Adds a line to the history (not an empty one, nor one equal to the
// newest); nothing is stored when the heap has no room for the copy.
void readline_push_history(const char *line);
