// File replacement: every writer of the program writes "<path>.tmp" and then
// renames it over the path with rename_replace, so a crash or a power cut
// leaves either the old file or the new one, never a torn one.
#pragma once

#include <cstddef>
#include <cstdint>

// Moves `from` over `to`, replacing an existing `to`, with write-through: the
// file's bytes are flushed to the device before the rename, and the folder's
// entry after it. 0 on success; -1 on failure (null or empty paths, a missing
// source, a rename that failed), after which `to` is as it was.
int rename_replace(const char* from, const char* to);

// Whole-file writing for the writers above: create (or truncate) a file,
// write all of a buffer, close it. Each returns false on any failure; a
// short write counts as one.

// A descriptor for writing; -1 on failure.
int file_create(const char* path);
bool file_write_all(int fd, const void* bytes, size_t size);
// Closes the descriptor; false when the close reported an error (a delayed
// write failure).
bool file_close(int fd);

// For tests: once `bytes` more bytes have been written, every further write
// is cut short (negative: never), and with `fail` the next rename_replace
// fails. Both reset themselves after they struck once.
void files_fail_writes_after(int64_t bytes);
void files_fail_next_rename(bool fail);
