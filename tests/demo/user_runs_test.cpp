// What a user does to the running program, through the program itself under
// a virtual X server (user_run.sh drives it): quick taps of the quick-state
// keys, a disc that cannot be played (with or without the launcher) and one
// cut short, every way the run ends (the window destroyed, its client
// killed, the close button, a termination request, Ctrl+C), the launcher and
// the demo run from a clean clone of the sources, a mark made just before
// the end, the first frame presented, and fullscreen that cannot take
// effect. Every wait is for something the program does, never for the clock.
//
// KV_END_REPEATS runs each end that many times (1 by default; the issue's
// soak asks for 20: KV_END_REPEATS=20 ctest -R DemoUserEnds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/demo/demo_live.h"
#include "tests/support/picture_compare.h"

namespace {

namespace fs = std::filesystem;
using demo_live::count;
using demo_live::fresh_folder;
using demo_live::read_text;
using demo_live::write_file;

struct UserRun {
  int code = -1;
  std::string log;
};

// The program in `folder` (its working folder, its data folder inside it)
// under its own virtual X server, with `action` run by user_run.sh once the
// demo has started (or once `start` is in the log).
UserRun user_run(const fs::path& folder, const std::string& environment, const std::string& action,
                 const std::string& arguments, const std::string& start = "demo: started") {
  ::setenv("USER_ACTION", action.c_str(), 1);
  ::setenv("USER_START", start.c_str(), 1);
  const std::string command =
      "cd '" + folder.string() +
      "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 XDG_DATA_HOME='" +
      (folder / "data").string() + "' " + environment +
      " '" KV_WITH_XVFB_PATH "' '" KV_USER_RUN_PATH "' log.txt '" KV_DEMO_PROGRAM_PATH "' " + arguments;
  std::system(command.c_str());
  ::unsetenv("USER_ACTION");
  ::unsetenv("USER_START");
  UserRun run;
  run.log = read_text(folder / "log.txt");
  const std::string code = read_text(folder / "log.txt.code");
  if (!code.empty()) run.code = std::atoi(code.c_str());
  return run;
}

const std::string kDemoArguments = "--no-launcher --no-card --iso '" KV_DEMO_DISC_PATH "'";

std::vector<std::string> lines_with(const std::string& text, const std::string& what) {
  std::vector<std::string> found;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    found.push_back(text.substr(
        start == std::string::npos ? 0 : start + 1,
        (end == std::string::npos ? text.size() : end) - (start == std::string::npos ? 0 : start + 1)));
  }
  return found;
}

// The log without the leak checker's note on the suppressions it used,
// which the sanitizer build prints after the program's last line.
std::string program_log(const std::string& log) {
  const size_t note = log.find("-----------------------------------------------------\nSuppressions used:");
  return note == std::string::npos ? log : log.substr(0, note);
}

// "pc=0x8000ABCD" in a quick state's line.
std::string pc_of(const std::string& line) {
  const size_t at = line.find("pc=");
  return at == std::string::npos ? "" : line.substr(at, 13);
}

// Twenty taps of the save key, 30 ms each, while the demo runs: each is a
// save (none lost between two of the run loop's polls, none served twice),
// and the load key after them restores the state the last one wrote.
TEST(DemoUser, TwentyQuickTapsOfTheSaveKeyAreTwentySaves) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", demo_live::settings_text(""));
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += " 2";
  const UserRun run =
      user_run(folder, "",
               "xdotool windowfocus --sync \"$window\"; xdotool key --delay 30" + keys +
                   "; wait_count '[quick] saved build/runs/quick.state' 20 && xdotool key 1 && "
                   "wait_for '[quick] loaded'; kill -TERM $pid",
               kDemoArguments);
  ASSERT_EQ(run.code, 0) << run.log;
  const std::vector<std::string> saves = lines_with(run.log, "[quick] saved build/runs/quick.state");
  const std::vector<std::string> loads = lines_with(run.log, "[quick] loaded build/runs/quick.state");
  EXPECT_EQ(saves.size(), 20u) << run.log;
  ASSERT_EQ(loads.size(), 1u) << run.log;
  // The load comes after the last save, from the file it wrote.
  EXPECT_GT(run.log.find(loads[0]), run.log.rfind(saves.back())) << run.log;
  EXPECT_EQ(pc_of(loads[0]), pc_of(saves.back())) << run.log;
  demo_live::clean_up(folder);
}

