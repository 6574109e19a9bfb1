// What the REPL asks of typed text: whether a statement needs more lines.
#pragma once

// True when input (zero-terminated) is not complete yet: inside a
// triple-quoted string, with a bracket left open, ending in a backslash,
// or a compound statement that has not ended with an empty line. An empty
// input never continues.
[[nodiscard]] bool ox_repl_continue_with_input(const char *input);
