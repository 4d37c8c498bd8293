// The pack name grammar, folder ranks and the index over listings, real
// folders and the fuzzing entries over their seeds.
#include "textures/packs/pack_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// When indexed is false the four numbers are never compared, so the zeros in those rows carry no
// expectation.
struct NameCase {
  const char* name;
  bool indexed;
  uint32_t format, width, height;
  uint64_t hash;
};

TEST(PackNames, GrammarTable) {
  // Refused rows mostly sit one change away from an accepted one. The hash needs exactly 16 hex
  // digits, so the rows with 15 and 17 are refused; width 4294967295 (2^32 - 1) still parses, and
  // one more does not.
  const NameCase cases[] = {
      {"tex1_64x64_m_0123456789abcdef_14.png", true, 14, 64, 64, 0x0123456789abcdefull},
      {"tex1_64x64_0123456789ABCDEF_14.dds", true, 14, 64, 64, 0x0123456789abcdefull},
      {"tex1_128x32_00000000deadbeef_5.PNG", true, 5, 128, 32, 0xdeadbeefull},
      {"tex1_64x64_0123456789abcdef_14.DDS", true, 14, 64, 64, 0x0123456789abcdefull},
      // The text after the format number is not examined.
      {"tex1_64x64_0123456789abcdef_14-hd.png", true, 14, 64, 64, 0x0123456789abcdefull},
      {"tex1_64x64_0123456789abcdef_14_mip1.png", false, 0, 0, 0, 0},
      {"tex1_64x64_0123456789abcdef_14.Png", false, 0, 0, 0, 0},
      {"tex1_64x64_0123456789abcde_14.png", false, 0, 0, 0, 0},
      {"tex1_64x64_0123456789abcdef_14_hd.png", false, 0, 0, 0, 0},
      {"tex1_64x64_0123456789abcdef0_14.png", false, 0, 0, 0, 0},
      {"tex1_64x64_0123456789abcdef_.png", false, 0, 0, 0, 0},
      {"tex1_x64_0123456789abcdef_14.png", false, 0, 0, 0, 0},
      // Signs, spaces, prefixes and numbers past 32 bits are not numbers here.
      {"tex1_-64x64_0123456789abcdef_14.png", false, 0, 0, 0, 0},
      {"tex1_ 64x64_0123456789abcdef_14.png", false, 0, 0, 0, 0},
      {"tex1_64x64_0x23456789abcdef_14.png", false, 0, 0, 0, 0},
      {"tex1_4294967296x64_0123456789abcdef_14.png", false, 0, 0, 0, 0},
      {"tex1_4294967295x64_0123456789abcdef_14.png", true, 14, 4294967295u, 64, 0x0123456789abcdefull},
      {"tex1_64x64_m_m_0123456789abcdef_14.png", false, 0, 0, 0, 0},
      {"tex1_.png", false, 0, 0, 0, 0},
      {".png", false, 0, 0, 0, 0},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    TexturePackKey key;
    // ASSERT leaves the test at the first row whose answer differs, so the rows after it are not
    // tried. The key is read only after a successful parse.
    ASSERT_EQ(texpack_parse_name(c.name, &key), c.indexed);
    if (c.indexed) {
      EXPECT_EQ(key,
                (TexturePackKey{.format = c.format, .width = c.width, .height = c.height, .hash = c.hash}));
    }
  }
}

TEST(PackNames, FolderModes) {
  // Mode 1 needs a folder called override or supplement somewhere between the root and the file,
  // in whatever letter case; other folders give 0.
  EXPECT_EQ(texpack_folder_mode("/p/a.png", "/p"), 0);
  EXPECT_EQ(texpack_folder_mode("/p/sub/a.png", "/p"), 0);
  EXPECT_EQ(texpack_folder_mode("/p/Override/sub/a.png", "/p"), 1);
  EXPECT_EQ(texpack_folder_mode("/p/x/SUPPLEMENT/a.png", "/p"), 1);
  // The pack folder's own path does not count.
  EXPECT_EQ(texpack_folder_mode("/override/a.png", "/override"), 0);
  EXPECT_EQ(texpack_folder_mode("/override/plain/a.png", "/override"), 0);
}

const char* const kName = "tex1_64x64_0123456789abcdef_14.png";
// Must stay equal to what kName parses to, because the index tests add files by that name and look
// them up by this key.
const TexturePackKey kKey{.format = 14, .width = 64, .height = 64, .hash = 0x0123456789abcdefull};

