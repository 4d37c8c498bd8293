// The HDR calibration screen over the running demo in the program a user
// runs, under a virtual X server whose display is forced to count as HDR
// (VANTOR_HDR_FORCE; the program composes into an RGBA16Float target, which
// the frame dump reads) with hdr = 1 in settings.ini. KV_HDR_CALIBRATION_TEST
// opens each step in turn: the renderer shows the step's pattern through
// the HDR present (the peak's box, the brightness steps, the black level's
// steps) and the screen's panel over it, which ImGui draws into its HDR
// layer. The last picture of each step is compared with the reference
// beside this file.
#include <gtest/gtest.h>

#include <algorithm>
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

// The screen's panel is black at the bottom middle of the picture, where
// the demo shows its clear colour.
bool panel_shows(const std::vector<uint8_t>& rgb, int width, int height) {
  const uint8_t* p = &rgb[(size_t(height - height / 6) * size_t(width) + size_t(width / 2)) * 3];
  return p[0] < 8 && p[1] < 8 && p[2] < 8;
}

TEST(DemoHdr, TheCalibrationScreenShowsEachStepsPatternThroughTheHdrPresent) {
  if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces";
  const fs::path top = fresh_folder();
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const fs::path folder = top / ("step-" + std::to_string(step));
    fs::create_directories(folder);
    ASSERT_TRUE(picture_window::copy_menu_resources(folder / "res", KV_RES_SOURCE));
    write_file(folder / "settings.ini", settings_text("hdr = 1\n"));
    fs::create_directories(folder / "dump");
    const LiveRun run = live_run(folder,
                                 "KV_RES_DIR='" + (folder / "res").string() +
                                     "' KV_VANTOR_LOG=1 VANTOR_HDR_FORCE=1 KV_HDR_CALIBRATION_TEST=0," +
                                     std::to_string(step) +
                                     " VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_STEP=3 "
                                     "VANTOR_FRAME_DUMP_COUNT=1000000 VANTOR_FRAME_DUMP_HDR_SCALE=1.75 "
                                     "LIVE_UNTIL='the calibration test closed'",
                                 KV_DEMO_PROGRAM_PATH);
    const std::string& log = run.log;
    ASSERT_EQ(run.exit_code, 0) << log;
    EXPECT_NE(log.find("Present format RGBA16Float (HDR on"), std::string::npos) << log;
    EXPECT_NE(log.find("HDR present pipelines made for RGBA16Float"), std::string::npos) << log;
    EXPECT_NE(log.find("the calibration test opens step " + std::to_string(step)), std::string::npos) << log;
    EXPECT_EQ(log.find("ImGui is not drawn"), std::string::npos) << log;

    // A picture in the middle of those with the panel: the first ones may
    // come before the screen's pattern, the last after it was put back.
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(folder / "dump")) dumps.push_back(entry.path());
    std::sort(dumps.begin(), dumps.end());
    std::vector<fs::path> with_panel;
    for (const fs::path& dump : dumps) {
      std::vector<uint8_t> rgb;
      int w = 0, h = 0;
      if (picture_compare::read_ppm(dump, &rgb, &w, &h) && panel_shows(rgb, w, h)) with_panel.push_back(dump);
    }
    std::vector<uint8_t> shown;
    int width = 0, height = 0;
    if (!with_panel.empty())
      picture_compare::read_ppm(with_panel[with_panel.size() / 2], &shown, &width, &height);
    ASSERT_FALSE(shown.empty()) << "no picture shows the panel\n" << log;
    // The step's pattern (the screen opened by the test is not over a
    // page of the game, so it shows the patterns without the game's
    // picture): the peak's box in the middle, the eleven grey steps up to
    // the paper white, the dark steps of the black level; black around.
    const auto at = [&](double x, double y) {
      return &shown[(size_t(y * height) * size_t(width) + size_t(x * width)) * 3];
    };
    EXPECT_LT(at(0.02, 0.02)[0] + at(0.02, 0.02)[1] + at(0.02, 0.02)[2], 8);
    const uint8_t* middle = at(0.5, 0.5);
    const uint8_t* brightest_step = at(0.5 + 0.5 * height / width, 0.5);
    if (step == 0) {
      EXPECT_GT(middle[0], 200);
    } else if (step == 1) {
      EXPECT_GT(brightest_step[0], 200);
    } else {
      EXPECT_GT(brightest_step[0], 8);
      EXPECT_LT(brightest_step[0], 80);
    }
    EXPECT_EQ(picture_compare::compare("hdr-calibration-step-" + std::to_string(step), shown, width, height,
                                       KV_DEMO_REFERENCE_DIR, folder, 8, 200),
              "")
        << log;
  }
  clean_up(top);
}

}  // namespace
