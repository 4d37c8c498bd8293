// The Tome controls page's drawing: labels fitted to 848 pixels, the
// picture's row order, entries whose pictures are all missing, the icon
// silhouettes, and a whole page from a synthetic page and glyph pictures,
// compared with the reference picture beside this file.
#include "art/tome/tome_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "art/hand_font.h"
#include "tests/art/tome_fixture.h"
#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;

// Player 1 on a pad: a picture for every row, the quick spells on the d-pad.
void player_bindings_for_page() {
  PlayerBindings& p = controls_player(0);
  const int32_t buttons[12][2] = {
      {BUTTON_SOUTH, BUTTON_NONE}, {BUTTON_EAST, BUTTON_NONE},  {BUTTON_WEST, BUTTON_NONE},
      {BUTTON_NORTH, BUTTON_NONE}, {BUTTON_RB, BUTTON_NONE},    {BUTTON_LB, BUTTON_NONE},
      {BUTTON_LT, BUTTON_RT},      {BUTTON_START, BUTTON_NONE}, {BUTTON_DUP, BUTTON_NONE},
      {BUTTON_DDOWN, BUTTON_NONE}, {BUTTON_DLEFT, BUTTON_NONE}, {BUTTON_DRIGHT, BUTTON_NONE}};
  for (int a = 0; a < 12; ++a) {
    p.actions[a].button0 = buttons[a][0];
    p.actions[a].button1 = buttons[a][1];
  }
}

class TomeDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(tome_test::kHandFontSource)) GTEST_SKIP() << "no DejaVu face for the hand font";
    tome_test::use_resources();
    ASSERT_TRUE(hand_font_loaded());
    tome_icons_forget();
  }
  void TearDown() override {
    unsetenv("KV_GLYPHS");
    controls_glyphs_reset();
  }

  static PageCanvas blank(float value) {
    PageCanvas canvas;
    canvas.rgb.assign(size_t(PageCanvas::kWidth) * PageCanvas::kHeight * 3, value);
    return canvas;
  }
};

TEST_F(TomeDrawing, ALabelWiderThanItsRoomIsDrawnExactlyThatWide) {
  const std::string label = "Reload (hold to load all rounds) and more words";
  ASSERT_GT(hand_font_measure(label, 116.0f), 848.0f);
  const float size = tome_label_size(label);
  EXPECT_LT(size, 116.0f);
  EXPECT_NEAR(hand_font_measure(label, size), 848.0f, 0.01f);
  EXPECT_EQ(tome_label_size("Run"), 116.0f);
}

TEST_F(TomeDrawing, TheFirstRowOfThePictureIsTheCanvassLast) {
  PageCanvas canvas = blank(100.0f);
  for (int x = 0; x < PageCanvas::kWidth; ++x) {
    float* bottom = canvas.at(x, PageCanvas::kHeight - 1);
    bottom[0] = 300.0f, bottom[1] = -5.0f, bottom[2] = 12.5f;
  }
  std::vector<uint8_t> picture;
  tome_canvas_picture(canvas, picture);
  ASSERT_EQ(picture.size(), kTomePictureBytes);
  EXPECT_EQ(picture[0], 255);  // clamped
  EXPECT_EQ(picture[1], 0);
  EXPECT_EQ(picture[2], 13);  // rounded
  EXPECT_EQ(picture[3], 255);
  const size_t second_row = size_t(kTomePictureWidth) * 4;
  EXPECT_EQ(picture[second_row], 100);
  EXPECT_EQ(picture[kTomePictureBytes - 1], 255);
}

TEST_F(TomeDrawing, AnEntryWithoutPicturesTakesNoRoom) {
  EXPECT_EQ(tome_icons_width({"xbox/missing.png"}), 0);
  EXPECT_EQ(tome_icons_width({"xbox/missing.png|xbox/gone.png"}), 0);
  EXPECT_EQ(tome_icons_width({"xbox/south.png"}), 116);
  EXPECT_EQ(tome_icons_width({"xbox/missing.png", "xbox/south.png", "xbox/east.png"}), 242);
  const int text = int(hand_font_measure("-", 116.0f)) + 16 - 10;
  EXPECT_EQ(tome_icons_width({"=-"}), text);
  // Drawn: nothing, and the next entry where the width said.
  PageCanvas canvas = blank(200.0f);
  tome_draw_icons(canvas, {"xbox/missing.png"}, 100, 300);
  EXPECT_EQ(std::count(canvas.rgb.begin(), canvas.rgb.end(), 200.0f), std::ptrdiff_t(canvas.rgb.size()));
  tome_draw_icons(canvas, {"xbox/missing.png", "xbox/south.png"}, 100, 300);
  EXPECT_LT(canvas.at(158, 300)[0], 100.0f);  // the disc's middle, in the first box
  EXPECT_EQ(canvas.at(240, 300)[0], 200.0f);
}

