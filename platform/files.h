// File replacement: every writer of the program writes "<path>.tmp" and then
// renames it over the path with rename_replace, so a crash or a power cut
// leaves either the old file or the new one, never a torn one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Moves `from` over `to`, replacing an existing `to`, with write-through: the
// file's bytes are flushed to the device before the rename, and the folder's
// entry after it. 0 on success; -1 on failure (null or empty paths, a missing
// source, a rename that failed), after which `to` is as it was and errno says
// why.
int rename_replace(const char* from, const char* to);

// The whole write: `bytes` to "<path>.tmp", then rename_replace over the
// path. On failure the temporary file is gone, the path keeps what it held,
// and `error` (when given) names the step that failed with the system's
// reason ("writing x.tmp: No space left on device").
bool file_replace(const char* path, const void* bytes, size_t size, std::string* error = nullptr);

// Whole-file writing for the writers above: create (or truncate) a file,
// write all of a buffer, close it. Each returns false on any failure; a
// short write counts as one.

// A descriptor for writing; -1 on failure.
int file_create(const char* path);
bool file_write_all(int fd, const void* bytes, size_t size);
// Closes the descriptor; false when the close reported an error (a delayed
// write failure).
bool file_close(int fd);

// Bounded whole-file reading for the readers of outside input. Each reader
// knows the largest file its format can hold and passes it as `limit`: a
// larger regular file is refused from its size before a byte is allocated,
// and a pipe or device is read only up to the limit, so /dev/zero or a huge
// sparse file costs nothing.
enum class FileReadStatus {
  ok,           // `out` holds the whole file
  missing,      // no file at the path
  failed,       // it exists but cannot be opened or read (`error`)
  too_large,    // more than `limit` bytes (`size`)
  not_regular,  // a device, a pipe or a socket, refused unread (`kind`)
};
struct FileRead {
  FileReadStatus status = FileReadStatus::failed;
  // ok: the bytes read. too_large: the file's size, or for a pipe or device
  // (`regular` false) the bytes it gave before the read stopped.
  uint64_t size = 0;
  bool regular = true;
  int error = 0;          // failed: the errno value
  const char* kind = "";  // not_regular: "a character device", "a pipe", ...
};
// With `regular_only`, a path that is not a regular file (after links) is
// refused before a byte is read: the readers of files that only ever are
// files (documents, faces, stamps) never stream from a device.
FileRead file_read_bounded(const char* path, uint64_t limit, std::vector<uint8_t>& out,
                           bool regular_only = false);
// What went wrong, for a reader's refusal after the file's name:
// "6442450944 bytes; a quick state is at most 117440512", "more than 1048576
// bytes (not a regular file); a settings file is at most 1048576",
// "unreadable (Permission denied)", "no such file", "not a regular file (a
// character device)". `what` names the format
// ("a quick state"). Empty for ok.
std::string file_read_problem(const FileRead& read, uint64_t limit, const char* what);

// Whether a regular file is at the path itself: a folder, a device or a
// symbolic link (even to a file) is not one.
bool regular_file_at(const char* path);

// Copies the file `from` over `to` the way every writer replaces a file:
// "<to>.tmp" written whole, then renamed over `to`. On failure nothing is
// left at "<to>.tmp", `to` keeps what it held, and `error` (when given)
// names the step and the system's reason.
bool file_copy_replace(const char* from, const char* to, std::string* error = nullptr);

// Removes the file at the path; a file already gone is no failure.
bool file_remove(const char* path, std::string* error = nullptr);

// Moves a refused file out of the way of the writer that would replace it,
// so the user's bytes are never lost: to "<path>.damaged", or to
// "<path>.damaged.2", ".3", ... when that name is taken; an earlier copy is
// never replaced. Only a regular file or a link is moved. The new name, or
// empty when nothing was moved (no file, a folder or device, or the rename
// failed).
std::string keep_aside(const char* path);

// What the stamp writers ask of a file: whether it is there, its size and a
// count that changes whenever it is written (its modification time in
// nanoseconds since 1970).
struct FileStat {
  bool exists = false;
  bool regular = false;
  uint64_t size = 0;
  int64_t write_time = 0;
};
// Follows links; a path that cannot be looked at reads as not there.
FileStat file_stat(const char* path);

// For tests: once `bytes` more bytes have been written, every further write
// is cut short (negative: never), and with `fail` the next rename_replace
// fails. Both reset themselves after they struck once.
void files_fail_writes_after(int64_t bytes);
void files_fail_next_rename(bool fail);