// A disc the user named that cannot be played ends the run with its reason
// and code 1 before any window (no display is there to open one on), with
// the launcher to come or not, and with another disc remembered in
// settings.ini, which is not booted.
TEST(DemoUser, ABrokenDiscNamedIsRefusedWithOrWithoutTheLauncher) {
  const struct {
    const char* what;
    const char* environment;
    const char* arguments;
  } cases[] = {
      {"--iso, the launcher to come", "", "--iso broken.iso"},
      {"--iso --no-launcher", "", "--iso broken.iso --no-launcher"},
      {"KV_ISO, the launcher to come", "KV_ISO=broken.iso ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = fresh_folder();
    write_file(folder / "broken.iso", "not a disc, a few words\n");
    fs::copy_file(KV_DEMO_DISC_PATH, folder / "other.iso");
    write_file(folder / "settings.ini", "fullscreen = 0\ndisc = other.iso\n");
    const std::string command = "cd '" + folder.string() +
                                "' && env DISPLAY= WAYLAND_DISPLAY= SDL_VIDEO_DRIVER= KV_NO_LOG_TEE=1 "
                                "KV_NO_BOOT_STATE=1 XDG_DATA_HOME=data " +
                                c.environment + "'" KV_DEMO_PROGRAM_PATH "' --no-card " + c.arguments +
                                " > out.txt 2>&1; echo $? > code.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = read_text(folder / "out.txt");
    EXPECT_EQ(read_text(folder / "code.txt"), "1\n") << out;
    EXPECT_EQ(out,
              "[dol] no generated/main.dol, and none could be read from broken.iso\n"
              "[boot] broken.iso: shorter than a disc header; the game cannot start\n");
    EXPECT_FALSE(fs::exists(folder / "generated"));
    EXPECT_FALSE(fs::exists(folder / "saves"));
    demo_live::clean_up(folder);
  }
}

// The demo's disc cut short inside its music file: the demo starts, and one
// line names the file that lies past the end.
TEST(DemoUser, ADiscCutShortStartsAndNamesTheFilePastItsEnd) {
  const fs::path folder = fresh_folder();
  std::ifstream in(KV_DEMO_DISC_PATH, std::ios::binary);
  std::vector<char> disc(100000);
  ASSERT_TRUE(in.read(disc.data(), std::streamsize(disc.size())));
  std::ofstream(folder / "cut.iso", std::ios::binary).write(disc.data(), std::streamsize(disc.size()));
  const std::string command = "cd '" + folder.string() +
                              "' && env DISPLAY= WAYLAND_DISPLAY= SDL_VIDEO_DRIVER= KV_NO_LOG_TEE=1 "
                              "KV_NO_BOOT_STATE=1 XDG_DATA_HOME=data '" KV_DEMO_PROGRAM_PATH
                              "' --no-launcher --no-card --iso cut.iso --max-blocks 20000 > out.txt 2>&1; "
                              "echo $? > code.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = read_text(folder / "out.txt");
  EXPECT_EQ(read_text(folder / "code.txt"), "0\n") << out;
  EXPECT_NE(out.find("demo: started\n"), std::string::npos) << out;
  const std::vector<std::string> cut = lines_with(out, "cut short");
  ASSERT_EQ(cut.size(), 1u) << out;
  EXPECT_TRUE(cut[0].starts_with("[dvd] cut.iso is cut short at 100000 bytes: its file music.dtk (bytes "))
      << cut[0];
  EXPECT_TRUE(cut[0].ends_with(") lies past the end, and reads of it give zeros")) << cut[0];
  demo_live::clean_up(folder);
}

// The ways a run ends under the window system: each in order, its exit
// code and last line naming it, never an abort, a crash report or the X
// library's own error lines.
struct End {
  const char* name;
  const char* action;
  int code;
  const char* stopped;  // the exit report's stop line
  const char* ended;    // the last line
};

class DemoUserEnds : public testing::TestWithParam<End> {};

TEST_P(DemoUserEnds, EndInOrder) {
  const End& end = GetParam();
  const char* repeats_text = std::getenv("KV_END_REPEATS");
  const int repeats = repeats_text != nullptr && std::atoi(repeats_text) > 0 ? std::atoi(repeats_text) : 1;
  for (int i = 0; i < repeats; ++i) {
    SCOPED_TRACE(std::string(end.name) + ", run " + std::to_string(i + 1));
    const fs::path folder = fresh_folder();
    write_file(folder / "settings.ini", demo_live::settings_text(""));
    // Two frames presented first (the dump's files), so that the end meets a
    // window that draws.
    const UserRun run =
        user_run(folder, "VANTOR_FRAME_DUMP=dump VANTOR_FRAME_DUMP_COUNT=2 ",
                 std::string("wait_file dump/frame-00001.ppm; ") + end.action, kDemoArguments);
    EXPECT_EQ(run.code, end.code) << run.log;
    EXPECT_NE(run.log.find(std::string("[run] stopped: ") + end.stopped + "\n"), std::string::npos)
        << run.log;
    EXPECT_TRUE(program_log(run.log).ends_with(std::string("[run] ended: ") + end.ended + "\n")) << run.log;
    for (const char* never : {"terminate called", "X Error", "Xlib:", "[report]", "[vantor:fatal"})
      EXPECT_EQ(run.log.find(never), std::string::npos) << never << "\n" << run.log;
    EXPECT_FALSE(fs::exists(folder / "saves/reports")) << run.log;
    if (end.code == 1) {
      EXPECT_EQ(count(run.log, " went away"), 2u) << run.log;  // its line, and the last
    }
    if (testing::Test::HasFailure()) return;
    demo_live::clean_up(folder);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , DemoUserEnds,
    testing::Values(End{"windowclose", "xdotool windowclose \"$window\"", 0, "window destroyed",
                        "the window was destroyed by another program"},
                    End{"windowkill", "xdotool windowkill \"$window\"", 1, "display gone",
                        "the display went away"},
                    End{"close_button", "'" KV_CLOSE_BUTTON_PATH "' \"$window\"", 0, "window closed",
                        "the window was closed"},
                    End{"sigterm", "kill -TERM $pid", 0, "termination request (SIGTERM)",
                        "a termination request (SIGTERM)"},
                    End{"sigint", "kill -INT $pid", 0, "interrupted (SIGINT)", "Ctrl+C (SIGINT)"}),
    [](const testing::TestParamInfo<End>& info) { return std::string(info.param.name); });

// The launcher (its first-run step included) and then the demo it starts,
// and the demo without the launcher, each run in a clean clone of the
// sources as its working folder, with the user's data folder elsewhere:
// nothing the program writes is left for git to see, in the resource folder
// or anywhere else.
TEST(DemoUser, TheLauncherAndTheDemoLeaveACleanCloneClean) {
  const fs::path folder = fresh_folder();
  const fs::path clone = folder / "clone";
  if (std::system(("git -C '" KV_SOURCE_DIR "' rev-parse --git-dir > /dev/null 2>&1")) != 0)
    GTEST_SKIP() << "the sources are not a git checkout";
  ASSERT_EQ(std::system(("git clone --quiet --shared '" KV_SOURCE_DIR "' '" + clone.string() + "'").c_str()),
            0);
  const auto run_in_clone = [&](const std::string& environment, const std::string& arguments) {
    ::setenv("USER_ACTION", "kill -TERM $pid", 1);
    const std::string command =
        "cd '" + clone.string() +
        "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_ALLOW_CPU_ADAPTER=1 XDG_DATA_HOME='" +
        (folder / "data").string() + "' " + environment +
        " '" KV_WITH_XVFB_PATH "' '" KV_USER_RUN_PATH "' '" + (folder / "log.txt").string() +
        "' '" KV_DEMO_PROGRAM_PATH "' " + arguments;
    std::system(command.c_str());
    ::unsetenv("USER_ACTION");
    return read_text(folder / "log.txt");
  };
  // The launcher's Start row, selected below the disc row, is taken.
  const std::string launcher =
      run_in_clone("KV_LAUNCHER_TEST_KEYS=a ", "--no-card --iso '" KV_DEMO_DISC_PATH "'");
  EXPECT_NE(launcher.find("[prepare] "), std::string::npos) << launcher;
  EXPECT_NE(launcher.find("demo: started"), std::string::npos) << launcher;
  const std::string demo = run_in_clone("", kDemoArguments);
  EXPECT_NE(demo.find("demo: started"), std::string::npos) << demo;
  EXPECT_TRUE(fs::exists(folder / "data" / "Kaelvane" / "firstrun.txt")) << launcher;

  std::string status;
  if (FILE* pipe = popen(("git -C '" + clone.string() + "' status --porcelain 2>&1").c_str(), "r")) {
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) status.append(chunk, got);
    pclose(pipe);
  }
  EXPECT_EQ(status, "") << launcher << demo;
  std::string ignored_in_res;
  if (FILE* pipe =
          popen(("git -C '" + clone.string() + "' status --porcelain --ignored -- res 2>&1").c_str(), "r")) {
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) ignored_in_res.append(chunk, got);
    pclose(pipe);
  }
  EXPECT_EQ(ignored_in_res, "");
  demo_live::clean_up(folder);
}

