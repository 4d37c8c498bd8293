// The button-prompt sheet made from a synthetic game sheet and glyph
// pictures in a temporary resource folder, written as a PNG and read back.
#include "textures/prompts/button_prompts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "sdk/pad/controls/glyphs.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;

// Builds a synthetic 512x64 sheet, runs it through make_button_prompts and checks single pixels of
// the 2048x256 answer, where each 32-pixel cell has become 128 pixels wide and high. The fixture
// lays out a temporary resource folder and the sheet. A test then sets KV_GLYPHS, calls
// controls_glyphs_reset and calls make, which also keeps what the call wrote to stderr in log_.
// The environment and the resource folder setting belong to the whole process, so TearDown puts
// them back. The last test needs none of this and calls draw_icon_cell on its own buffers.
void fill_cell(std::vector<uint8_t>& sheet, int column, int row, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = 32 * row; y < 32 * row + 32; ++y)
    for (int x = 32 * column; x < 32 * column + 32; ++x) {
      uint8_t* t = &sheet[(size_t(y) * 512 + x) * 4];
      t[0] = r, t[1] = g, t[2] = b, t[3] = 255;
    }
}

// An arrow pointing up: a dark triangle with a white one inside it.
void draw_arrow(std::vector<uint8_t>& sheet, int column, int white_width) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // The cell was filled opaque before, so it is cleared first; otherwise the area round the
      // triangle would not be transparent.
      uint8_t* t = &sheet[(size_t(y) * 512 + 32 * column + x) * 4];
      t[0] = t[1] = t[2] = t[3] = 0;
    }
  for (int y = 8; y < 24; ++y) {
    // The half width grows by one every two rows: 1 at y = 8, 5 at y = 17 and 8 at y = 23, which
    // makes the base 16 texels wide.
    const int half = (y - 8) / 2 + 1;
    for (int x = 16 - half; x < 16 + half; ++x) {
      uint8_t* t = &sheet[(size_t(y) * 512 + 32 * column + x) * 4];
      // The white part stays inside the dark edge through half - 1 and is capped by white_width.
      // At y = 17 a width of 12 gives min(4, 6), so x = 13 to 19 is white; a width of 4 gives
      // min(4, 2), so only 15 to 17.
      const bool white = y >= 12 && y < 20 && std::abs(x - 16) < std::min(half - 1, white_width / 2);
      t[0] = t[1] = t[2] = white ? 255 : 24;
      t[3] = 255;
    }
  }
}

const uint8_t* at(const uint8_t* picture, int x, int y) { return picture + (size_t(y) * 2048 + x) * 4; }

class PromptSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's folders.
    base_ = fs::temp_directory_path() / ("textures_prompts_" + std::to_string(getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "ui" / "glyphs" / "xbox");
    // A 64x64 stick icon: top half blue, bottom half yellow.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        rgb.insert(rgb.end(), {uint8_t(y < 32 ? 0 : 250), uint8_t(y < 32 ? 0 : 250), 200});
    ASSERT_TRUE(png_write_rgb(base_ / "ui" / "glyphs" / "xbox" / "stick_l.png", rgb, 64, 64));
    button_prompts_set_resource_dir(base_.string());
    sheet_.assign(512 * 64 * 4, 0);
    // Blue carries the column number times ten, so a test can tell which cell a pixel came from:
    // 70 means column 7.
    for (int c = 0; c < 16; ++c)
      for (int r = 0; r < 2; ++r) fill_cell(sheet_, c, r, 90, 90, uint8_t(c * 10));
    fill_cell(sheet_, 4, 0, 20, 200, 30);
    fill_cell(sheet_, 5, 0, 210, 30, 20);
    draw_arrow(sheet_, 6, 12);
    draw_arrow(sheet_, 15, 4);  // a white area too narrow to redraw
  }
  void TearDown() override {
    unsetenv("KV_GLYPHS");
    unsetenv("KV_BUTTONS_DUMP");
    controls_glyphs_reset();
    button_prompts_set_resource_dir("res");
    fs::remove_all(base_);
  }
  // On answer 1 the callee's buffer is copied and released with std::free; on other answers the
  // returned vector is empty. log_ is replaced by each call.
  std::vector<uint8_t> make(int* answer) {
    uint8_t* out = nullptr;
    uint32_t w = 0, h = 0;
    ::testing::internal::CaptureStderr();
    *answer = make_button_prompts(sheet_.data(), 512, 64, &out, &w, &h);
    log_ = ::testing::internal::GetCapturedStderr();
    std::vector<uint8_t> picture;
    if (*answer == 1) {
      EXPECT_EQ(w, 2048u);
      EXPECT_EQ(h, 256u);
      picture.assign(out, out + 2048 * 256 * 4);
      std::free(out);
    }
    return picture;
  }
  fs::path base_;
  std::vector<uint8_t> sheet_;
  std::string log_;
};