// A plain picture is its alpha in ink; a mixed one keeps only its coloured
// part, and a mixed d-pad picture its grey part at 30 %.
TEST_F(TomeDrawing, IconsAreInkSilhouettesOfTheirPictures) {
  PageCanvas canvas = blank(200.0f);
  tome_draw_icons(canvas, {"xbox/south.png", "xbox/l3.png", "xbox/dup.png"}, 0, 100);
  const auto red = [&](int x, int y) { return canvas.at(x, y)[0]; };
  const float full = 200.0f + (38.0f - 200.0f) * 0.86f;
  EXPECT_NEAR(red(58, 100), full, 0.5f);        // south: all of it
  EXPECT_NEAR(red(58, 100 - 50), full, 0.5f);   // and its rim
  EXPECT_NEAR(red(126 + 58, 100), full, 0.5f);  // l3: its coloured middle
  EXPECT_EQ(red(126 + 58, 100 - 45), 200.0f);   // but not its grey ring
  const float grey = 200.0f + (38.0f - 200.0f) * 0.86f * 0.3f;
  EXPECT_NEAR(red(252 + 58, 100), full, 0.5f);       // dup: coloured
  EXPECT_NEAR(red(252 + 58, 100 - 45), grey, 0.5f);  // and its grey at 30 %
  EXPECT_EQ(red(400, 100), 200.0f);
}

// A whole page: paper from the synthetic page, the header, nine rows with
// their boxes and labels, the rumble line; written as a PNG, and compared
// at a quarter of its size (the grain averaged) with the reference.
TEST_F(TomeDrawing, ASyntheticPageIsDrawnWithPaperRowsAndIcons) {
  player_bindings_for_page();
  TomePageJob job = tome_page_job(77);
  job.page_pixels = tome_test::synthetic_page();
  std::vector<uint8_t> picture;
  ASSERT_TRUE(paint_tome_page(job, picture));
  ASSERT_EQ(picture.size(), kTomePictureBytes);
  const auto shown = [&](int x, int y) { return &picture[(size_t(1919 - y) * 1728 + size_t(x)) * 4]; };
  // Paper where nothing is written: the page's colour, four times larger.
  EXPECT_NEAR(shown(40, 40)[0], 206, 10);
  EXPECT_NEAR(shown(40, 40)[2], 158, 10);
  // Ink on the rows: the labels from column 770, the icons ending at 720.
  for (int n = 0; n < 9; ++n) {
    SCOPED_TRACE(n);
    const int y = 530 + 112 * n;
    int dark_label = 0, dark_icons = 0;
    for (int dy = -40; dy <= 20; ++dy) {
      for (int x = 770; x < 1100; ++x) dark_label += shown(x, y + dy)[0] < 120;
      for (int x = 604; x < 720; ++x) dark_icons += shown(x, y + dy)[0] < 120;
    }
    EXPECT_GT(dark_label, 300);
    EXPECT_GT(dark_icons, 300);
    for (int x = 722; x < 765; ++x) EXPECT_GT(shown(x, y)[0], 150) << x;
  }
  // The old print is gone from where the new page has nothing.
  EXPECT_GT(shown(1500, 530 + 112 * 3)[0], 150);
  EXPECT_EQ(picture[3], 255);

  const fs::path out = fs::temp_directory_path() / ("art_tome_page_" + std::to_string(getpid()));
  fs::create_directories(out);
  ASSERT_TRUE(png_write_rgba(out / "tome-page.png", picture, 1728, 1920));
  std::vector<uint8_t> quarter(432 * 480 * 3);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 432; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) sum += shown(x * 4 + dx, y * 4 + dy)[c];
        quarter[(size_t(y) * 432 + x) * 3 + c] = uint8_t((sum + 8) / 16);
      }
  const fs::path reference = fs::path(std::getenv("KV_TEST_SOURCE_DIR")) / "reference";
  EXPECT_EQ(picture_compare::compare("tome-page", quarter, 432, 480, reference, out, 6, 200), "");
}

}  // namespace
