// libFuzzer target: a texture-pack folder as a real directory tree, indexed
// by texpack_open and every indexed picture decoded as the workers decode
// it (PNG or DDS, the side limit, the mip chain), handed over and loaded
// for the processor. The input is a list of files: a byte of path length
// (0 ends the list), the path (a leading '!' puts it in the spell folder),
// two bytes of data length, the data. The first byte chooses BC support and
// the spell setting.
// Seeds: fuzz/corpus/texpack_folder (a PNG and a DDS pack, a spell file).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "textures/packs/pack_index.h"
#include "textures/packs/pack_loader.h"
#include "textures/texture_packs.h"

namespace {

namespace fs = std::filesystem;

// A path inside the folder: only plain characters, no "..", at most four deep.
std::string plain_path(const std::string& raw) {
  std::string out;
  int depth = 0;
  for (char c : raw) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '-' || c == '/';
    if (c == '/' && (out.empty() || out.back() == '/' || ++depth > 3)) continue;
    out += plain ? c : '_';
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  std::string safe;
  size_t start = 0;
  while (start <= out.size()) {
    size_t slash = out.find('/', start);
    if (slash == std::string::npos) slash = out.size();
    std::string part = out.substr(start, slash - start);
    if (part == "." || part == "..") part = "_";
    safe += (safe.empty() ? "" : "/") + part;
    start = slash + 1;
  }
  return safe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path base =
      (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      ("kv-fuzz-pack-" + std::to_string(::getpid()));
  const fs::path root = base / "pack";
  const fs::path spell = base / "pack-spellfx";
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(root, ec);
  fs::create_directories(spell, ec);

  FuzzBytes input{data, size};
  const uint32_t flags = input.take(1);
  std::vector<std::string> names;
  for (int files = 0; files < 16; ++files) {
    const uint32_t length = input.take(1);
    if (length == 0 || input.size < length) break;
    std::string raw(reinterpret_cast<const char*>(input.data), length);
    input.data += length;
    input.size -= length;
    const bool in_spell = raw[0] == '!';
    const std::string path = plain_path(in_spell ? raw.substr(1) : raw);
    uint32_t bytes = input.take(2);
    bytes = bytes < input.size ? bytes : static_cast<uint32_t>(input.size);
    if (path.empty()) continue;
    const fs::path file = (in_spell ? spell : root) / path;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(input.data), bytes);
    input.data += bytes;
    input.size -= bytes;
    names.push_back(file.filename().string());
  }

  // Sides of a few thousand keep one input's pictures well inside the
  // harness's memory; the limit's check is the same at any size.
  texpack_set_texture_side(1024);
  texpack_set_bc_supported((flags & 1) != 0);
  texpack_set_options(true, (flags & 2) != 0);
  texpack_open(root.string(), 0);
  for (const std::string& name : names) {
    TexturePackKey key;
    if (!texpack_parse_name(name, &key)) continue;
    uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0, mips = 1, kind = 0;
    size_t bytes = 0;
    texpack_fetch(key.format, key.width, key.height, key.hash, &pixels, &width, &height, &mips, &kind,
                  &bytes);
    while (texpack_decode_one()) {
    }
    if (texpack_fetch(key.format, key.width, key.height, key.hash, &pixels, &width, &height, &mips, &kind,
                      &bytes) == 1) {
      if (pixels == nullptr || bytes != pack_image_byte_count(width, height, mips, kind)) std::abort();
      std::free(pixels);
    }
    std::vector<uint8_t> rgba;
    if (texpack_load(key.format, key.width, key.height, key.hash, rgba, width, height) &&
        rgba.size() != size_t(width) * height * 4)
      std::abort();
  }
  texpack_shutdown();
  texpack_set_texture_side(0);
  fs::remove_all(base, ec);
  return 0;
}
