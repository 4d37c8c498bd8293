// The texture-pack index: the file name grammar, the folder ranks and the
// index over a folder listing. Used by the pack loader and its tests; the
// fuzz targets call the two *_fuzz_one entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TexturePackKey {
  uint32_t format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t unused = 0;  // keeps the key free of hidden padding
  uint64_t hash = 0;
  bool operator==(const TexturePackKey&) const = default;
};
static_assert(sizeof(TexturePackKey) == 24);
static_assert(offsetof(TexturePackKey, width) == 4);
static_assert(offsetof(TexturePackKey, height) == 8);
static_assert(offsetof(TexturePackKey, hash) == 16);

struct TexturePackKeyHash {
  size_t operator()(const TexturePackKey& k) const {
    return static_cast<size_t>(k.hash ^ k.format ^ (uint64_t{k.width} << 40) ^ (uint64_t{k.height} << 20));
  }
};

using TexturePackMap = std::unordered_map<TexturePackKey, std::string, TexturePackKeyHash>;

struct TexturePackIndex {
  TexturePackMap index;
  TexturePackMap spell;  // every key here is also in the index
  size_t skipped = 0;    // "tex1_" names the grammar refused
};

// "tex1_" W "x" H "_" ["m_"] HASH "_" FMT ... ".png"/".PNG"/".dds"/".DDS",
// no "_mip", and 16 characters between the last two underscores. Numbers are
// plain decimal digits that fit 32 bits, the hash 1 to 16 hex digits.
bool texpack_parse_name(std::string_view name, TexturePackKey* key);
// 1 when the file's folder below the pack root names "supplement" or
// "override" (any case), else 0.
int texpack_folder_mode(std::string_view path, std::string_view root);

// Adds one listed file (full path under root) to the index: names not
// starting "tex1_" are ignored, bad ones counted as skipped, and a key met
// twice keeps the higher folder mode, then the greater path.
void texpack_index_add(TexturePackIndex& index, std::string_view root, const std::string& path);
// The same for the spell folder: only keys already in the index, the later
// file of a listing winning.
void texpack_spell_add(TexturePackIndex& index, const std::string& path);

// Regular files below root (file links followed only when they stay inside
// root; folder links not followed), unreadable folders passed over.
std::vector<std::string> texpack_list_folder(const std::filesystem::path& root);

// Fuzzing entries: one name; a listing of paths, one a line, below "/pack"
// (the index must not depend on the listing's order).
int texpack_name_fuzz_one(const uint8_t* data, size_t size);
int texpack_index_fuzz_one(const uint8_t* data, size_t size);
