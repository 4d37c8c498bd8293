// File replacement: every writer of the program writes "<path>.tmp" and then
// renames it over the path with rename_replace, so a crash or a power cut
// leaves either the old file or the new one, never a torn one.
#pragma once

// Moves `from` over `to`, replacing an existing `to`, with write-through: the
// file's bytes are flushed to the device before the rename, and the folder's
// entry after it. 0 on success; -1 on failure (null or empty paths, a missing
// source, a rename that failed), after which `to` is as it was.
int rename_replace(const char* from, const char* to);
