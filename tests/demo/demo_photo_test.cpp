// Photo mode over the running demo in the program a user runs, under a
// virtual X server: entered with P (xdotool), the panel drawn over the held
// frame and compared with the reference picture, hidden with H, a picture
// taken with Enter into the user's Pictures folder, left with P and the
// demo going on; the scripted test run; and with the gamepad driver, the
// stick's dead zone and the Back button's tap and hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/demo/demo_live.h"
#include "tests/frontend/picture_window.h"
#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace demo_live;

// A resource folder of fixed faces with the build's glyph pictures.
void make_resources(const fs::path& folder) {
  ASSERT_TRUE(picture_window::copy_menu_resources(folder / "res", KV_RES_SOURCE));
  fs::copy(fs::path(KV_BUILT_RES_DIR) / "ui/glyphs", folder / "res/ui/glyphs", fs::copy_options::recursive);
  write_file(folder / "settings.ini", settings_text(""));
  fs::create_directories(folder / "dump");
}

std::string environment(const fs::path& folder, const std::string& more) {
  return "KV_RES_DIR='" + (folder / "res").string() + "' HOME='" + folder.string() + "' XDG_CONFIG_HOME='" +
         (folder / "config").string() +
         "' VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_WIDTH=640 VANTOR_FRAME_DUMP_COUNT=1000000 "
         "LIVE_DUMP=dump " +
         more;
}

struct Picture {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  bool read(const fs::path& path) { return picture_compare::read_ppm(path, &rgb, &width, &height); }
  const uint8_t* at(double fx, double fy) const {
    return &rgb[(size_t(fy * height) * size_t(width) + size_t(fx * width)) * 3];
  }
};

std::vector<fs::path> pictures_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

