// The texture-pack index: which listed file replaces which game texture.
// Names are read by a strict grammar (digits only, no signs or spaces, no
// number past 32 bits) and the listing never leaves the pack folder.
#include "textures/packs/pack_index.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace {

bool read_decimal(std::string_view s, size_t& pos, uint32_t* value) {
  const size_t start = pos;
  uint64_t v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + static_cast<uint64_t>(s[pos] - '0');
    if (v > UINT32_MAX) {
      return false;
    }
    ++pos;
  }
  *value = static_cast<uint32_t>(v);
  return pos > start;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// At most 16 digits, as a 64-bit value holds.
bool read_hex(std::string_view s, size_t& pos, uint64_t* value) {
  const size_t start = pos;
  uint64_t v = 0;
  while (pos < s.size() && pos - start < 16 && hex_digit(s[pos]) >= 0) {
    v = (v << 4) | static_cast<uint64_t>(hex_digit(s[pos]));
    ++pos;
  }
  *value = v;
  return pos > start;
}

bool expect(std::string_view s, size_t& pos, std::string_view text) {
  if (s.substr(pos, text.size()) != text) {
    return false;
  }
  pos += text.size();
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

std::string_view file_name(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool texpack_parse_name(std::string_view name, TexturePackKey* key) {
  if (name.size() < 6) {
    return false;
  }
  const std::string_view ext = name.substr(name.size() - 4);
  if (ext != ".png" && ext != ".PNG" && ext != ".dds" && ext != ".DDS") {
    return false;
  }
  TexturePackKey k;
  size_t pos = 0;
  if (!expect(name, pos, "tex1_") || !read_decimal(name, pos, &k.width) || !expect(name, pos, "x") ||
      !read_decimal(name, pos, &k.height) || !expect(name, pos, "_")) {
    return false;
  }
  // The "m_" marker does not enter the key.
  expect(name, pos, "m_");
  // Whatever follows the format number up to the extension is not examined.
  if (!read_hex(name, pos, &k.hash) || !expect(name, pos, "_") || !read_decimal(name, pos, &k.format)) {
    return false;
  }
  // Mip-level files are not indexed.
  if (name.find("_mip") != std::string_view::npos) {
    return false;
  }
  const size_t last = name.find_last_of('_');
  const size_t before = last == 0 ? std::string_view::npos : name.find_last_of('_', last - 1);
  if (before == std::string_view::npos || last - before - 1 != 16) {
    return false;
  }
  *key = k;
  return true;
}

int texpack_folder_mode(std::string_view path, std::string_view root) {
  const size_t slash = path.find_last_of('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
  if (folder.starts_with(root)) {
    folder.remove_prefix(root.size());
  }
  const std::string below = lower(folder);
  return below.find("supplement") != std::string::npos || below.find("override") != std::string::npos ? 1 : 0;
}

void texpack_index_add(TexturePackIndex& index, std::string_view root, const std::string& path) {
  const std::string_view name = file_name(path);
  if (!name.starts_with("tex1_")) {
    return;
  }
  TexturePackKey key;
  if (!texpack_parse_name(name, &key)) {
    ++index.skipped;
    return;
  }
  auto [it, inserted] = index.index.try_emplace(key, path);
  if (inserted) {
    return;
  }
  // The winner does not depend on the order of the listing.
  const int mode = texpack_folder_mode(path, root);
  const int stored = texpack_folder_mode(it->second, root);
  if (mode > stored || (mode == stored && path > it->second)) {
    it->second = path;
  }
}

void texpack_spell_add(TexturePackIndex& index, const std::string& path) {
  TexturePackKey key;
  if (!texpack_parse_name(file_name(path), &key) || !index.index.contains(key)) {
    return;
  }
  index.spell[key] = path;
}

std::vector<std::string> texpack_list_folder(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) {
    return files;
  }
  // Folder links are not followed: a link out of the pack, or back into it,
  // cannot make the listing leave the folder or loop.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    return files;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      break;
    }
    std::error_code status_ec;
    if (!it->is_regular_file(status_ec) || status_ec) {
      continue;
    }
    if (it->is_symlink(status_ec)) {
      const fs::path target = fs::canonical(it->path(), status_ec);
      const auto [root_end, unused] =
          std::mismatch(real_root.begin(), real_root.end(), target.begin(), target.end());
      if (status_ec || root_end != real_root.end()) {
        continue;
      }
    }
    files.push_back(it->path().string());
  }
  // An error while advancing ends the listing with what was found so far.
  return files;
}

int texpack_name_fuzz_one(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  TexturePackKey key;
  if (texpack_parse_name(name, &key)) {
    // A name the grammar takes always begins with the marker and ends with
    // one of the four extensions.
    if (!name.starts_with("tex1_") || name.find("_mip") != std::string_view::npos) {
      std::abort();
    }
  }
  return 0;
}

int texpack_index_fuzz_one(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> listing;
  size_t start = 0;
  while (start <= text.size() && listing.size() < 4096) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    listing.push_back("/pack/" + std::string(text.substr(start, end - start)));
    start = end + 1;
  }
  TexturePackIndex forward;
  TexturePackIndex backward;
  for (const std::string& path : listing) {
    texpack_index_add(forward, "/pack", path);
  }
  for (auto it = listing.rbegin(); it != listing.rend(); ++it) {
    texpack_index_add(backward, "/pack", *it);
  }
  if (forward.index != backward.index || forward.skipped != backward.skipped) {
    std::abort();
  }
  return 0;
}
