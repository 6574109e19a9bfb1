// The host file system as the bare VM's import path: sys.path[0] is the
// script's folder (or '' without a script), and imports read modules from
// the host's files.
#pragma once

// script_path: the script being run, or null for -c and the REPL.
void oxbow_hostfile_register(const char *script_path);