TEST(DemoPhoto, KeysEnterPhotoModeShowThePanelTakeAPictureAndLeave) {
  if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces";
  const fs::path folder = fresh_folder();
  make_resources(folder);
  write_file(folder / "config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Pics\"\n");
  const LiveRun run = live_run(folder,
                               environment(folder,
                                           "LIVE_STEPS='hold=p|frames=6|hold=h|hold=Return|frames=10|hold=p' "
                                           "LIVE_UNTIL='[photo] off' LIVE_UNTIL_FRAMES=4"),
                               KV_DEMO_PROGRAM_PATH);
  const std::string& log = run.log;
  ASSERT_EQ(run.exit_code, 0) << log;
  EXPECT_EQ(count(log, "[photo] on\n"), 1u) << log;
  EXPECT_EQ(count(log, "[photo] off\n"), 1u) << log;
  EXPECT_NE(log.find("[photo] panel hidden"), std::string::npos) << log;
  EXPECT_NE(log.find("[photo] notice: Saved to Pictures/Kaelvane\n"), std::string::npos) << log;

  // The picture, dated, in the Pictures folder the desktop names.
  const std::vector<fs::path> saved = pictures_in(folder / "Pics/Kaelvane");
  ASSERT_EQ(saved.size(), 1u) << log;
  const std::string name = saved[0].filename().string();
  EXPECT_EQ(name.rfind("Kaelvane 20", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".png");
  EXPECT_NE(log.find("[photo] saved " + saved[0].string()), std::string::npos) << log;

  // The panel over the held frame (HDR not on this display, no pack), then
  // hidden: the panel's corner shows the clear colour again.
  Picture panel, hidden, after;
  ASSERT_TRUE(panel.read(folder / "log.txt.snap-1.ppm")) << log;
  EXPECT_EQ(picture_compare::compare("photo-panel", panel.rgb, panel.width, panel.height,
                                     KV_DEMO_REFERENCE_DIR, folder, 8, 200),
            "")
      << log;
  ASSERT_TRUE(hidden.read(folder / "log.txt.snap-2.ppm"));
  EXPECT_NE(panel.at(0.05, 0.9)[0], hidden.at(0.05, 0.9)[0]);
  // Left: the demo draws its whole screen again (the checkered square).
  ASSERT_TRUE(after.read(folder / "log.txt.until.ppm")) << log;
  const uint8_t* checker = after.at(0.12, 0.15);
  EXPECT_TRUE((checker[2] > 200 && checker[0] < 40) || (checker[0] > 200 && checker[1] > 200)) << log;
  clean_up(folder);
}

TEST(DemoPhoto, TheTestRunPlaysItsScriptOverTheDemoAndLeaves) {
  const fs::path folder = fresh_folder();
  make_resources(folder);
  const std::string settings_before = read_text(folder / "settings.ini");
  const LiveRun run =
      live_run(folder, environment(folder, "KV_PHOTO_TEST=3 LIVE_UNTIL='[photo] off' LIVE_UNTIL_FRAMES=4"),
               KV_DEMO_PROGRAM_PATH);
  const std::string& log = run.log;
  ASSERT_EQ(run.exit_code, 0) << log;
  size_t at = 0;
  for (const char* line :
       {"[photo] on", "[photo] the camera over the held frame", "notice: Glow: Soft",
        "notice: Taking photo...", "notice: Saved to Kaelvane Photos", "notice: Ratio: 21:9",
        "notice: Baked shadows: Original", "[photo] held a frame", "notice: Baked shadows: Sharp",
        "notice: Taking photo...", "notice: Saved to Kaelvane Photos", "[photo] off"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + 1;
  }
  EXPECT_EQ(pictures_in(folder / "Kaelvane Photos").size(), 2u) << log;
  // In memory only: the settings file is as it was.
  EXPECT_EQ(read_text(folder / "settings.ini"), settings_before);
  clean_up(folder);
}

// The portrait waits for player 1's arrival mark, which only the game's
// co-op update sets: the demo runs on without it.
TEST(DemoPhoto, APortraitWaitsForTheGamesArrivalMark) {
  const fs::path folder = fresh_folder();
  make_resources(folder);
  const LiveRun run = live_run(
      folder,
      environment(folder, "KV_PHOTO_PORTRAIT=0,60,300,p1.png LIVE_UNTIL='demo: peeked' LIVE_FRAMES=20"),
      KV_DEMO_PROGRAM_PATH);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(run.log.find("[photo]"), std::string::npos) << run.log;
  EXPECT_FALSE(fs::exists(folder / "p1.png"));
  clean_up(folder);
}

TEST(DemoPhoto, TheRightStickTurnsTheCameraOnlyOutsideItsDeadZone) {
  struct Case {
    const char* axes;
    bool moves;
  };
  // Right stick x at 0.14 and 0.16 of its range.
  for (const Case& c : {Case{"0,0,4587,0,-32768,-32768", false}, Case{"0,0,5243,0,-32768,-32768", true}}) {
    SCOPED_TRACE(c.axes);
    const fs::path folder = fresh_folder();
    make_resources(folder);
    const LiveRun run =
        live_run(folder,
                 environment(folder, std::string("KV_TEST_PAD_AXES=") + c.axes +
                                         " LIVE_DUMP_AFTER='[pad-driver] attached' "
                                         "LIVE_STEP_WAIT='[photo] the camera over the held frame' "
                                         "LIVE_STEPS='hold=p|wait frames=4|frames=8|hold=p'"),
                 KV_PAD_DRIVER_PATH);
    ASSERT_EQ(run.exit_code, 0) << run.log;
    ASSERT_NE(run.log.find("[photo] the camera over the held frame"), std::string::npos) << run.log;
    Picture first, second;
    ASSERT_TRUE(first.read(folder / "log.txt.snap-1.ppm")) << run.log;
    ASSERT_TRUE(second.read(folder / "log.txt.snap-2.ppm")) << run.log;
    EXPECT_EQ(first.rgb != second.rgb, c.moves);
    clean_up(folder);
  }
}

TEST(DemoPhoto, BackTappedTogglesThePanelAndHeldLeaves) {
  struct Case {
    int ms;
    const char* until;
    bool hides;
    bool leaves;
  };
  for (const Case& c :
       {Case{100, "[pad-driver] pressed 1", true, false}, Case{600, "[photo] off", false, true}}) {
    SCOPED_TRACE(c.ms);
    const fs::path folder = fresh_folder();
    make_resources(folder);
    const LiveRun run =
        live_run(folder,
                 environment(folder,
                             "KV_TEST_PAD_AXES=0,0,0,0,-32768,-32768 KV_TEST_PAD_LOG=log.txt "
                             "KV_TEST_PAD_PRESSES='4:" +
                                 std::to_string(c.ms) +
                                 "@[photo] the camera over the held frame' LIVE_DUMP_AFTER='[pad-driver] "
                                 "attached' LIVE_STEPS='hold=p' LIVE_UNTIL='" +
                                 c.until + "' LIVE_UNTIL_FRAMES=3 LIVE_FRAMES=0"),
                 KV_PAD_DRIVER_PATH);
    ASSERT_EQ(run.exit_code, 0) << run.log;
    const size_t pressed = run.log.find("[pad-driver] pressed 1");
    ASSERT_NE(pressed, std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("[photo] panel hidden") != std::string::npos, c.hides) << run.log;
    const size_t off = run.log.find("[photo] off");
    // Held, it leaves before the driver lets go; tapped, it stays until the
    // stop at the end.
    EXPECT_EQ(off != std::string::npos && off < pressed, c.leaves) << run.log;
    clean_up(folder);
  }
}

}  // namespace
