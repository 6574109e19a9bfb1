// The host file system as the bare VM's import path, and imports read
// modules from the host's files. sys.path is the script's folder (or ''
// without a script), then the folders of OXBOWPATH, then the library bundle
// (the folder "library" beside the executable), so a user's own modules
// come before the bundled ones.
#pragma once

// script_path: the script being run, or null for -c and the REPL.
void oxbow_hostfile_register(const char *script_path);
