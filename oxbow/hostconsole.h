// The host's standard input and output as the bare VM's console, and
// Ctrl-C as a keyboard interrupt of running code.
#pragma once

#include <string>

void oxbow_hostconsole_install();
// One line of standard input, its "\n" included; false at end of input
// with nothing read.
bool oxbow_hostconsole_read_line(std::string *line);
