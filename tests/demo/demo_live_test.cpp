// The demo in the program with live input and the user's files, under a
// virtual X server: keys held down in the window with xdotool, a gamepad
// plugged in (the driver program attaches SDL virtual gamepads to the whole
// program), the dead zone and the layout of settings.ini, the volumes of
// settings.ini in the sound SDL's disk driver writes, and the resource
// folder and the texture pack found beside the program. Each run ends as a
// user ends it: a termination request once the demo has run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/demo/demo_live.h"
#include "textures/image_io.h"

namespace {

namespace fs = std::filesystem;

using namespace demo_live;

// Player 1's keys in the window: the stick key moves the square at the
// stick's full speed (127 / 8 pixels a frame), the D-pad key at the demo's
// D-pad step.
TEST(DemoLive, KeysHeldInTheWindowMoveTheSquare) {
  struct Case {
    const char* key;
    float step;
  };
  for (const Case c : {Case{"d", 15.0f}, Case{"Right", 4.0f}}) {
    SCOPED_TRACE(c.key);
    const fs::path folder = fresh_folder();
    write_file(folder / "settings.ini", settings_text(""));
    const LiveRun run =
        live_run(folder, std::string("LIVE_HOLD_FRAMES=12 LIVE_KEY=") + c.key, KV_DEMO_PROGRAM_PATH);
    ASSERT_EQ(run.exit_code, 0) << run.log;
    ASSERT_FALSE(run.xs.empty()) << run.log;
    // The key may already be down at the first frame dumped on a loaded
    // machine: the square is then whole steps on from where it starts.
    const float first_steps = (run.xs.front() - kStartX) / c.step;
    EXPECT_GE(first_steps, 0.0f);
    EXPECT_EQ(first_steps, std::floor(first_steps)) << run.xs.front();
    expect_moved_right_by(run, c.step);
    clean_up(folder);
  }
}

// The gamepad runs below hold the game at its first GX command until the
// driver has the gamepad plugged in with its axes held, so that every frame
// of the FIFO dump reads them, however long the plugging in takes on a
// loaded machine; they stop once the dump holds twelve presents, however
// slowly the game runs.
constexpr const char* kDumpAfterAttached = "LIVE_DUMP_AFTER='[pad-driver] attached' LIVE_DUMP_FRAMES=12 ";
constexpr size_t kDumpedFrames = 10;  // walked at least: the frames between the first present and the last

// A gamepad plugged in with its stick held right: the window's pump adds it
// (its line in the log), the controller files are looked for in the
// configuration folder (the two damaged ones there are named in warnings),
// and the square moves at the stick's full speed.
TEST(DemoLive, APluggedInGamepadMovesTheSquare) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", settings_text(""));
  const fs::path config = folder / "data" / "Kaelvane";
  write_file(config / "controller_ports.dat", "XXXX");
  write_file(config / "Test gamepad_045E_0B12.controller", "LRTC");
  const LiveRun run = live_run(
      folder, std::string(kDumpAfterAttached) + "KV_VANTOR_LOG=1 KV_TEST_PAD_AXES=32767,0,0,0,-32768,-32768",
      KV_PAD_DRIVER_PATH);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  ASSERT_GE(run.xs.size(), kDumpedFrames) << run.log;
  EXPECT_NE(run.log.find("Added controller 'Test gamepad' (instance "), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Ignoring invalid controller port preference file '" +
                         (config / "controller_ports.dat").string() + "'"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("Invalid controller mapping magic!"), std::string::npos) << run.log;
  expect_moved_right_by(run, 15.0f);
  clean_up(folder);
}