// M, then a termination request at once: the mark, not yet seven seconds
// old, is written out at the end, its WAV file whole (its header's sizes
// those of the file) and logged.
TEST(DemoUser, AMarkMadeJustBeforeTheEndIsWrittenWhole) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", demo_live::settings_text(""));
  const UserRun run = user_run(folder, "SDL_AUDIO_DRIVER=disk SDL_AUDIO_DISK_OUTPUT_FILE=sound.raw ",
                               "xdotool windowfocus --sync \"$window\"; xdotool key m; "
                               "wait_for '[mark 1] marked at'; kill -TERM $pid",
                               kDemoArguments);
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_NE(run.log.find("[mark 1] the run ends "), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("[mark 1] audio: logs/mark-1.wav ("), std::string::npos) << run.log;
  std::ifstream in(folder / "logs" / "mark-1.wav", std::ios::binary);
  const std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(wav.size(), 44u) << run.log;
  uint32_t riff = 0, data = 0;
  std::memcpy(&riff, wav.data() + 4, 4);
  std::memcpy(&data, wav.data() + 40, 4);
  EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
  EXPECT_EQ(riff, wav.size() - 8);
  EXPECT_EQ(data, wav.size() - 44);
  EXPECT_GT(data, 0u) << "no sound recorded before the mark";
  EXPECT_FALSE(fs::exists(folder / "logs" / "mark-1.wav.tmp"));
  demo_live::clean_up(folder);
}

