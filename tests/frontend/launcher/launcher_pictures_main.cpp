// The launcher in the program a user runs, under a virtual X server, on the
// software GPU with SDL's dummy audio driver: its page drawn in the three
// states of the disc (none found; found, with its row; named by the disc
// setting, without it) and compared with the reference pictures beside this
// file (the build root's DejaVu faces standing in for the menus' own); and
// a start from the page, which boots the demo from the disc it lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/menu_faces.h"
#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class LauncherPictures : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu faces";
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(testing::TempDir()) /
              ("launcher_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "dump");
    fs::create_directories(folder_ / "frames");
    menu_faces::copy_menu_document(folder_ / "res", KV_RES_SOURCE);
  }
  void TearDown() override {
    if (!HasFailure() && !folder_.empty()) fs::remove_all(folder_);
  }

  // Runs the program with its launcher (the first-run step off) and returns
  // the log; the exit code must be 0.
  std::string run(const std::string& settings_lines, const std::string& environment = "") {
    write_text(folder_ / "settings.ini", "fullscreen = 0\n" + settings_lines);
    const std::string command =
        "cd '" + folder_.string() +
        "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 KV_PREPARE=0 "
        "VANTOR_SYNC_PIPELINES=1 "
        "SDL_AUDIO_DRIVER=dummy KV_RES_DIR='" +
        (folder_ / "res").string() + "' KV_SETTINGS='" + (folder_ / "settings.ini").string() +
        "' VANTOR_CACHE_DIR='" + (folder_ / "cache").string() + "/' XDG_DATA_HOME='" +
        (folder_ / "data").string() +
        "' VANTOR_FRAME_DUMP=frames VANTOR_FRAME_DUMP_WIDTH=640 VANTOR_FRAME_DUMP_STEP=10 " + environment +
        " '" +
        KV_WITH_XVFB_PATH "' '" KV_LAUNCHER_SNAP_PATH "' log.txt frames '" KV_DEMO_PROGRAM_PATH "' --no-card";
    std::system(command.c_str());
    const std::string log = read_text(folder_ / "log.txt");
    EXPECT_EQ(read_text(folder_ / "log.txt.code"), "0\n") << log;
    return log;
  }
  void expect_picture(const char* name, const std::string& log) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(picture_compare::read_ppm(folder_ / "snap.ppm", &rgb, &width, &height)) << log;
    EXPECT_EQ(picture_compare::compare(name, rgb, width, height, KV_LAUNCHER_REFERENCE_DIR, folder_, 8, 200),
              "")
        << log;
  }
  void disc_in_dump() { fs::copy_file(KV_DEMO_DISC_PATH, folder_ / "dump/GKVP01.iso"); }

  fs::path folder_;
};

TEST_F(LauncherPictures, NoDiscFound) {
  const std::string log = run("");
  EXPECT_EQ(log.find("demo: started"), std::string::npos) << log;
  expect_picture("launcher-no-disc", log);
}

TEST_F(LauncherPictures, AFoundDiscWithItsRow) {
  disc_in_dump();
  const std::string log = run("");
  expect_picture("launcher-disc-row", log);
}

TEST_F(LauncherPictures, TheDiscTheSettingNamesWithoutARow) {
  disc_in_dump();
  const std::string log = run("disc = dump/GKVP01.iso\n");
  expect_picture("launcher-disc-setting", log);
}

// A on the selected row (past the disc row, Main menu) starts the game from
// the listed disc: the launcher hands it over and the demo boots from it.
TEST_F(LauncherPictures, AStartBootsTheListedDisc) {
  disc_in_dump();
  const std::string log = run("", "KV_LAUNCHER_TEST_KEYS=a SNAP_UNTIL='demo: started'");
  EXPECT_NE(log.find("[dvd] disc image: dump/GKVP01.iso"), std::string::npos) << log;
  EXPECT_NE(log.find("demo: started"), std::string::npos) << log;
}

}  // namespace