// The dead zone and the layout are the settings' (Modern with 5% unless the
// file says otherwise): a stick at 15% moves the square (by 4915 / 256 / 8
// pixels) only while the dead zone is below it; the right trigger presses A
// in the Modern layout and R in the Original one (the pad log shows what the
// game reads).
TEST(DemoLive, TheDeadZoneAndTheLayoutComeFromTheSettings) {
  struct Case {
    const char* settings;
    const char* axes;
    float step;           // 0: the square stays
    const char* buttons;  // the pad log's line, null for none
  };
  const Case cases[] = {
      {"stick_deadzone_modern = 20\n", "4915,0,0,0,-32768,-32768", 0.0f, nullptr},
      {"", "4915,0,0,0,-32768,-32768", 2.0f, nullptr},
      {"controls_layout = 1\n", "0,0,0,0,-32768,32767", 0.0f, ": 0x0100\n"},
      {"controls_layout = 0\n", "0,0,0,0,-32768,32767", 0.0f, ": 0x0020\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + c.axes);
    const fs::path folder = fresh_folder();
    write_file(folder / "settings.ini", settings_text(c.settings));
    const LiveRun run =
        live_run(folder, std::string(kDumpAfterAttached) + "KV_PAD_LOG=1 KV_TEST_PAD_AXES=" + c.axes,
                 KV_PAD_DRIVER_PATH);
    ASSERT_EQ(run.exit_code, 0) << run.log;
    ASSERT_NE(run.log.find("[pad-driver] attached\n"), std::string::npos) << run.log;
    ASSERT_GE(run.xs.size(), kDumpedFrames) << run.log;
    if (c.step == 0.0f) {
      EXPECT_TRUE(steps(run.xs).empty()) << run.log;
    } else {
      expect_moved_right_by(run, c.step);
    }
    if (c.buttons != nullptr) {
      EXPECT_NE(run.log.find(c.buttons), std::string::npos) << run.log;
    }
    clean_up(folder);
  }
}

// The sound SDL's disk driver writes: silent with both volumes at 0; the
// demo's tone with the effects volume up, its music with the music volume
// up. The program runs on after its sound starts until the file holds a
// sound, however long a loaded machine's game thread takes to fill the
// device's buffer, or two seconds of silence.
TEST(DemoLive, TheVolumesOfTheSettingsReachTheSound) {
  struct Case {
    int effects, music;
    bool heard;
  };
  for (const Case c : {Case{0, 0, false}, Case{100, 0, true}, Case{0, 100, true}}) {
    SCOPED_TRACE("effects " + std::to_string(c.effects) + ", music " + std::to_string(c.music));
    const fs::path folder = fresh_folder();
    write_file(folder / "settings.ini", settings_text("effects_volume = " + std::to_string(c.effects) +
                                                      "\nmusic_volume = " + std::to_string(c.music) + "\n"));
    const LiveRun run = live_run(folder,
                                 "SDL_AUDIO_DRIVER=disk SDL_AUDIO_DISK_OUTPUT_FILE=sound.raw "
                                 "LIVE_UNTIL='demo: sound started' LIVE_SOUND=sound.raw",
                                 KV_DEMO_PROGRAM_PATH);
    ASSERT_EQ(run.exit_code, 0) << run.log;
    const std::string sound = read_text(folder / "sound.raw");
    ASSERT_GT(sound.size(), 4096u) << run.log;
    const bool heard = std::any_of(sound.begin(), sound.end(), [](char byte) { return byte != 0; });
    EXPECT_EQ(heard, c.heard);
    clean_up(folder);
  }
}

// The demo's lit floor samples a light map: with sharp_shadows on the
// renderer hands it to the light-map smoothing (its worker logs the job),
// with it off the map is drawn as the disc has it. Either way the renderer
// takes the texture for a light map (the "uv2" line).
TEST(DemoLive, SharpShadowsDecideWhetherTheLightMapsAreSmoothed) {
  for (const bool sharp : {true, false}) {
    SCOPED_TRACE(sharp ? "sharp_shadows = 1" : "sharp_shadows = 0");
    const fs::path folder = fresh_folder();
    write_file(folder / "settings.ini",
               settings_text(std::string("sharp_shadows = ") + (sharp ? "1" : "0") + "\n"));
    const LiveRun run = live_run(folder, "KV_LIGHTMAP_LOG=1 DOL_GXCORE_UV2_LOG=1", KV_DEMO_PROGRAM_PATH);
    ASSERT_EQ(run.exit_code, 0) << run.log;
    EXPECT_NE(run.log.find("[uv2] tex1_8x8_"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("[lightmaps] 8x8 queued") != std::string::npos, sharp) << run.log;
    clean_up(folder);
  }
}

// A quick state saved by one run and loaded by another in the middle of its
// frames, with a gamepad plugged in that rumbles while the script holds A:
// the load empties the renderer's texture cache and copy registry (the log
// counts them), stops the rumble, and the first whole frame after it equals
// the frame that followed the save in the saving run, byte for byte.
TEST(DemoLive, AQuickLoadEmptiesTheCachesStopsTheRumbleAndDrawsTheSavedNextFrame) {
  const fs::path folder = fresh_folder();
  write_file(folder / "settings.ini", settings_text(""));
  // The square moves a pixel a frame, so its place names the frame.
  const LiveRun saved = live_run(folder,
                                 "KV_INPUT_SCRIPT='0,100000000,0x100,8,0' KV_QUICKSTATE=q.state "
                                 "KV_QUICKSAVE_AT_BLOCK=4096 LIVE_UNTIL='[quick] saved' LIVE_FRAMES=8",
                                 KV_DEMO_PROGRAM_PATH);
  ASSERT_EQ(saved.exit_code, 0) << saved.log;
  ASSERT_TRUE(fs::exists(folder / "q.state")) << saved.log;
  fs::remove(folder / "fifo.txt");
  // This run's pad moves and presses A only from frame 100 on, before the
  // load: up to it the square is elsewhere than in the saving run.
  const LiveRun loaded = live_run(folder,
                                  "KV_INPUT_SCRIPT='100,100000000,0x100,8,0' KV_QUICKLOAD=q.state "
                                  "KV_QUICKLOAD_AT_BLOCK=4096 KV_TEST_PAD_AXES=0,0,0,0,-32768,-32768 "
                                  "LIVE_UNTIL='renderer caches emptied' LIVE_FRAMES=8",
                                  KV_PAD_DRIVER_PATH);
  ASSERT_EQ(loaded.exit_code, 0) << loaded.log;
  const size_t emptied = loaded.log.find("[quick] renderer caches emptied: textures ");
  ASSERT_NE(emptied, std::string::npos) << loaded.log;
  unsigned textures = 0, textures_after = 9, copies = 0, copies_after = 9;
  ASSERT_EQ(std::sscanf(loaded.log.c_str() + emptied,
                        "[quick] renderer caches emptied: textures %u -> %u, copies %u -> %u", &textures,
                        &textures_after, &copies, &copies_after),
            4);
  EXPECT_GE(textures, 1u);  // the checkered square's texture
  EXPECT_GE(copies, 1u);    // the display copy
  EXPECT_EQ(textures_after, 0u);
  EXPECT_EQ(copies_after, 0u);
  const size_t rumbled = loaded.log.find("[pad-driver] rumble low=32767 high=32767");
  ASSERT_LT(rumbled, emptied) << loaded.log;
  EXPECT_NE(loaded.log.find("[pad-driver] rumble low=0 high=0", emptied), std::string::npos) << loaded.log;

  // The load is where the square jumps; the frame after the one it cut is
  // whole.
  const DumpedFrames& dump = loaded.dump;
  size_t jump = 0;
  float before = -1;
  for (size_t i = 1; i + 1 < dump.frames.size() && jump == 0; ++i) {
    const WalkedFrame frame = walk_demo_frame(dump.frames[i]);
    if (!frame.ok || frame.draws.empty()) continue;
    const float x = coloured_square(frame).translation_x;
    if (before >= 0 && (x - before > 1 || before - x > 1)) jump = i;
    before = x;
  }
  ASSERT_NE(jump, 0u) << "the square never jumped";
  ASSERT_LT(jump + 1, dump.frames.size());
  const WalkedFrame next = walk_demo_frame(dump.frames[jump + 1]);
  ASSERT_TRUE(next.ok) << next.error;
  ASSERT_FALSE(next.draws.empty());
  size_t match = 0;
  for (size_t i = 1; i + 1 < saved.dump.frames.size() && match == 0; ++i) {
    const WalkedFrame frame = walk_demo_frame(saved.dump.frames[i]);
    if (frame.ok && !frame.draws.empty() &&
        coloured_square(frame).translation_x == coloured_square(next).translation_x)
      match = i;
  }
  ASSERT_NE(match, 0u) << "the saving run never drew the square at x=" << coloured_square(next).translation_x;
  EXPECT_TRUE(saved.dump.frames[match] == dump.frames[jump + 1]) << "frame " << match << " differs";
  clean_up(folder);
}

// The program started from another folder finds its resource folder beside
// itself (the overlay font, the game font pictures and the menu document
// there: no "missing" line, the menus not disabled) and the texture pack in
// the "textures" folder beside that.
TEST(DemoLive, TheFoldersBesideTheProgramAreFound) {
  // Any TrueType face stands in for the overlay's.
  const fs::path face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(face)) GTEST_SKIP() << "no " << face << " to stand in for the overlay font";
  const fs::path folder = fresh_folder();
  const fs::path bin = folder / "bin";
  fs::create_directories(bin);
  fs::create_symlink(KV_DEMO_PROGRAM_PATH, bin / "kaelvane");
  fs::create_directories(bin / "res" / "fonts");
  // It stands in for the menu document's six faces too, which the document
  // layer loads at start-up.
  for (const char* name : {"FiraSans-Regular.ttf", "FiraSans-Bold.ttf", "IMFellEnglish-Regular.ttf",
                           "IMFellEnglish-Italic.ttf", "IMFellEnglishSC-Regular.ttf", "LaBelleAurore.ttf"})
    fs::copy_file(face, bin / "res" / "fonts" / name);
  fs::create_directories(bin / "res" / "ui");
  for (const char* name : {"menu.rml", "menu.rcss"})
    fs::copy_file(fs::path(KV_RES_SOURCE) / "ui" / name, bin / "res" / "ui" / name);
  const fs::path fonts = bin / "res" / "fonts" / "game";
  write_file(fonts / "signatures.txt", "0 0x1\n1 0x2\n");
  fs::create_directories(bin / "textures");
  const std::vector<uint8_t> sheet(size_t{2048} * 2048 * 3, 0);
  for (const char* page : {"tome-0", "tome-1"}) {
    ASSERT_TRUE(png_write_rgb(fonts / (std::string(page) + ".png"), sheet, 2048, 2048));
    write_file(fonts / (std::string(page) + ".cells"), std::string(256, '1') + "\n");
  }
  const std::vector<uint8_t> picture(16 * 16 * 3, 0x80);
  ASSERT_TRUE(png_write_rgb(bin / "textures" / "tex1_8x8_0123456789abcdef_4.png", picture, 16, 16));
  const fs::path elsewhere = folder / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "settings.ini", settings_text(""));
  const LiveRun run = live_run(elsewhere, "", (bin / "kaelvane").string());
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(run.log.find("missing"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("menus disabled"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("[texpack] 1 textures in " + (bin / "textures").string()), std::string::npos)
      << run.log;
}

// The menu document the program loads at start-up hears the window's keys:
// the menus' key listener on the document layer's root logs each key that
// xdotool holds down in the window (Down is the layer's key 83).
TEST(DemoLive, TheMenuDocumentHearsTheWindowsKeys) {
  const fs::path folder = fresh_folder();
  const fs::path bin = folder / "bin";
  fs::create_directories(bin / "res" / "ui");
  fs::create_symlink(KV_DEMO_PROGRAM_PATH, bin / "kaelvane");
  for (const char* name : {"menu.rml", "menu.rcss"})
    fs::copy_file(fs::path(KV_RES_SOURCE) / "ui" / name, bin / "res" / "ui" / name);
  write_file(folder / "settings.ini", settings_text(""));
  const LiveRun run =
      live_run(folder, "KV_FRONTEND_LOG=1 LIVE_KEY=Down LIVE_HOLD_UNTIL='[frontend] key 83 phase='",
               (bin / "kaelvane").string());
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(run.log.find("menus disabled"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("[frontend] key 83 phase="), std::string::npos) << run.log;
  clean_up(folder);
}

// xdotool's shell lines ("X=213") as numbers by name.
std::map<std::string, long> shell_values(const std::string& text) {
  std::map<std::string, long> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = std::atol(line.c_str() + equals + 1);
  }
  return values;
}

// The window lies wholly inside the screen it opens on, a full HD one and
// one shorter than the window's first size (1280 x 960), after the demo's
// 16:9 picture has widened it; the frames of the run are dumped into a
// folder that did not exist.
TEST(DemoLive, TheWindowFitsTheScreen) {
  for (const char* screen : {"1920x1080x24", "1280x720x24"}) {
    SCOPED_TRACE(screen);
    const fs::path folder = fresh_folder();
    write_file(folder / "settings.ini", settings_text(""));
    const LiveRun run = live_run(folder,
                                 std::string("KV_XVFB_SCREEN=") + screen +
                                     " LIVE_FRAMES=30 LIVE_GEOMETRY=geometry.txt VANTOR_FRAME_DUMP=dumps/new "
                                     "VANTOR_FRAME_DUMP_COUNT=2",
                                 KV_DEMO_PROGRAM_PATH);
    ASSERT_EQ(run.exit_code, 0) << run.log;
    const auto window = shell_values(read_text(folder / "geometry.txt"));
    const auto display = shell_values(read_text(folder / "geometry.txt.screen"));
    ASSERT_TRUE(window.contains("X") && window.contains("WIDTH")) << read_text(folder / "geometry.txt");
    ASSERT_TRUE(display.contains("WIDTH")) << read_text(folder / "geometry.txt.screen");
    const std::string where = std::to_string(window.at("WIDTH")) + "x" + std::to_string(window.at("HEIGHT")) +
                              " at " + std::to_string(window.at("X")) + "," + std::to_string(window.at("Y"));
    EXPECT_GE(window.at("X"), 0) << where;
    EXPECT_GE(window.at("Y"), 0) << where;
    EXPECT_LE(window.at("X") + window.at("WIDTH"), display.at("WIDTH")) << where;
    EXPECT_LE(window.at("Y") + window.at("HEIGHT"), display.at("HEIGHT")) << where;
    EXPECT_TRUE(fs::exists(folder / "dumps/new/frame-00000.ppm")) << run.log;
    clean_up(folder);
  }
}

}  // namespace