TEST(PackIndex, OverridesWinWhateverTheListingOrder) {
  struct Case {
    std::vector<std::string> paths;
    std::string winner;
  };
  // In the first row rank decides: the Override path wins although 'O' sorts before the 's' of
  // sub. In the other two both paths have equal rank, and the winner is the one that sorts later:
  // "supplement" after "override", 'm' after '0'.
  const Case cases[] = {
      {{"/p/sub/" + std::string(kName), "/p/Override/sub/" + std::string(kName)},
       "/p/Override/sub/" + std::string(kName)},
      {{"/p/supplement/" + std::string(kName), "/p/override/" + std::string(kName)},
       "/p/supplement/" + std::string(kName)},
      {{"/p/tex1_64x64_m_0123456789abcdef_14.png", "/p/tex1_64x64_0123456789ABCDEF_14.dds"},
       "/p/tex1_64x64_m_0123456789abcdef_14.png"},
  };
  for (const Case& c : cases) {
    // The second pass adds the same paths backwards into a fresh index. A rule that simply kept
    // the first or the last path added would fail one of the two passes.
    for (int reversed = 0; reversed < 2; ++reversed) {
      std::vector<std::string> listing = c.paths;
      if (reversed) std::reverse(listing.begin(), listing.end());
      TexturePackIndex index;
      for (const std::string& p : listing) texpack_index_add(index, "/p", p);
      ASSERT_EQ(index.index.size(), 1u);
      EXPECT_EQ(index.index.at(kKey), c.winner);
    }
  }
}

TEST(PackIndex, CountsSkippedNamesAndIgnoresOthers) {
  TexturePackIndex index;
  for (const char* name :
       {"readme.txt", "TEX1_64x64_0123456789abcdef_14.png", "tex1_64x64_0123456789abcdef_14_mip1.png",
        "tex1_64x64_0123456789abcdef_14.Png", kName}) {
    texpack_index_add(index, "/p", "/p/" + std::string(name));
  }
  // Four of the five names are refused yet skipped reaches only 2, so a refused name is not
  // necessarily a counted one.
  EXPECT_EQ(index.index.size(), 1u);
  EXPECT_EQ(index.skipped, 2u);
  // Spell files count only for keys the pack has.
  texpack_spell_add(index, "/p-spellfx/tex1_32x32_0123456789abcdef_14.png");
  // Both paths carry the same key, and the b path, added second, is the one kept. Folder rank
  // plays no part here.
  texpack_spell_add(index, "/p-spellfx/a/" + std::string(kName));
  texpack_spell_add(index, "/p-spellfx/b/" + std::string(kName));
  // The 32x32 file is dropped because the main index holds only the 64x64 key, which is why the
  // pack's own files have to be added before the spell files.
  ASSERT_EQ(index.spell.size(), 1u);
  EXPECT_EQ(index.spell.at(kKey), "/p-spellfx/b/" + std::string(kName));
}

TEST(PackIndex, ListingStaysInsideThePackFolder) {
  const fs::path base = fs::temp_directory_path() / ("textures_packlist_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "pack" / "sub");
  fs::create_directories(base / "outside");
  std::ofstream(base / "pack" / "sub" / kName) << "x";
  std::ofstream(base / "outside" / "tex1_8x8_0123456789abcdef_0.png") << "x";
  std::ofstream(base / "outside" / "tex1_16x16_0123456789abcdef_0.png") << "x";
  // The 8x8 picture can be reached only through this link, so it would show up in the listing if
  // linked folders leading outside were followed.
  fs::create_directory_symlink(base / "outside", base / "pack" / "linked");
  fs::create_symlink(base / "outside" / "tex1_16x16_0123456789abcdef_0.png",
                     base / "pack" / "tex1_16x16_0123456789abcdef_0.png");
  // A link whose target lies inside the pack is listed, under the link's own path and not its
  // target's.
  fs::create_symlink(base / "pack" / "sub" / kName, base / "pack" / "tex1_64x64_m_0123456789abcdef_14.png");
  std::vector<std::string> files = texpack_list_folder(base / "pack");
  // Directory iteration has no fixed order. Sorting puts "sub/" before "tex1_", which the checks
  // by position rely on.
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], (base / "pack" / "sub" / kName).string());
  EXPECT_EQ(files[1], (base / "pack" / "tex1_64x64_m_0123456789abcdef_14.png").string());
  EXPECT_TRUE(texpack_list_folder(base / "missing").empty());
  fs::remove_all(base);
}

void run_seeds(const char* corpus, int (*entry)(const uint8_t*, size_t)) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  // ASSERT returns from this helper only, so the caller still goes on to its next corpus.
  ASSERT_NE(source, nullptr);
  const fs::path seeds = fs::path(source) / ".." / ".." / "fuzz" / "corpus" / corpus;
  int count = 0;
  for (const auto& path : fs::directory_iterator(seeds)) {
    std::ifstream in(path.path(), std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << path.path();
    ++count;
  }
  // Guards against an empty seed folder, where the loop would run no entry and still pass.
  EXPECT_GE(count, 2);
}

TEST(PackFuzzEntries, SeedsRunThroughTheFuzzingEntries) {
  run_seeds("texpack_name", texpack_name_fuzz_one);
  run_seeds("texpack_index", texpack_index_fuzz_one);
}

}  // namespace
