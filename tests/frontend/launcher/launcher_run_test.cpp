// The launcher run on the scripted menu world, with a launcher page of the
// test's own: the pages KV_MENU_OPEN names, the disc and row chosen, the
// first-run step, the music, the scripted keys and what the run returns.
#include "frontend/launcher/launcher_run.h"

#include <SDL3/SDL_hints.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/overlay/menu_document.h"
#include "sdk/pad/controls/controls.h"
#include "tests/frontend/launcher/launcher_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::LauncherTest;
using menu_test::script;
using test_support::DiscImageBuilder;

// What the run did beside the page.
struct RunSeen {
  int prepares = 0;
  bool prepare_answer = true;
  int32_t row_at_open = -1;
  bool music_playing = false;
  int32_t slot_to_load = 0;
};
RunSeen run;

// The test's launcher page: two rows that start the game, and what the run
// looked like when the page was first built.
void test_launcher_page(MenuState& m) {
  if (run.row_at_open < 0) run.row_at_open = m.row;
  run.music_playing = run.music_playing || launcher_music().stream != nullptr;
  for (const char* label : {"Start", "Continue"})
    m.rows.push_back(Row{.label = label, .on_accept = [] {
                           launch_requested() = true;
                           load_slot() = run.slot_to_load;
                           menu_state().page_done = true;
                         }});
}

class LauncherRunTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    run = RunSeen{};
    for (const char* name : {"KV_MENU_OPEN", "KV_LAUNCHER_TEST_KEYS", "KV_QUICKLOAD", "KV_MUTE"})
      ::unsetenv(name);
    static const LauncherSteps steps = {[] { return true; },
                                        [] {
                                          ++run.prepares;
                                          return run.prepare_answer;
                                        }};
    launcher_steps_install(&steps);
    set_page_builder(Screen::Launcher, test_launcher_page);
  }
  void TearDown() override {
    launcher_steps_install(nullptr);
    for (const char* name : {"KV_MENU_OPEN", "KV_LAUNCHER_TEST_KEYS", "KV_QUICKLOAD"}) ::unsetenv(name);
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    LauncherTest::TearDown();
  }
  static void disc(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    DiscImageBuilder().write(path);
  }
  bool launch(const char* given, std::string* out) {
    char buffer[64] = "unset";
    const bool result = run_launcher(given, buffer, sizeof buffer);
    *out = buffer;
    return result;
  }
};

TEST_F(LauncherRunTest, PageNamesOpenTheirPagesPlayersAndRows) {
  struct Case {
    const char* name;
    Screen screen;
    int player;
    int32_t row;
    int32_t subpage;  // options or mods sub-page, slot number; -1 not checked
  };
  for (const Case& c : {
           Case{"controls2,3", Screen::Controls, 1, 3, -1},
           Case{"controls,2", Screen::Controls, 0, 2, -1},
           Case{"mapping", Screen::Mapping, 0, 0, -1},
           Case{"slot12", Screen::Slot, 1, 0, 12},  // a '2' before any comma names player 2
           Case{"delete4", Screen::SlotDelete, 0, 0, 4},
           Case{"overwrite7", Screen::SlotOverwrite, 0, 0, 7},
           Case{"effects", Screen::OptionsPage, 0, 0, 9},
           Case{"graphics", Screen::Graphics, 0, 0, 0},
           Case{"sound,1", Screen::OptionsPage, 0, 1, 2},
           Case{"characters", Screen::Characters, 0, 0, -1},
           Case{"characters-page", Screen::ModsPage, 0, 0, 3},
           Case{"cheats", Screen::ModsPage, 0, 0, 4},
           Case{"load", Screen::LoadGame, 0, 0, -1},
           Case{"pick-load", Screen::Pick, 0, 0, -1},
           Case{"anything", Screen::Options, 0, 0, -1},
       }) {
    SCOPED_TRACE(c.name);
    MenuState m;
    m.options_return_page = m.mods_return_page = Screen::InGame;
    open_named_page(m, c.name);
    EXPECT_EQ(m.screen, c.screen);
    EXPECT_EQ(controls_edited_player(), c.player);
    EXPECT_EQ(m.row, c.row);
    EXPECT_EQ(m.options_return_page, Screen::Launcher);
    EXPECT_EQ(m.mods_return_page, Screen::Launcher);
    if (c.subpage >= 0) {
      const int32_t got =
          c.screen == Screen::ModsPage ? m.mods_subpage
          : c.screen == Screen::Slot || c.screen == Screen::SlotDelete || c.screen == Screen::SlotOverwrite
              ? m.slot_number
              : m.options_subpage;
      EXPECT_EQ(got, c.subpage);
    }
    EXPECT_EQ(m.slot_from_states, c.screen == Screen::SlotOverwrite);
    EXPECT_EQ(m.pick_for_load, std::string(c.name) == "pick-load");
  }
  controls_set_edited_player(0);
}

