// Redrawn font pages from a synthetic resource folder: signatures, a font
// sheet with its cells file, glyph icons, and the game's page; the built
// page is written as a PNG and checked.
#include "textures/fonts/game_fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sdk/pad/controls/glyphs.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;

// The game's page: cell 0 opaque grey, the rest of the first column a
// pattern, everything else transparent. The page number changes the shape.
std::vector<uint8_t> game_page(int number) {
  std::vector<uint8_t> page(512 * 512 * 4, 0);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* t = &page[(size_t(y) * 512 + x) * 4];
      t[0] = t[1] = t[2] = 100;
      t[3] = ((x + y + number) % 3 == 0) ? 255 : 0;
    }
  return page;
}

const uint8_t* at(const uint8_t* page, int x, int y) { return page + (size_t(y) * 2048 + x) * 4; }

class FontFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("textures_fonts_" + std::to_string(getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "fonts" / "game");
    fs::create_directories(base_ / "ui" / "glyphs" / "xbox");
    {
      std::ofstream sig(base_ / "fonts" / "game" / "signatures.txt");
      sig << "0 " << std::hex << font_page_hash(game_page(0).data()) << "\n1 "
          << font_page_hash(game_page(1).data()) << "\n";
    }
    // The sheet: solid orange; only cell 16 (second column, bottom) is used.
    for (const char* name : {"tome-0", "tome-1"}) {
      std::vector<uint8_t> rgb(2048 * 2048 * 3);
      for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 250, rgb[i + 1] = 120, rgb[i + 2] = 0;
      ASSERT_TRUE(png_write_rgb(base_ / "fonts" / "game" / (std::string(name) + ".png"), rgb, 2048, 2048));
      std::string cells(255, '0');
      cells[16] = '1';
      std::ofstream(base_ / "fonts" / "game" / (std::string(name) + ".cells")) << cells << "\n";
    }
    std::vector<uint8_t> blue(8 * 8 * 3);
    for (size_t i = 0; i < blue.size(); i += 3) blue[i + 2] = 255;
    ASSERT_TRUE(png_write_rgb(base_ / "ui" / "glyphs" / "xbox" / "stick_l.png", blue, 8, 8));
    setenv("KV_GLYPHS", "xbox", 1);
    controls_glyphs_reset();
    game_fonts_set_choice(1);
    game_fonts_set_resource_dir(base_.string());
  }
  void TearDown() override {
    game_fonts_shutdown();
    game_fonts_set_resource_dir("res");
    game_fonts_set_choice(1);
    unsetenv("KV_GLYPHS");
    controls_glyphs_reset();
    fs::remove_all(base_);
  }
  int make(const std::vector<uint8_t>& page, std::vector<uint8_t>* out = nullptr) {
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    const int answer = make_game_font_page(page.data(), 512, 512, &pixels, &w, &h);
    if (answer == 1) {
      EXPECT_EQ(w, 2048u);
      EXPECT_EQ(h, 2048u);
      if (out) out->assign(pixels, pixels + 2048 * 2048 * 4);
      std::free(pixels);
    }
    return answer;
  }
  fs::path base_;
};

TEST_F(FontFolder, PageOneIsBuiltFromSheetEnlargedCellsAndGlyphs) {
  const std::vector<uint8_t> game = game_page(1);
  ASSERT_EQ(font_glyph_paths().size(), 22u);
  EXPECT_EQ(font_glyph_paths()[8], "xbox/stick_l.png");
  EXPECT_EQ(make(game), 2);
  EXPECT_EQ(make(game), 2);
  game_fonts_wait_idle();
  std::vector<uint8_t> page;
  ASSERT_EQ(make(game, &page), 1);
  // Cell 0 (first column, bottom) is enlarged from the game: grey.
  EXPECT_EQ(at(page.data(), 64, 2048 - 64)[0], 100);
  // Cell 16 shows stick_l: its 30-texel glyph starts one texel in, written
  // upside down, so the cell's bottom rows hold the glyph and its top row
  // stays clear.
  EXPECT_EQ(
      std::vector<uint8_t>(at(page.data(), 128 + 10, 2048 - 10), at(page.data(), 128 + 10, 2048 - 10) + 4),
      (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(at(page.data(), 128 + 10, 2048 - 128)[3], 0);
  // A glyph that cannot be read leaves its cell cleared (cell 17,
  // stick_l_right).
  EXPECT_EQ(at(page.data(), 128 + 64, 2048 - 128 - 64)[3], 0);
  // Outside the first columns the page is the transparent game page.
  EXPECT_EQ(at(page.data(), 1000, 1000)[3], 0);
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < page.size(); i += 4) rgb.insert(rgb.end(), {page[i], page[i + 1], page[i + 2]});
  const fs::path written = base_ / "page1.png";
  ASSERT_TRUE(png_write_rgb(written, rgb, 2048, 2048));
  std::vector<uint8_t> read;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(load_png_rgba(written.string(), read, w, h));
  EXPECT_EQ(read[(size_t(2048 - 10) * 2048 + 138) * 4 + 2], 255);
}

TEST_F(FontFolder, PageZeroUsesTheSheetCellAndTheKeyboardStyleChangesTheGeneration) {
  const std::vector<uint8_t> game = game_page(0);
  ASSERT_EQ(make(game), 2);
  game_fonts_wait_idle();
  std::vector<uint8_t> page;
  ASSERT_EQ(make(game, &page), 1);
  EXPECT_EQ(
      std::vector<uint8_t>(at(page.data(), 128 + 10, 2048 - 10), at(page.data(), 128 + 10, 2048 - 10) + 4),
      (std::vector<uint8_t>{250, 120, 0, 255}));
  const uint64_t xbox = game_font_generation();
  setenv("KV_GLYPHS", "kb", 1);
  controls_glyphs_reset();
  EXPECT_NE(game_font_generation(), xbox);
  // Page 0 has no glyph cells: the page built for one style serves all.
  EXPECT_EQ(make(game), 1);
}

TEST_F(FontFolder, UnknownPagesOriginalFontAndShortCells) {
  std::vector<uint8_t> other = game_page(2);
  EXPECT_EQ(make(other), 0);
  game_fonts_set_choice(2);
  EXPECT_FALSE(game_font_size_match(14, 512, 512));
  EXPECT_EQ(make(game_page(1)), 0);
  game_fonts_set_choice(0);
  EXPECT_TRUE(game_font_size_match(14, 512, 512));
  // No "sharp" sheet: the build fails and the page stays the game's for good.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(make(game_page(0)), 2);
  game_fonts_wait_idle();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[fonts] " + base_.string() + "/fonts/game/sharp-0.png missing or not 2048x2048"),
            std::string::npos)
      << log;
  EXPECT_EQ(make(game_page(0)), 0);
}

