// "options.rgba" as load_options_rgba reads it from the resource folder: any
// content, made exactly a picture long, one byte short or long, or a link to
// /dev/zero (the first byte chooses). The kept picture is a whole picture or
// nothing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "art/title/kept_options.h"
#include "fuzz/fuzz_input.h"
#include "textures/texture_settings.h"

namespace {

namespace fs = std::filesystem;

const fs::path& resource_folder() {
  static const fs::path folder = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    const fs::path res = base / ("kv-fuzz-" + std::to_string(::getpid()) + "-res");
    fs::create_directories(res / "video");
    push_texture_resource_dir(res.string());
    return res;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path path = resource_folder() / "video" / "options.rgba";
  FuzzBytes input{data, size};
  const uint32_t shape = input.take(1) % 5;
  std::error_code error;
  fs::remove(path, error);
  if (shape == 4) {
    fs::create_symlink("/dev/zero", path);
  } else {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data), std::streamsize(input.size));
    const uint64_t sizes[] = {input.size, kOptionsRgbaBytes, kOptionsRgbaBytes - 1, kOptionsRgbaBytes + 1};
    if (shape != 0) fs::resize_file(path, sizes[shape]);
  }
  kept_options_reset();
  std::lock_guard lock(kept_options_mutex());
  load_options_rgba();
  const size_t kept = kept_options_picture().size();
  // Kept exactly when the file holds a whole picture (bytes past it unread).
  const bool whole = shape == 1 || shape == 3 || (shape == 0 && input.size >= kOptionsRgbaBytes);
  if (kept != (whole ? kOptionsRgbaBytes : 0)) std::abort();
  return 0;
}
