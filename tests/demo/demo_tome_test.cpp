// The Tome controls page in the program a user runs: the demo draws a
// 432x480 CMPR page of its own, which no picture art claims; with the
// developers' switch KV_TOME_PAGE_HASH naming that page's hash and a DejaVu
// face as the hand font in the resource folder, the page is drawn on a
// worker from the demo's paper with player 1's keys, and once the worker is
// done the renderer shows it in the texture's place (the demo's own page
// until then). The frame after is compared with the reference beside this
// file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/demo/demo_live.h"
#include "tests/frontend/picture_window.h"
#include "tests/support/picture_compare.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;
using namespace demo_live;

// The XXH64 of the demo's page bytes (demo.c's make_page), as the texture
// dump (DOL_GXCORE_TEXTURE_DUMP) names it after its "_d".
constexpr const char* kDemoPageHash = "cde54752181135bd";
const fs::path kHandFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The page's square on the demo's 640x480 screen; the dump stretches the
// screen to the window's shape.
constexpr float kPageX = 448, kPageY = 188, kPageWide = 108, kPageHigh = 120;

struct Square {
  int x0, y0, x1, y1;
};
// The square in a dump of that size, `margin` pixels in from its edges.
Square page_square(int width, int height, int margin) {
  const float sx = float(width) / 640.0f, sy = float(height) / 480.0f;
  return {int(kPageX * sx) + margin, int(kPageY * sy) + margin, int((kPageX + kPageWide) * sx) - margin,
          int((kPageY + kPageHigh) * sy) - margin};
}

// Glyph pictures for the keys of the keyboard's default bindings: plain discs.
void write_key_glyphs(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<uint8_t> disc(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if ((x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f) < 256.0f)
        disc[size_t(y * 32 + x) * 4 + 3] = 255;
  for (const char* name :
       {"a",           "b",      "c",   "d",        "e",          "f",      "g",     "h",     "i",
        "j",           "k",      "l",   "m",        "n",          "o",      "p",     "q",     "r",
        "s",           "t",      "u",   "v",        "w",          "x",      "y",     "z",     "1",
        "2",           "3",      "4",   "arrow_up", "arrow_down", "return", "space", "shift", "arrow_left",
        "arrow_right", "escape", "tab", "ctrl",     "enter"})
    png_write_rgba(folder / (std::string(name) + ".png"), disc, 32, 32);
}

struct Region {
  double mean[3] = {};
  int dark = 0;
};

Region page_region(const std::vector<uint8_t>& rgb, int width, int height) {
  Region r;
  const Square s = page_square(width, height, 2);
  for (int y = s.y0; y < s.y1; ++y)
    for (int x = s.x0; x < s.x1; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      for (int c = 0; c < 3; ++c) r.mean[c] += p[c];
      r.dark += p[0] < 120;
    }
  for (double& m : r.mean) m /= double((s.x1 - s.x0) * (s.y1 - s.y0));
  return r;
}

TEST(DemoTome, TheSwitchShowsTheDrawnPageInTheDemosPageOnceTheWorkerIsDone) {
  if (!fs::exists(kHandFont)) GTEST_SKIP() << "no DejaVu face for the hand font";
  const fs::path folder = fresh_folder();
  const fs::path res = folder / "res";
  ASSERT_TRUE(picture_window::copy_menu_resources(res, KV_RES_SOURCE));
  fs::create_directories(res / "fonts");
  // The menus' stand-in faces bring it already; the hand font is that file.
  fs::copy_file(kHandFont, res / "fonts" / "LaBelleAurore.ttf", fs::copy_options::overwrite_existing);
  write_key_glyphs(res / "ui" / "glyphs" / "kb");
  write_file(folder / "settings.ini", settings_text(""));
  fs::create_directories(folder / "dump");
  const LiveRun run =
      live_run(folder,
               "KV_RES_DIR='" + res.string() + "' KV_TOME_PAGE_HASH=" + kDemoPageHash +
                   " VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_WIDTH=640 VANTOR_FRAME_DUMP_FIRST=2 "
                   "VANTOR_FRAME_DUMP_STEP=2 VANTOR_FRAME_DUMP_COUNT=1000000 LIVE_DUMP=dump "
                   "LIVE_UNTIL='[tome] controls page drawn' LIVE_UNTIL_FRAMES=6",
               KV_DEMO_PROGRAM_PATH);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(count(run.log, "[tome] controls page drawn (9 rows, kb)"), 1u) << run.log;

  // The demo's own page first: its paper and the bars of its print.
  std::vector<uint8_t> first, made;
  int width = 0, height = 0;
  ASSERT_TRUE(picture_compare::read_ppm(folder / "dump" / "frame-00002.ppm", &first, &width, &height))
      << run.log;
  ASSERT_EQ(height, 480);
  const Region own = page_region(first, width, height);
  EXPECT_NEAR(own.mean[0], 200.0, 16.0);
  EXPECT_GT(own.dark, 300);

  // Then the drawn one: the same paper, lettered.
  ASSERT_TRUE(picture_compare::read_ppm(folder / "log.txt.until.ppm", &made, &width, &height)) << run.log;
  ASSERT_EQ(made.size(), first.size());
  const Region drawn = page_region(made, width, height);
  EXPECT_NEAR(drawn.mean[0], own.mean[0], 16.0);
  size_t changed = 0;
  const Square s = page_square(width, height, 0);
  for (int y = s.y0; y < s.y1; ++y)
    for (int x = s.x0; x < s.x1; ++x) {
      const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
      changed += std::abs(int(first[at]) - int(made[at])) > 24;
    }
  EXPECT_GT(changed, 200u);
  EXPECT_EQ(
      picture_compare::compare("tome-page-demo", made, width, height, KV_DEMO_REFERENCE_DIR, folder, 8, 200),
      "")
      << run.log;
  clean_up(folder);
}

// Without the switch the demo's page is no page of the game's: by frame 20
// (the demo's peek line) the picture art has claimed nothing, never loaded
// the hand font, and said nothing. The demo has no plaque markers and no
// glyph-art pictures either: those say nothing too.
TEST(DemoTome, WithoutTheSwitchTheDemosPageIsLeftAsDecoded) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", settings_text(""));
  const LiveRun run = live_run(folder, "LIVE_UNTIL='demo: peeked'", KV_DEMO_PROGRAM_PATH);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(run.log.find("[tome]"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("[plaques]"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("[glyph-art]"), std::string::npos) << run.log;
  clean_up(folder);
}

}  // namespace
