// A plain REPL over the console, until the board's friendly REPL with its
// modes takes its place: prompts, typed lines echoed (backspace erases),
// a compound statement runs after a blank line, Ctrl-C interrupts running
// code or drops the line being typed, Ctrl-D on an empty line asks for a
// soft reboot.
#pragma once

// Runs until the user asks for a soft reboot (Ctrl-D on an empty line, or
// SystemExit).
void plain_repl();
