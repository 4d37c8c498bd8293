// The pages over the running demo in the program a user runs, under a
// virtual X server: with the debug menu on, Escape opens Paused over the
// game, the arrow keys and Return walk to Save States and down its slots,
// Return on an empty slot saves the game into it and closes the page, and
// the game goes on. The pages drawn on the software GPU are compared with
// the reference pictures beside this file (the build root's DejaVu faces
// standing in for the menus' own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/demo/demo_live.h"
#include "tests/frontend/picture_window.h"
#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace demo_live;

TEST(DemoPages, EscapeOpensPausedAndTheKeysWalkToSaveStatesWhereASaveIsMade) {
  if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces";
  const fs::path folder = fresh_folder();
  ASSERT_TRUE(picture_window::copy_menu_resources(folder / "res", KV_RES_SOURCE));
  write_file(folder / "settings.ini", settings_text(""));
  fs::create_directories(folder / "dump");
  const LiveRun run =
      live_run(folder,
               "KV_DEBUG_MENU=1 KV_FRONTEND_LOG=1 KV_RES_DIR='" + (folder / "res").string() +
                   "' VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_WIDTH=640 VANTOR_FRAME_DUMP_STEP=10 "
                   "VANTOR_FRAME_DUMP_COUNT=1000000 "
                   "LIVE_DUMP=dump LIVE_STEPS='Escape|Down Return|Down Down Down|Return'",
               KV_DEMO_PROGRAM_PATH);
  const std::string& log = run.log;
  ASSERT_EQ(run.exit_code, 0) << log;

  // Paused, Save States as it opens (slot 1) and three rows down.
  const char* pictures[] = {"pages-paused", "pages-save-states", "pages-save-states-slot4"};
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    const fs::path snap = folder / ("log.txt.snap-" + std::to_string(i) + ".ppm");
    ASSERT_TRUE(picture_compare::read_ppm(snap, &rgb, &width, &height)) << snap << "\n" << log;
    EXPECT_EQ(
        picture_compare::compare(pictures[i], rgb, width, height, KV_DEMO_REFERENCE_DIR, folder, 8, 200), "")
        << log;
  }
  // Return on the empty slot 4: queued, the page closed, the game saved
  // between its blocks and went on.
  EXPECT_NE(log.find("-> screen=2 row=3"), std::string::npos) << log;
  EXPECT_NE(log.find("[frontend] save to slot 4 queued"), std::string::npos) << log;
  EXPECT_NE(log.find("[quick] saved saves/slot4.state"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(folder / "saves/slot4.state"));
  clean_up(folder);
}

}  // namespace