TEST_F(PromptSheet, MadeWithArrowsAndGlyphsAndDumpedAsPng) {
  setenv("KV_GLYPHS", "xbox", 1);
  const std::string dump = (base_ / "prompts.png").string();
  setenv("KV_BUTTONS_DUMP", dump.c_str(), 1);
  controls_glyphs_reset();
  int answer = 0;
  const std::vector<uint8_t> picture = make(&answer);
  ASSERT_EQ(answer, 1);
  // Plain cells are the sheet enlarged by repetition.
  EXPECT_EQ(std::vector<uint8_t>(at(picture.data(), 128 * 7 + 5, 9), at(picture.data(), 128 * 7 + 5, 9) + 4),
            (std::vector<uint8_t>{90, 90, 70, 255}));
  // The stick icon fills cell (1, 1) upside down: its top (blue) lands at
  // the cell's bottom.
  EXPECT_EQ(at(picture.data(), 128 + 64, 128 + 120)[0], 0);
  // Blue is 200 in both halves of the icon but 10 in the sheet's own cell, so this shows that the
  // icon was drawn at all.
  EXPECT_EQ(at(picture.data(), 128 + 64, 128 + 120)[2], 200);
  EXPECT_EQ(at(picture.data(), 128 + 64, 128 + 8)[0], 250);
  // The redrawn arrow: white inside, transparent outside, antialiased edge.
  EXPECT_EQ(at(picture.data(), 128 * 6 + 64, 4 * 17)[0], 255);
  EXPECT_EQ(at(picture.data(), 128 * 6 + 64, 4 * 17)[3], 255);
  // Pixel (4, 4) of the cell comes from texel (1, 1), well outside the triangle.
  EXPECT_EQ(at(picture.data(), 128 * 6 + 4, 4)[3], 0);
  // The narrow arrow keeps its enlarged texels.
  EXPECT_EQ(at(picture.data(), 128 * 15 + 64, 4 * 9 + 1)[0], 24);
  EXPECT_EQ(at(picture.data(), 128 * 15 + 64, 4 * 16)[0], 255);
  // Missing glyphs are named once each.
  EXPECT_NE(log_.find("[buttons] icon missing: " + base_.string() + "/ui/glyphs/"), std::string::npos);
  std::vector<uint8_t> read;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(load_png_rgba(dump, read, w, h));
  EXPECT_EQ(w, 2048u);
  EXPECT_EQ(h, 256u);
  EXPECT_EQ(read, picture);
  EXPECT_FALSE(fs::exists(dump + ".tmp"));
  // The second call in the same process must be silent, as the missing icons were already reported
  // by the first.
  make(&answer);
  EXPECT_EQ(log_, "");
}

TEST_F(PromptSheet, KeyboardStyleKeepsTheStickCell) {
  setenv("KV_GLYPHS", "kb", 1);
  controls_glyphs_reset();
  int answer = 0;
  const std::vector<uint8_t> picture = make(&answer);
  ASSERT_EQ(answer, 1);
  // Blue 10 is the fill of column 1, so the centre of the cell still shows the sheet and not an
  // icon.
  EXPECT_EQ(std::vector<uint8_t>(at(picture.data(), 128 + 64, 128 + 64),
                                 at(picture.data(), 128 + 64, 128 + 64) + 4),
            (std::vector<uint8_t>{90, 90, 10, 255}));
}

TEST_F(PromptSheet, OtherTexturesOfTheSizeAreNotMine) {
  fill_cell(sheet_, 4, 0, 100, 120, 100);  // green by only 20
  // Starts at a value that is neither answer tested here, so the 0 must come from the call.
  int answer = -1;
  make(&answer);
  EXPECT_EQ(answer, 0);
  uint8_t* out = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(make_button_prompts(sheet_.data(), 256, 64, &out, &w, &h), 0);
}

TEST(PromptIcons, BoxAveragingAndTransparentBoxes) {
  // The fill of 7 shows up wherever a cell is left unwritten.
  std::vector<uint8_t> picture(2048 * 256 * 4, 7);
  // 256x256: 2x2 boxes averaged with alpha weights.
  std::vector<uint8_t> big(256 * 256 * 4);
  // Opaque red and transparent blue alternate by column, so each 2x2 box holds two of each.
  // Weighted by alpha, red stays 200 and blue 0, where a plain mean would give 100 and 50; alpha
  // is 510 / 4, cut to 127.
  for (size_t p = 0; p < 256 * 256; ++p) {
    const bool opaque = (p % 2) == 0;
    big[p * 4 + 0] = opaque ? 200 : 0;
    big[p * 4 + 1] = 0;
    big[p * 4 + 2] = opaque ? 0 : 100;
    big[p * 4 + 3] = opaque ? 255 : 0;
  }
  draw_icon_cell(big.data(), 256, 256, picture.data(), 0, 0);
  EXPECT_EQ(std::vector<uint8_t>(at(picture.data(), 10, 10), at(picture.data(), 10, 10) + 4),
            (std::vector<uint8_t>{200, 0, 0, 127}));
  std::vector<uint8_t> clear(4 * 4 * 4, 0);
  // Cell (1, 1) starts at pixel (128, 128), so (130, 130) lies inside it and must turn from 7 to
  // 0: transparent boxes are written, not skipped.
  draw_icon_cell(clear.data(), 4, 4, picture.data(), 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(at(picture.data(), 130, 130), at(picture.data(), 130, 130) + 4),
            (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
