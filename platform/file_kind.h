// What a path names, without following a final symbolic link: the test of
// files that must be the real thing where they stand (a link, a folder or a
// device in their place does not count).
#pragma once

// True when `path` is a regular file itself; false for a missing path, a
// folder, a device, a pipe and a symbolic link (to anything).
bool path_is_regular_file(const char* path);