TEST_F(FontFolder, CellsFileOf255MarksWithoutLineBreakIsUnusable) {
  std::ofstream(base_ / "fonts" / "game" / "tome-0.cells", std::ios::trunc) << std::string(255, '1');
  game_fonts_set_resource_dir(base_.string());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(make(game_page(0)), 2);
  game_fonts_wait_idle();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("tome-0.cells missing"), std::string::npos) << log;
  EXPECT_EQ(make(game_page(0)), 0);
}

TEST(FontHashes, PathsHashAndPageHash) {
  EXPECT_NE(glyph_paths_hash({"a", "b"}), glyph_paths_hash({"ab"}));
  EXPECT_EQ(glyph_paths_hash({}), 0x14650fb0739d0383ull);
  std::vector<uint8_t> page(512 * 512 * 4, 0);
  const uint64_t empty = font_page_hash(page.data());
  page[3] = 127;  // below the top bit: the same shape
  EXPECT_EQ(font_page_hash(page.data()), empty);
  page[3] = 128;
  EXPECT_NE(font_page_hash(page.data()), empty);
}

TEST(FontFiles, SignaturePairsAreReadUpToTheFirstBadPair) {
  struct Case {
    const char* text;
    uint64_t page0, page1;
    bool any;
  };
  const Case cases[] = {
      {"0 1a2b\n1 0xFF\n", 0x1a2b, 0xff, true},
      {"0 1\n0 2\n", 2, 0, true},                       // a later pair wins
      {"7 5 1 9", 0, 9, true},                          // other pages are skipped
      {"0 12 1 zz 0 34", 0x12, 0, true},                // reading stops at the bad pair
      {"0 123456789abcdef01234", UINT64_MAX, 0, true},  // past 64 bits saturates
      {"99999999999999999999 5 1 6", 0, 6, true},       // a huge page is not page 0 or 1
      {"", 0, 0, false},
      {"x 1", 0, 0, false},
      {"0", 0, 0, false},
  };
  for (const Case& c : cases) {
    uint64_t signatures[2] = {0, 0};
    EXPECT_EQ(parse_font_signatures(c.text, signatures), c.any) << c.text;
    EXPECT_EQ(signatures[0], c.page0) << c.text;
    EXPECT_EQ(signatures[1], c.page1) << c.text;
  }
}

TEST(FontFiles, CellsLineKeepsItsBreakAndIsCapped) {
  std::string cells;
  EXPECT_TRUE(parse_font_cells(std::string(255, '1') + "\nrest", &cells));
  EXPECT_EQ(cells.size(), 256u);
  EXPECT_FALSE(parse_font_cells(std::string(255, '1'), &cells));
  EXPECT_FALSE(
      parse_font_cells(std::string(200, '1') + std::string(1, '\0') + std::string(100, '1'), &cells));
  EXPECT_TRUE(parse_font_cells(std::string(400, '0'), &cells));
  EXPECT_EQ(cells.size(), 299u);
}

TEST(FontFiles, SeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");  // the tests' source folder
  ASSERT_NE(source, nullptr);
  const std::filesystem::path seeds =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "font_files";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(font_files_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  EXPECT_GE(count, 2);
}

}  // namespace