TEST_F(LauncherRunTest, WithoutMenusTheGivenDiscBootsAtOnce) {
  launcher_steps_install(nullptr);
  menu_document_layer_install(nullptr);  // no document context
  std::string out;
  EXPECT_TRUE(launch("dump/given.iso", &out));
  EXPECT_EQ(out, "dump/given.iso");
  EXPECT_EQ(run.prepares, 0);
}

TEST_F(LauncherRunTest, TheSettingsDiscStartsFromTheRowPastTheDiscRowWithItsSlot) {
  disc("dump/a.iso");
  disc("dump/b.iso");
  set_settings_text(settings.disc, "dump/b.iso");
  fs::create_directories("saves");
  DiscImageBuilder::write_bytes("saves/slot2.state", {1});
  run.slot_to_load = 2;
  ::setenv("KV_LAUNCHER_TEST_KEYS", "a", 1);
  std::string out;
  EXPECT_TRUE(launch("dump/a.iso", &out));
  EXPECT_EQ(out, "dump/b.iso");
  EXPECT_EQ(launch_disc_path(), "dump/b.iso");
  EXPECT_FALSE(disc_row_shown());
  EXPECT_EQ(run.row_at_open, 1);  // no disc row; the latest slot's row
  EXPECT_EQ(run.prepares, 1);
  // The scripted key came 1.5 s after the page opened.
  EXPECT_GE(script.now_ms, 1500u);
  EXPECT_LT(script.now_ms, 1600u);
  ASSERT_NE(std::getenv("KV_QUICKLOAD"), nullptr);
  EXPECT_STREQ(std::getenv("KV_QUICKLOAD"), "saves/slot2.state");
}

TEST_F(LauncherRunTest, NoDiscMeansNoPreparingAndTheGivenPath) {
  ::setenv("KV_LAUNCHER_TEST_KEYS", "a", 1);
  std::string out;
  EXPECT_TRUE(launch("dump/missing.iso", &out));
  EXPECT_EQ(out, "dump/missing.iso");
  EXPECT_EQ(run.prepares, 0);
  EXPECT_EQ(run.row_at_open, 0);
  EXPECT_TRUE(disc_row_shown());
}

TEST_F(LauncherRunTest, AQuitInThePreparingOrThePageEndsTheProgram) {
  disc("dump/a.iso");
  std::string out;
  run.prepare_answer = false;
  EXPECT_FALSE(launch("", &out));
  EXPECT_EQ(run.row_at_open, -1);  // no page was built
  run.prepare_answer = true;
  script.quit_at_pump = 3;
  EXPECT_FALSE(launch("", &out));
  EXPECT_EQ(launcher_music().stream, nullptr);
}

TEST_F(LauncherRunTest, TheMusicPlaysWhileThePageRuns) {
  // A short 16-bit mono clip, played on SDL's dummy device.
  std::vector<uint8_t> wav;
  auto add = [&wav](const char* text) { wav.insert(wav.end(), text, text + 4); };
  auto le = [&wav](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t samples = 2205;
  add("RIFF");
  le(36 + samples * 2, 4);
  add("WAVE");
  add("fmt ");
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(22050, 4);
  le(44100, 4);
  le(2, 2);
  le(16, 2);
  add("data");
  le(samples * 2, 4);
  wav.resize(wav.size() + samples * 2, 0);
  fs::create_directories(res() + "/music");
  DiscImageBuilder::write_bytes(res() + "/music/launcher.wav", wav);
  // As a hint: SDL reads its variables from its own copy of the environment,
  // taken when an earlier test first used SDL, so a variable set now is not
  // seen.
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  ::setenv("KV_LAUNCHER_TEST_KEYS", "a", 1);
  disc("dump/a.iso");
  std::string out;
  EXPECT_TRUE(launch("", &out));
  EXPECT_TRUE(run.music_playing);
  EXPECT_EQ(launcher_music().stream, nullptr);
  EXPECT_TRUE(launcher_music().clip.empty());
}

}  // namespace
