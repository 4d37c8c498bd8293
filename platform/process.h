// Replacing the running process with a new image, as the front end's restart
// does: the environment and the open streams pass on unchanged.
#pragma once

// Runs `path` in place of this process with the arguments `argv` (ended by a
// null entry), each passed byte for byte. Returns only when that failed,
// with errno set.
void process_replace(const char* path, char* const argv[]);
