// ImGui's five file functions over SDL I/O, and imgui.ini read and written
// through them. The library's own ini handling stays off (its IO names no ini
// file): the back end reads the file once when it makes the context and
// writes it whenever ImGui asks for a save, through "<path>.tmp" renamed over
// the path, so a failed write never leaves a torn imgui.ini. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SDL_IOStream;

namespace vantor::imgui {

struct FileFunctions {
  // None when the path or the mode is missing, or SDL cannot open it.
  SDL_IOStream* (*open)(const char* path, const char* mode);
  // True for none.
  bool (*close)(SDL_IOStream* file);
  // -1 for none or an error.
  int64_t (*size)(SDL_IOStream* file);
  // Reads until size x count bytes arrived or a read gives nothing: count
  // when all arrived, else the whole elements read (0 for a missing argument
  // or nothing asked). write is the same for writing.
  uint64_t (*read)(void* data, uint64_t size, uint64_t count, SDL_IOStream* file);
  uint64_t (*write)(const void* data, uint64_t size, uint64_t count, SDL_IOStream* file);
};
extern const FileFunctions imgui_file_functions;

// An imgui.ini larger than this is not read: the file holds window places
// and table columns, a few kilobytes.
inline constexpr int64_t kMaxIniBytes = 4 << 20;

// The whole stream (at most kMaxIniBytes), as far as it reads.
std::string read_ini_stream(SDL_IOStream* file);
// Hands the file's settings to ImGui's ini loader; false when it is missing,
// unreadable or too large (ImGui then keeps its defaults).
bool load_ini_file(const std::string& path);
// ImGui's current settings written over the file; false (the old file kept)
// when any step fails.
bool save_ini_file(const std::string& path);

// The fuzzing entry: the bytes as the contents of imgui.ini, read through
// the file functions (whole and in odd-sized elements) into a fresh
// context's ini loader, and written back out. Returns 0.
int imgui_ini_fuzz_one(const uint8_t* data, size_t size);

}  // namespace vantor::imgui