// The first frame presented, from a cold pipeline cache: at the 16:9 the
// window opened at, and with every draw of the scene (none left out for a
// pipeline still building), as the frames after it show.
TEST(DemoUser, TheFirstFrameIsWideAndWhole) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", demo_live::settings_text(""));
  const UserRun run = user_run(folder,
                               "KV_PIPELINE_SKIP_LOG=1 VANTOR_CACHE_DIR=cache/ VANTOR_FRAME_DUMP=dump "
                               "VANTOR_FRAME_DUMP_COUNT=4 ",
                               "wait_file dump/frame-00003.ppm; kill -TERM $pid", kDemoArguments);
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_EQ(run.log.find("[pipeline-skip] frame=0 "), std::string::npos) << run.log;
  std::vector<uint8_t> first, later;
  int width = 0, height = 0, later_width = 0, later_height = 0;
  ASSERT_TRUE(picture_compare::read_ppm(folder / "dump/frame-00000.ppm", &first, &width, &height));
  ASSERT_TRUE(
      picture_compare::read_ppm(folder / "dump/frame-00003.ppm", &later, &later_width, &later_height));
  EXPECT_NEAR(double(width) / height, 16.0 / 9.0, 0.02) << width << "x" << height;
  ASSERT_EQ(width, later_width);
  ASSERT_EQ(height, later_height);
  // The light map's smoothing and the peek's markers come a frame or two
  // later; everything else is there in the first.
  size_t off = 0;
  for (size_t i = 0; i < first.size(); i += 3) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(first[i + c]) - int(later[i + c])));
    if (worst > 8) ++off;
  }
  EXPECT_LT(off, first.size() / 3 / 20) << off << " pixels differ from frame 3";
  demo_live::clean_up(folder);
}

// Fullscreen on (the setting's default) under a virtual X server, which has
// no window manager to make the window fullscreen: the window stays as it
// opened, and one line says so and why.
TEST(DemoUser, FullscreenThatCannotTakeEffectSaysSoOnce) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", "fullscreen = 1\n");
  const UserRun run = user_run(folder, "", "kill -TERM $pid", kDemoArguments);
  ASSERT_EQ(run.code, 0) << run.log;
  const std::vector<std::string> told = lines_with(run.log, "fullscreen is on, but no window manager");
  ASSERT_EQ(told.size(), 1u) << run.log;
  EXPECT_TRUE(told[0].starts_with("[gfx] fullscreen is on, but no window manager runs on this display"))
      << told[0];
  EXPECT_TRUE(told[0].ends_with(": the window stays at 1707x960")) << told[0];
  demo_live::clean_up(folder);
}

}  // namespace
