// The resource folder `res` (menu documents, fonts, pictures, glyphs, the
// first-run files) and the argument vector the program was started with,
// which the folder search and the restart both use.
#pragma once

#include <string>
#include <vector>

// Keeps the program's arguments for the life of the process; once, at
// front-end start-up, before any worker thread that asks for the folder.
void keep_argv(int argc, char** argv);
// The kept arguments, element 0 the program path; empty before keep_argv.
const std::vector<std::string>& kept_argv();

// KV_RES_DIR when it names a folder; else "res" in the working folder; else
// "res" beside the program or one level above it; else "res". Worked out
// again on every call, from any thread.
std::string locate_resource_dir();
std::string resource_dir();
