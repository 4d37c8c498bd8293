// The shaped program through kaelvane under a virtual X server: the hook
// installers find the game's words where they look, and the scene it draws
// matches its reference picture.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBlocks = 4000;
// Every post effect off, so the pictures show what the program drew.
constexpr const char* kEffectsOff =
    "VANTOR_GLOW=0 VANTOR_SSAO=0 VANTOR_SSAO_HIGH=0 VANTOR_SMAA=0 VANTOR_SHARPEN=0 VANTOR_SHAFTS=0 "
    "VANTOR_CHAR_SHADOWS=0 VANTOR_CONTACT=0 VANTOR_SHADOW_HARD=0 VANTOR_VOLUMETRIC=0 ";

struct ShapedRun {
  int exit_code = -1;
  std::string out;
  std::vector<std::string> lines;
};

fs::path fresh_folder(const std::string& tag) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const fs::path folder = fs::path(testing::TempDir()) / ("shaped_" + std::string(test->name()) + "_" + tag +
                                                          "_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "dump");
  return folder;
}

ShapedRun run_shaped(const fs::path& folder, const std::string& environment) {
  const std::string command =
      "cd '" + folder.string() +
      "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 "
      "VANTOR_SYNC_PIPELINES=1 KV_FRAME_BLOCKS=20 KV_SETTINGS=settings.ini " +
      kEffectsOff + environment +
      " '" KV_WITH_XVFB_PATH "' '" KV_SHAPED_PROGRAM_PATH
      "' --no-launcher --no-card --iso '" KV_SHAPED_DISC_PATH "' --max-blocks " +
      std::to_string(kBlocks) + " 2>&1";
  ShapedRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk;
  for (size_t got; (got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) run.out.append(chunk.data(), got);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

std::vector<std::string> lines_with(const ShapedRun& run, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : run.lines) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

void expect_reference(const fs::path& folder, const fs::path& dumped, const std::string& name) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(picture_compare::read_ppm(dumped, &rgb, &width, &height)) << dumped;
  EXPECT_EQ(picture_compare::compare(name, rgb, width, height, KV_SHAPED_REFERENCE_DIR, folder, 8, 200), "");
}

// Start-up on the program's disc, with the co-op setting on and off: the
// co-op installer finds every word it checks and says where the player
// object and the characters' list are; no installer says the program is not
// the game. The frame shows the two players' boxes on the floor; with the
// co-op mode off player 2 is not drawn by the mode, and the frame is the same
// program's scene.
TEST(ShapedProgram, TheCoopInstallerPlacesEveryGroupOnTheProgramsDisc) {
  struct Case {
    const char* settings;
    const char* reference;
  } cases[] = {{"mod_coop = 1\n", "start_coop"}, {"mod_coop = 0\n", "start_solo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const fs::path folder = fresh_folder(c.reference);
    std::ofstream(folder / "settings.ini") << c.settings;
    const ShapedRun run = run_shaped(folder,
                                     "KV_DEBUG_LOG=1 VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=20 "
                                     "VANTOR_FRAME_DUMP_COUNT=1");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(lines_with(run, "shaped: started").size(), 1u) << run.out;
    EXPECT_EQ(lines_with(run, "[coop] the player object's pointer is at 0x8061EC84; the characters' list at ")
                  .size(),
              1u)
        << run.out;
    EXPECT_EQ(lines_with(run, "not on this disc"), std::vector<std::string>{}) << run.out;
    expect_reference(folder, folder / "dump" / "frame-00020.ppm", c.reference);
  }
}

// The middle of the pixels of one player's box in a dumped frame, as a share
// of the picture's width (-1: none): player 1's are red, player 2's blue.
float box_centre(const fs::path& dumped, bool player_2) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  if (!picture_compare::read_ppm(dumped, &rgb, &width, &height)) return -1;
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    const bool red = r > 0x80 && g < 0x70 && b < 0x70, blue = b > 0x80 && r < 0x70 && g < 0x90;
    if (player_2 ? blue : red) {
      sum += double(i % size_t(width));
      ++count;
    }
  }
  return count == 0 ? -1.0f : float(sum / double(count) / width);
}

// Pad 1's stick held right: the controller routine walks player 1 right and
// the camera follows, so player 1's box stays in the middle of the picture
// and player 2's, who stands still, moves left in it.
TEST(ShapedProgram, PadOnesStickWalksPlayerOneAndTheCameraFollows) {
  struct Case {
    const char* script;
    float player_2_from;
    float player_2_to;
  } cases[] = {{"", 0.6f, 0.8f}, {"KV_INPUT_SCRIPT='0,100000000,0,100,0' ", 0.0f, 0.45f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const fs::path folder = fresh_folder(c.script[0] == 0 ? "still" : "walking");
    std::ofstream(folder / "settings.ini") << "mod_coop = 1\n";
    const ShapedRun run = run_shaped(folder, std::string(c.script) +
                                                 "VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_FIRST=20 "
                                                 "VANTOR_FRAME_DUMP_COUNT=1");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const fs::path dumped = folder / "dump" / "frame-00020.ppm";
    EXPECT_NEAR(box_centre(dumped, false), 0.5f, 0.08f) << run.out;
    const float player_2 = box_centre(dumped, true);
    EXPECT_GT(player_2, c.player_2_from);
    EXPECT_LT(player_2, c.player_2_to);
  }
}

}  // namespace
