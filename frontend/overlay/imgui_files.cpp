// SDL I/O under ImGui's files, and the ini file's read and replace.
#include "frontend/overlay/imgui_files.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/file_output.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace vantor::imgui {

namespace {

SDL_IOStream* open_file(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return SDL_IOFromFile(path, mode);
}

bool close_file(SDL_IOStream* file) { return file == nullptr || SDL_CloseIO(file); }

int64_t file_size(SDL_IOStream* file) {
  if (file == nullptr) return -1;
  const Sint64 size = SDL_GetIOSize(file);
  return size < 0 ? -1 : size;
}

// SDL hands back short reads and writes at will; the loop asks again until
// every byte went or a call moved none (the end, or an error).
template <typename Step>
uint64_t transfer(uint64_t size, uint64_t count, Step step) {
  if (size == 0 || count == 0 || count > UINT64_MAX / size) return 0;
  const uint64_t total = size * count;
  uint64_t done = 0;
  while (done < total) {
    const size_t moved = step(done, total - done);
    if (moved == 0) break;
    done += moved;
  }
  return done == total ? count : done / size;
}

uint64_t read_file(void* data, uint64_t size, uint64_t count, SDL_IOStream* file) {
  if (data == nullptr || file == nullptr) return 0;
  auto* bytes = static_cast<uint8_t*>(data);
  return transfer(size, count,
                  [&](uint64_t at, uint64_t left) { return SDL_ReadIO(file, bytes + at, left); });
}

uint64_t write_file(const void* data, uint64_t size, uint64_t count, SDL_IOStream* file) {
  if (data == nullptr || file == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return transfer(size, count,
                  [&](uint64_t at, uint64_t left) { return SDL_WriteIO(file, bytes + at, left); });
}

}  // namespace

const FileFunctions imgui_file_functions{open_file, close_file, file_size, read_file, write_file};

std::string read_ini_stream(SDL_IOStream* file) {
  std::string text;
  const int64_t size = imgui_file_functions.size(file);
  // A stream that cannot tell its size is read in pieces up to the limit.
  const int64_t want = size >= 0 && size <= kMaxIniBytes ? size : kMaxIniBytes;
  text.resize(static_cast<size_t>(want));
  text.resize(imgui_file_functions.read(text.data(), 1, text.size(), file));
  return text;
}

bool load_ini_file(const std::string& path) {
  const FrontendFile file = read_frontend_file(path, uint64_t(kMaxIniBytes), "an ini file of ImGui's");
  if (!file.ok) {
    if (!file.missing) log_topic("imgui", "%s: %s; not read", path.c_str(), file.problem.c_str());
    return false;
  }
  ImGui::LoadIniSettingsFromMemory(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  return true;
}

bool save_ini_file(const std::string& path) {
  size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  const std::string temporary = path + ".tmp";
  SDL_IOStream* file = imgui_file_functions.open(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || imgui_file_functions.write(text, size, 1, file) == 1;
  const bool closed = imgui_file_functions.close(file);
  if (written && closed && rename_replace(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

int imgui_ini_fuzz_one(const uint8_t* data, size_t size) {
  SDL_IOStream* stream = SDL_IOFromConstMem(data, size);
  if (stream == nullptr) return 0;
  const std::string text = read_ini_stream(stream);
  if (text.size() != size) std::abort();  // a stream of known size reads whole
  // The same bytes in elements of 7, which the last one may not fill.
  SDL_SeekIO(stream, 0, SDL_IO_SEEK_SET);
  std::string pieces(size + 7, '\0');
  if (imgui_file_functions.read(pieces.data(), 7, (size + 6) / 7, stream) != size / 7) std::abort();
  imgui_file_functions.close(stream);

  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
  size_t written = 0;
  const char* again = ImGui::SaveIniSettingsToMemory(&written);
  // What ImGui writes it reads back.
  ImGui::LoadIniSettingsFromMemory(again, written);
  ImGui::DestroyContext(context);
  return 0;
}

}  // namespace vantor::imgui
