// The settings pages in the program a user runs: the launcher opened on a
// page by KV_MENU_OPEN, over the settings.ini the user wrote, with an SDL
// virtual gamepad plugged in (the gamepad driver program is the whole
// program with a thread that attaches one), drawn on the software GPU under
// a virtual X server; the frame dump's picture of each page is compared
// with the reference beside this file (reference/settings-*.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/demo/demo_live.h"
#include "tests/support/menu_faces.h"
#include "tests/support/picture_compare.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;
using demo_live::fresh_folder;
using demo_live::read_text;
using demo_live::write_file;

// The frame pictured: well after the page's first build, its pictures and
// pipelines in place.
constexpr int kPicturedFrame = 40;

// The program beside a resource folder holding the menu document and the
// menus' faces (the build root's own under the names the document asks for).
void lay_out_program(const fs::path& bin) {
  fs::create_directories(bin);
  fs::create_symlink(KV_PAD_DRIVER_PATH, bin / "kaelvane");
  menu_faces::copy_menu_document(bin / "res", KV_RES_SOURCE);
}

// Runs the program on the demo's disc with the launcher on `page` until the
// pictured frame is dumped, then asks it to stop as closing the window
// would; the log.
std::string run_on_page(const fs::path& folder, const std::string& page) {
  const std::string script = "bin/kaelvane --iso '" KV_DEMO_DISC_PATH
                             "' --no-card >log.txt 2>&1 & pid=$!; "
                             "for i in $(seq 1 900); do [ -f dump/frame-000" +
                             std::to_string(kPicturedFrame + 1) +
                             ".ppm ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
                             "kill -TERM $pid 2>/dev/null; wait $pid; echo $? >log.txt.code";
  const std::string command =
      "cd '" + folder.string() +
      "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_MUTE=1 KV_ALLOW_CPU_ADAPTER=1 VANTOR_SYNC_PIPELINES=1 "
      "KV_TEST_PAD_AXES=0,0,0,0,-32768,-32768 KV_MENU_OPEN=" +
      page + " VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=" + std::to_string(kPicturedFrame) +
      " VANTOR_FRAME_DUMP_COUNT=2 VANTOR_FRAME_DUMP_WIDTH=960 XDG_DATA_HOME='" + (folder / "data").string() +
      "' '" KV_WITH_XVFB_PATH "' sh -c '" + script + "'";
  std::system(command.c_str());
  return read_text(folder / "log.txt");
}

TEST(DemoSettingsPages, TheProgramDrawsTheSettingsPagesOverTheUsersSettings) {
  struct Case {
    const char* page;  // KV_MENU_OPEN's word and the picture's name
    const char* name;
  };
  const Case cases[] = {
      {"options", "settings-options"},
      {"effects", "settings-effects"},
      {"controls,4", "settings-controls"},
      {"characters-page", "settings-cards"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const fs::path folder = fresh_folder();
    lay_out_program(folder / "bin");
    // The user's file: the Controls page reads the layout and the dead zone
    // through the controls, as the pad read does; the cards show player 1's
    // character.
    write_file(folder / "settings.ini",
               demo_live::settings_text("controls_layout = 0\nstick_deadzone_original = 15\n"
                                        "mod_p1_character = 4\nhaze = 35\n"));
    const std::string log = run_on_page(folder, c.page);
    EXPECT_EQ(read_text(folder / "log.txt.code"), "0\n") << log;
    EXPECT_EQ(log.find("menus disabled"), std::string::npos) << log;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    const fs::path dumped = folder / "dump" / ("frame-000" + std::to_string(kPicturedFrame) + ".ppm");
    ASSERT_TRUE(picture_compare::read_ppm(dumped, &rgb, &width, &height)) << log;
    const std::string failure = picture_compare::compare(c.name, rgb, width, height,
                                                         fs::path(KV_DEMO_REFERENCE_DIR), folder, 24, 200);
    EXPECT_EQ(failure, "") << log;
    demo_live::clean_up(folder);
  }
}

// The Mods page's "Title video" row in the program: "none" while the
// resource folder has no video, and once the video tool made
// res/video/title.mpg from a folder of generated pictures, "On" or "Off" by
// the setting. The three pages' pictures differ in that row's value.
TEST(DemoSettingsPages, TheModsPageOffersTheTitleVideoTheToolMade) {
  struct Case {
    bool video;
    int setting;
  };
  const Case cases[] = {{false, 1}, {true, 1}, {true, 0}};
  std::vector<std::vector<uint8_t>> pictures;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "video " << c.video << ", setting " << c.setting);
    const fs::path folder = fresh_folder();
    lay_out_program(folder / "bin");
    if (c.video) {
      fs::create_directories(folder / "frames");
      for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> rgba(size_t(64) * 48 * 4, uint8_t(i * 20));
        ASSERT_TRUE(
            png_write_rgba(folder / "frames" / ("frame-" + std::to_string(i) + ".png"), rgba, 64, 48));
      }
      const std::string tool = "'" KV_TITLE_VIDEO_TOOL "' '" + (folder / "frames").string() + "' '" +
                               (folder / "bin/res/video/title.mpg").string() + "' > '" +
                               (folder / "tool.txt").string() + "' 2>&1";
      ASSERT_EQ(std::system(tool.c_str()), 0) << read_text(folder / "tool.txt");
    }
    write_file(folder / "settings.ini",
               demo_live::settings_text("mod_title_video = " + std::to_string(c.setting) + "\n"));
    const std::string log = run_on_page(folder, "mods");
    EXPECT_EQ(read_text(folder / "log.txt.code"), "0\n") << log;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    const fs::path dumped = folder / "dump" / ("frame-000" + std::to_string(kPicturedFrame) + ".ppm");
    ASSERT_TRUE(picture_compare::read_ppm(dumped, &rgb, &width, &height)) << log;
    pictures.push_back(std::move(rgb));
    demo_live::clean_up(folder);
  }
  // "none", "On" and "Off": three different pages.
  for (size_t a = 0; a < pictures.size(); ++a) {
    for (size_t b = a + 1; b < pictures.size(); ++b) {
      ASSERT_EQ(pictures[a].size(), pictures[b].size());
      size_t differing = 0;
      for (size_t i = 0; i < pictures[a].size(); i += 3)
        differing += pictures[a][i] != pictures[b][i] || pictures[a][i + 1] != pictures[b][i + 1] ||
                     pictures[a][i + 2] != pictures[b][i + 2];
      EXPECT_GT(differing, 50u) << "cases " << a << " and " << b;
    }
  }
}

}  // namespace
